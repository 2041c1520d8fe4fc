// The continuous view's rules: which documents it shows, the words pill,
// the section icons, the book-style element for its editors, and the open
// counts that keep a shown document out of floating windows and out of
// content refreshes.

import type { Editor } from '@tiptap/core';
import type { DocumentRow } from '../../stores/app.svelte';
import { isSystemFolder } from '../binder/tree';
import { buildEditorBookCss } from '../../editor/bookCss';
import { headingFontStack, styleBodyStack } from '../../editor/fonts';

export const SCRIV_EDITOR_CLASS = 'scriv-editor-content';
export const SCRIV_STYLE_ID = 'book-ext-css-scriv';
export const SECTION_ID_PREFIX = 'scriv-sec-';
export const SECTION_SAVE_FAILED = '[section] save failed';

/** What a section tells the view: its editor and its footnote editor. */
export interface SectionHandle {
  editor: Editor | null;
  openFootnote(): void;
}

/**
 * The shown documents: the continuous selection, or when it is empty the
 * content of the active folder; missing ids, system folders, folders and
 * notes are dropped.
 */
export function continuousViewDocs(
  selection: readonly string[],
  activeFolderId: string | null,
  find: (id: string) => DocumentRow | undefined,
  contentIds: (folderId: string) => string[]
): DocumentRow[] {
  const ids = selection.length > 0 ? selection : activeFolderId ? contentIds(activeFolderId) : [];
  const out: DocumentRow[] = [];
  const seen = new Set<string>();
  for (const id of ids) {
    const doc = find(id);
    if (!doc || seen.has(id) || isSystemFolder(doc) || doc.doc_type === 'folder' || doc.doc_type === 'note') continue;
    seen.add(id);
    out.push(doc);
  }
  return out;
}

/** The active section: the stored one while it is shown, else the first. */
export function activeSection(docs: readonly DocumentRow[], stored: string | null): string | null {
  if (stored && docs.some((d) => d.id === stored)) return stored;
  return docs[0]?.id ?? null;
}

/** The title bar's pill: sections, then the selected words of the total while text is selected. */
export function pillText(
  sections: number,
  totalWords: number,
  selection: { words: number } | null,
  locale?: string
): string {
  const n = (v: number) => v.toLocaleString(locale);
  const head = `${n(sections)} section${sections === 1 ? '' : 's'} · `;
  if (selection && selection.words > 0) return `${head}${n(selection.words)} of ${n(totalWords)} words`;
  return `${head}${n(totalWords)} words`;
}

/** The sum of the stored word counts of the shown documents. */
export function totalWords(docs: readonly DocumentRow[], counts: Record<string, [number, number]> | null | undefined): number {
  let sum = 0;
  for (const d of docs) sum += counts?.[d.id]?.[0] ?? 0;
  return sum;
}

export function sectionIcon(docType: string): string {
  return docType === 'chapter' ? '☰' : '≡';
}

export function sectionWords(count: number, locale?: string): string {
  return `${count.toLocaleString(locale)} w`;
}

/** The CSS of the book style for the sections' editors. */
export function scrivBookCss(
  style: Record<string, unknown> | null | undefined,
  fonts: readonly { id: string; display?: string; css_stack?: string }[],
  imagesDir: string | null = null,
  page: string | null = null
): string {
  const body = styleBodyStack(style, fonts);
  return buildEditorBookCss(style, body, headingFontStack(style?.header_font, body), `.${SCRIV_EDITOR_CLASS}`, imagesDir, page);
}

// ---------------------------------------------------------------------------
// Open counts

const openCounts = new Map<string, number>();

/** Registers a document as open in the continuous view; answers its release (once). */
export function registerOpenSection(id: string): () => void {
  openCounts.set(id, (openCounts.get(id) ?? 0) + 1);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const n = (openCounts.get(id) ?? 0) - 1;
    if (n > 0) openCounts.set(id, n);
    else openCounts.delete(id);
  };
}

export function isOpenInContinuousView(id: string): boolean {
  return openCounts.has(id);
}

export function openInContinuousView(): ReadonlySet<string> {
  return new Set(openCounts.keys());
}

/** The refusal shown when a document of the continuous view is asked for in a floating window. */
export function popoutRefusal(name: string): string {
  return `"${name}" is open in Continuous View. Close it there first.`;
}

/**
 * Whether a floating window of the document is refused: it is shown here and
 * either in no pane or this view is the active one.
 */
export function refusesPopout(id: string, inAPane: boolean, viewActive: boolean): boolean {
  return isOpenInContinuousView(id) && (!inAPane || viewActive);
}
