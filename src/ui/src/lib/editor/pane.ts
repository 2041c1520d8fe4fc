// The editor pane's rules that need no screen: the title size, the type
// badges and notices of the special pages, the full-page picture layout and
// its best size, the selection's text for the statistics, and the remembered
// caret and scroll of each pane and document.

import type { Node as PMNode } from '@tiptap/pm/model';
import { footnoteText } from './content';
import type { KeptPlace } from './keptPlace';

/** Types without an editor: the pane shows the header and a notice only. */
export const NO_EDITOR_TYPES = new Set(['title_page', 'part', 'toc', 'references', 'index', 'full_page_image']);

export const TYPE_BADGES: Record<string, string> = {
  title_page: 'Title Page',
  copyright: 'Copyright',
  dedication: 'Dedication',
  epigraph: 'Epigraph',
  foreword: 'Foreword',
  preface: 'Preface',
  toc: 'Table of Contents',
  about_author: 'About the Author',
  acknowledgments: 'Acknowledgments',
  also_by: 'Also by the Author',
  teaser: 'Coming Next',
  book_club: 'Book Club Questions',
  glossary: 'Glossary',
  references: 'References',
  index: 'Index',
  full_page_image: 'Full Page Image'
};

export function typeBadge(docType: string): string | null {
  if (docType === 'folder') return null;
  return TYPE_BADGES[docType] ?? docType;
}

/** The title's size factor of the editor size: 1.5 up to 20 characters, 1.05 from 70, linear between. */
export function titleFactor(name: string): number {
  const n = [...name].length;
  if (n <= 20) return 1.5;
  if (n >= 70) return 1.05;
  return Math.round((1.5 - ((n - 20) / 50) * 0.45) * 1e6) / 1e6;
}

export function titleFontSize(name: string): string {
  return `calc(var(--editor-size, 1.1rem) * ${titleFactor(name)})`;
}

export const NOTICES: Record<string, string> = {
  part:
    'A part is a section-break page. Its title is shown on the divider page styled like a chapter title. Upload an image above to replace that with a full-bleed image instead. Once an image is set, the title stops being printed on the page and is only used for this part\'s Table of Contents entry. Chapters placed inside this part appear as its contents.',
  toc: 'Table of Contents is auto-generated at export. Chapter titles and page numbers are populated from your Draft content.',
  index:
    'The index is built at export from the entries you mark in the text: select a word and press Add to Index in the toolbar (or Alt+Shift+X). The PDF lists each entry with its page numbers, the ebook links to it, and Word builds it with Word\'s own page numbers. Nothing is typed on this page.'
};

export const TITLE_PAGE_NOTICE =
  'We recommend uploading a full-page image above. Most published books use a designed title page image rather than plain text, and it fully replaces this page at export. Without one, this page simply shows your title and author name in a clean, fixed layout, with no separate styling options for it. Edit book details in the ';
export const TITLE_PAGE_KEPT =
  "Your title page text, kept from the import. It isn't printed: copy the title, subtitle and author into the Metadata tab above.";
export const REFERENCES_ON =
  'The reference list is built from the sources you cite, in the style set in Styles ▸ Special Pages ▸ Citations. It prints here instead of at the end of the book, and shows in the preview; until something is cited, the page is left out. Nothing is typed on this page — to correct an entry, correct its source in ';
export const REFERENCES_OFF = 'Citations are off (Styles ▸ Special Pages ▸ Citations), so this page is left out of the book.';

export function placeholderText(docType: string, hasScenes: boolean): string {
  return docType === 'chapter' && hasScenes
    ? 'Content here appears before Scene 1. Leave blank to start there directly.'
    : 'Begin writing…';
}

export function citationsOffNote(count: number): string {
  return count === 1
    ? "Citations are turned off, so the one in this chapter won't appear in the preview or in your book."
    : `Citations are turned off, so the ${count} in this chapter won't appear in the preview or in your book.`;
}

// ---------------------------------------------------------------------------
// The title page's kept text

interface JsonLike {
  type?: string;
  text?: string;
  content?: JsonLike[];
}

/** The non-empty trimmed lines of stored content (blocks and line breaks split lines). */
export function keptLines(content: string | null | undefined): string[] {
  if (!content) return [];
  let doc: JsonLike | null = null;
  try {
    doc = JSON.parse(content);
  } catch {
    const text = content
      .replace(/<br\s*\/?>/gi, '\n')
      .replace(/<\/(p|h\d|div|li)>/gi, '\n')
      .replace(/<[^>]*>/g, '')
      .replace(/&nbsp;/g, ' ')
      .replace(/&amp;/g, '&');
    return text.split('\n').map((l) => l.trim()).filter(Boolean);
  }
  const lines: string[] = [];
  let cur = '';
  const walk = (n: JsonLike, block: boolean) => {
    if (n.type === 'text') cur += n.text ?? '';
    else if (n.type === 'hardBreak') {
      lines.push(cur);
      cur = '';
    }
    for (const c of n.content ?? []) walk(c, false);
    if (block) {
      lines.push(cur);
      cur = '';
    }
  };
  const blocks = (b: JsonLike) => {
    if ((b.content ?? []).some((c) => c.type === 'text' || c.type === 'hardBreak')) walk(b, true);
    else for (const c of b.content ?? []) blocks(c);
  };
  if (doc && typeof doc === 'object') blocks(doc);
  if (cur) lines.push(cur);
  return lines.map((l) => l.trim()).filter(Boolean);
}

// ---------------------------------------------------------------------------
// Full-page pictures

export interface PageLayout {
  span: 'single' | 'spread';
  beginOn: 'right' | 'left' | 'next';
  bleed: boolean;
}

export function readPageLayout(content: string | null | undefined): PageLayout {
  let raw: Record<string, unknown> = {};
  try {
    const doc = JSON.parse(content ?? '');
    if (doc && typeof doc.fullPageImage === 'object' && doc.fullPageImage) raw = doc.fullPageImage;
  } catch {
    // the defaults
  }
  return {
    span: raw.span === 'spread' ? 'spread' : 'single',
    beginOn: raw.beginOn === 'left' ? 'left' : raw.beginOn === 'next' ? 'next' : 'right',
    bleed: raw.bleed !== false
  };
}

/** The content with the layout merged in (a missing type becomes "doc", missing content one empty paragraph). */
export function writePageLayout(content: string | null | undefined, change: Partial<PageLayout>): string {
  let doc: Record<string, unknown> = {};
  try {
    const parsed = JSON.parse(content ?? '');
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) doc = parsed;
  } catch {
    // a fresh document
  }
  if (!doc.type) doc.type = 'doc';
  if (!doc.content) doc.content = [{ type: 'paragraph' }];
  doc.fullPageImage = { ...readPageLayout(JSON.stringify(doc)), ...change };
  return JSON.stringify(doc);
}

export const PAGE_SIZES: Record<string, [number, number]> = {
  us5x8: [5, 8],
  us5_25x8: [5.25, 8],
  us5_5x8_5: [5.5, 8.5],
  us6x9: [6, 9],
  kdp6_14x9_21: [6.14, 9.21],
  bod135x215: [5.315, 8.4646],
  a5148x210: [5.8268, 8.2677],
  us_letter: [8.5, 11],
  a4210x297: [8.2677, 11.6929]
};

export function bestSize(printSpecs: Record<string, unknown> | null | undefined, span: PageLayout['span']): { w: number; h: number } {
  const [pw, ph] = PAGE_SIZES[String(printSpecs?.page_size ?? '')] ?? PAGE_SIZES.us6x9;
  const bleed = typeof printSpecs?.bleed_size_in === 'number' ? (printSpecs.bleed_size_in as number) : 0.125;
  const w = (pw + bleed) * (span === 'spread' ? 2 : 1);
  return { w: Math.round(w * 300), h: Math.round((ph + 2 * bleed) * 300) };
}

export function spanExplanation(span: PageLayout['span']): string {
  return span === 'spread'
    ? 'One picture across two facing pages, edge to edge. In print it always starts on a left-hand page, so a blank page may come before it. Keep faces and words away from the middle, where the pages meet at the spine. In ebooks it shows as one wide picture.'
    : 'One picture on a page of its own, with no page number or running head. Starting on a right or left page may put a blank page before it in print.';
}

export function bleedWarning(layout: PageLayout, bookHasBleed: boolean): string | null {
  if (bookHasBleed || !(layout.span === 'spread' || layout.bleed)) return null;
  return (
    'Bleed is off for this book, so in print this picture is fitted inside the margins' +
    (layout.span === 'spread' ? ' on one page' : '') +
    '. Turn Bleed on in Styles ▸ Print & layout to run it to the edge.'
  );
}

export function lowResolutionWarning(natural: { w: number; h: number } | null, best: { w: number; h: number }): string | null {
  if (!natural || !(natural.w < 0.9 * best.w || natural.h < 0.9 * best.h)) return null;
  return `This picture is ${natural.w} × ${natural.h} pixels. For a sharp print it should be at least ${best.w} × ${best.h}.`;
}

// ---------------------------------------------------------------------------
// Selection statistics

/** The selection's text as the statistics count it. */
export function selectionText(doc: PMNode, from: number, to: number, countFootnotes: boolean): string {
  if (from === to) return '';
  return doc.textBetween(from, to, '\n', (leaf) => {
    switch (leaf.type.name) {
      case 'indexMark':
      case 'indexEnd':
        return '';
      case 'footnoteRef':
        return countFootnotes ? ` ${footnoteText(leaf.attrs.noteContent)} ` : ' ';
      default:
        return ' ';
    }
  });
}

// ---------------------------------------------------------------------------
// Caret and scroll of each pane and document

export interface ViewMemory {
  from: number;
  to: number;
  scroll: number;
  /** The block at the top of the view and where it stood (keptPlace.ts); none when not known. */
  place?: KeptPlace | null;
}

const memory = new Map<string, ViewMemory>();

export function rememberView(paneId: string, docId: string, m: ViewMemory): void {
  memory.set(`${paneId}:${docId}`, m);
}

export function recalledView(paneId: string, docId: string): ViewMemory | undefined {
  const key = `${paneId}:${docId}`;
  const back = restored.get(docId);
  if (back && !memory.has(key)) memory.set(key, back);
  restored.delete(docId);
  return memory.get(key);
}

// Places a page loaded again brought back, by document: the first pane that
// shows the document takes its place (the panes of the new page have ids of
// their own).
const restored = new Map<string, ViewMemory>();

export function bringBackView(docId: string, m: ViewMemory): void {
  restored.set(docId, m);
}
