// The export dialog's rules that need no screen: the stored choices, the
// Draft's rows and what is ticked, the reader's copy, the request for the
// backend, and the checks on pictures that need bleed.

import { isSpecialPage, type DocumentRow } from '../../stores/app.svelte';
import type { StyleRecord } from '../../stores/bookStyle';

export const FORMATS = ['docx', 'epub', 'pdf', 'pdfa', 'markdown', 'txt'] as const;
export type ExportFormat = (typeof FORMATS)[number];
export const TARGETS = ['generic', 'kindle', 'apple', 'kobo', 'print'] as const;
export type ExportTarget = (typeof TARGETS)[number];
export type DocxVariant = 'word' | 'indesign';
export type PaperSize = 'letter' | 'a4';

export interface ExportOptions {
  scenes_on_new_page: boolean;
  include_toc: boolean;
  project_mode: string;
  manuscript_format: boolean;
  paper_size: PaperSize;
  omit_struck_text: boolean;
}

export interface PreflightIssue {
  kind: string;
  document: string;
  src: string;
}

export interface ExportWarning {
  kind: string;
  message: string;
  doc_id: string | null;
}

/** Paragraph-style names of the DOCX variant for layout programs, with their labels. */
export const INDESIGN_STYLE_FIELDS: ReadonlyArray<{ key: string; name: string; label: string }> = [
  { key: 'body', name: 'Body Text', label: 'Body Text' },
  { key: 'body_first', name: 'Body Text First', label: 'First Paragraph' },
  { key: 'chapter_title', name: 'Chapter Title', label: 'Chapter Title' },
  { key: 'subheading', name: 'Subheading', label: 'Subheading' },
  { key: 'heading3', name: 'Subheading 3', label: 'Sub-subheading' },
  { key: 'scene_break', name: 'Scene Break', label: 'Scene Break' },
  { key: 'block_quote', name: 'Block Quote', label: 'Block Quote' },
  { key: 'verse', name: 'Verse', label: 'Verse' },
  { key: 'attribution', name: 'Attribution', label: 'Attribution' },
  { key: 'inset', name: 'Inset Text', label: 'Inset Text' },
  { key: 'written_note', name: 'Written Note', label: 'Written Note' },
  { key: 'conversation', name: 'Conversation', label: 'Conversation' },
  { key: 'letter_text', name: 'Letter Text', label: 'Letter Text' },
  { key: 'list_bullet', name: 'List Bullet', label: 'List Bullet' },
  { key: 'list_number', name: 'List Number', label: 'List Number' }
];

export function defaultIndesignStyleMap(): Record<string, string> {
  return Object.fromEntries(INDESIGN_STYLE_FIELDS.map((f) => [f.key, f.name]));
}

export function defaultExportOptions(): ExportOptions {
  return {
    scenes_on_new_page: false,
    include_toc: true,
    project_mode: 'fiction',
    manuscript_format: false,
    paper_size: 'a4',
    omit_struck_text: false
  };
}

export const SPINE_PAPERS: ReadonlyArray<{ id: string; label: string; thickness: number }> = [
  { id: 'white', label: 'Black ink, white paper', thickness: 0.002252 },
  { id: 'cream', label: 'Black ink, cream paper', thickness: 0.0025 },
  { id: 'colour', label: 'Standard colour, white', thickness: 0.002252 },
  { id: 'premium', label: 'Premium colour, white', thickness: 0.002347 }
];

export function paperThickness(id: string): number {
  return (SPINE_PAPERS.find((p) => p.id === id) ?? SPINE_PAPERS[0]).thickness;
}

// ---------------------------------------------------------------------------
// Stored choices

/** The stored choices as parsed, each field valid or its default. */
export interface StoredChoices {
  format: ExportFormat;
  target: ExportTarget;
  docxVariant: DocxVariant;
  indesignStyleMap: Record<string, string>;
  scenes_on_new_page: boolean;
  include_toc: boolean;
  manuscript_format: boolean;
  omit_struck_text: boolean;
  /** null: not stored as "letter" or "a4", so the system's default is asked. */
  paper_size: PaperSize | null;
  exportWholeDraft: boolean;
  selectedDocIds: string[];
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** Reads the stored export settings; `draftIds` are the ids below the Draft. */
export function readStoredChoices(text: string | null | undefined, draftIds: Set<string>): StoredChoices {
  let stored: Record<string, unknown> = {};
  if (text) {
    try {
      const parsed = JSON.parse(text);
      if (isObject(parsed)) stored = parsed;
    } catch (err) {
      console.error('loadExportSettings:', err);
    }
  }
  const options = isObject(stored.options) ? stored.options : {};
  const bool = (v: unknown, fallback: boolean) => (typeof v === 'boolean' ? v : fallback);
  const map = defaultIndesignStyleMap();
  if (isObject(stored.indesignStyleMap)) {
    for (const [k, v] of Object.entries(stored.indesignStyleMap)) if (typeof v === 'string') map[k] = v;
  }
  const scope = isObject(stored.scope) ? stored.scope : {};
  const selected = Array.isArray(scope.selected)
    ? scope.selected.filter((id): id is string => typeof id === 'string' && draftIds.has(id))
    : [];
  const whole = !(scope.wholeDraft === false && selected.length > 0);
  const paper = options.paper_size;
  return {
    format: FORMATS.includes(stored.format as ExportFormat) ? (stored.format as ExportFormat) : 'epub',
    target: TARGETS.includes(stored.target as ExportTarget) ? (stored.target as ExportTarget) : 'generic',
    docxVariant: stored.docxVariant === 'indesign' ? 'indesign' : 'word',
    indesignStyleMap: map,
    scenes_on_new_page: bool(options.scenes_on_new_page, false),
    include_toc: bool(options.include_toc, true),
    manuscript_format: bool(options.manuscript_format, false),
    omit_struck_text: bool(options.omit_struck_text, false),
    paper_size: paper === 'letter' || paper === 'a4' ? paper : null,
    exportWholeDraft: whole,
    selectedDocIds: whole ? [] : selected
  };
}

/** The text stored for the choices, keys in their fixed order. */
export function storedChoicesText(s: {
  format: string;
  target: string;
  docxVariant: string;
  indesignStyleMap: Record<string, string>;
  options: ExportOptions;
  exportWholeDraft: boolean;
  selectedDocIds: string[];
}): string {
  return JSON.stringify({
    format: s.format,
    target: s.target,
    docxVariant: s.docxVariant,
    indesignStyleMap: s.indesignStyleMap,
    options: {
      scenes_on_new_page: s.options.scenes_on_new_page,
      include_toc: s.options.include_toc,
      manuscript_format: s.options.manuscript_format,
      paper_size: s.options.paper_size,
      omit_struck_text: s.options.omit_struck_text
    },
    scope: { wholeDraft: s.exportWholeDraft, selected: s.selectedDocIds }
  });
}

// ---------------------------------------------------------------------------
// The document tree

export function childrenByParent(docs: readonly DocumentRow[]): Map<string, DocumentRow[]> {
  const map = new Map<string, DocumentRow[]>();
  for (const d of docs) {
    const key = d.parent_id ?? '';
    let list = map.get(key);
    if (!list) map.set(key, (list = []));
    list.push(d);
  }
  return map;
}

/** Every descendant of `rootId` (depth first, in list order). */
export function descendantsOf(docs: readonly DocumentRow[], rootId: string | null): DocumentRow[] {
  if (!rootId) return [];
  const kids = childrenByParent(docs);
  const out: DocumentRow[] = [];
  const seen = new Set<string>([rootId]);
  const walk = (id: string) => {
    for (const child of kids.get(id) ?? []) {
      if (seen.has(child.id)) continue;
      seen.add(child.id);
      out.push(child);
      walk(child.id);
    }
  };
  walk(rootId);
  return out;
}

export function descendantIds(docs: readonly DocumentRow[], rootId: string | null): Set<string> {
  return new Set(descendantsOf(docs, rootId).map((d) => d.id));
}

export interface DraftRow {
  doc: DocumentRow;
  depth: number;
  words: number;
  blocked: boolean;
}

const position = (d: DocumentRow) => (typeof d.position === 'number' ? d.position : 0);

/** The Contents tab's rows: the Draft's documents but notes, by position, depth first. */
export function draftRows(docs: readonly DocumentRow[], draftId: string | null, counts: Record<string, [number, number]>): DraftRow[] {
  if (!draftId) return [];
  const kids = childrenByParent(docs);
  const rows: DraftRow[] = [];
  const seen = new Set<string>([draftId]);
  const walk = (id: string, depth: number, blockedAbove: boolean) => {
    const children = (kids.get(id) ?? []).filter((d) => d.doc_type !== 'note');
    children.sort((a, b) => position(a) - position(b));
    for (const doc of children) {
      if (seen.has(doc.id)) continue;
      seen.add(doc.id);
      const blocked = blockedAbove || !!doc.excluded_from_compile;
      rows.push({ doc, depth, words: counts[doc.id]?.[0] ?? 0, blocked });
      walk(doc.id, depth + 1, blocked);
    }
  };
  walk(draftId, 0, false);
  return rows;
}

/** Ticks or unticks a document with every descendant; ticked ids keep their tick order. */
export function toggleTicks(selected: string[], docs: readonly DocumentRow[], id: string, tick: boolean): string[] {
  const ids = [id, ...descendantsOf(docs, id).map((d) => d.id)];
  if (tick) {
    const have = new Set(selected);
    return [...selected, ...ids.filter((x) => !have.has(x))];
  }
  const drop = new Set(ids);
  return selected.filter((x) => !drop.has(x));
}

/** Whether a ticked row's box shows "mixed": some unblocked row below it is unticked. */
export function rowIsMixed(rows: DraftRow[], index: number, ticked: Set<string>): boolean {
  const row = rows[index];
  if (!row || !ticked.has(row.doc.id)) return false;
  for (let i = index + 1; i < rows.length && rows[i].depth > row.depth; i++) {
    if (!rows[i].blocked && !ticked.has(rows[i].doc.id)) return true;
  }
  return false;
}

/** The pages Standard Manuscript Format leaves out when part of the Draft is ticked. */
export const MANUSCRIPT_SKIPPED_TYPES = new Set([
  'title_page',
  'copyright',
  'dedication',
  'foreword',
  'toc',
  'acknowledgments',
  'about_author',
  'also_by',
  'teaser',
  'book_club'
]);

export function manuscriptFormatApplies(format: string, variant: string, options: ExportOptions): boolean {
  return format === 'docx' && variant === 'word' && options.manuscript_format;
}

/** What is ticked when "Export the whole Draft" is turned off with nothing ticked. */
export function initialTicks(rows: DraftRow[], manuscript: boolean): string[] {
  return rows
    .filter((r) => !r.blocked && !(manuscript && MANUSCRIPT_SKIPPED_TYPES.has(r.doc.doc_type)))
    .map((r) => r.doc.id);
}

/** Manuscript pages of so many words: 250 words a page. */
export function estimatePages(words: number): number {
  return words <= 0 ? 0 : Math.max(1, Math.round(words / 250));
}

// ---------------------------------------------------------------------------
// The reader's copy

/** The documents of a reader's copy: the story without front and back matter. */
export function readerList(docs: readonly DocumentRow[], draftId: string | null, whole: boolean, selected: string[]): DocumentRow[] {
  if (!draftId) return [];
  const ticked = new Set(selected);
  const kids = childrenByParent(docs);
  const out: DocumentRow[] = [];
  const seen = new Set<string>([draftId]);
  const walk = (id: string) => {
    for (const doc of kids.get(id) ?? []) {
      if (seen.has(doc.id)) continue;
      seen.add(doc.id);
      if (!isSpecialPage(doc.doc_type) && (whole || ticked.has(doc.id))) out.push(doc);
      walk(doc.id);
    }
  };
  walk(draftId);
  return out;
}

export const MAX_SHARED_CHAPTERS = 200;
export const NOTHING_TO_SHARE = 'Nothing to share: the Draft has no chapters for readers yet.';

export function chapterCount(list: DocumentRow[]): number {
  return list.filter((d) => d.doc_type === 'chapter').length;
}

/** Why a reader's copy cannot be made, or null when it can. */
export function shareCheck(list: DocumentRow[]): string | null {
  if (list.length === 0) return NOTHING_TO_SHARE;
  const chapters = chapterCount(list);
  if (chapters > MAX_SHARED_CHAPTERS)
    return `Parvel World holds up to ${MAX_SHARED_CHAPTERS} chapters in one book, and this one has ${chapters}. Tick part of the book in Contents and share that.`;
  return null;
}

// ---------------------------------------------------------------------------
// The request

/** The book style with the keys that older stored styles may lack. */
export function completeStyleForRequest(style: StyleRecord): StyleRecord {
  const s: StyleRecord = { ...style };
  s.verse_style = s.verse_style ?? { indent_em: 2, line_height: 1.6, centered: true, block_spacing_em: 1 };
  s.attribution_style = s.attribution_style ?? { font_size_scale: 0.9, align: 'right', italic: false };
  s.doc_image_size = s.doc_image_size ?? 100;
  s.show_captions = s.show_captions ?? true;
  s.page_background = { fit: 'cover', extent: 'full_page', presence: 100, text_color: null, image: '', ...(s.page_background ?? {}) };
  s.forced_edge = s.forced_edge ?? { image: '', inset_in: 0.25, reverse: false };
  s.chapter_header = {
    chapter_image_position: 'Above Title',
    bg_cover_title_padding_pct: 15,
    bg_cover_content_gap_pct: 5,
    bg_cover_text_color: '#FFFFFF',
    bg_cover_image_opacity: 100,
    hide_title_with_image: false,
    ...(s.chapter_header ?? {})
  };
  s.print_specs = {
    has_bleed: false,
    chapter_opener_page_numbers: false,
    backmatter_page_numbers: true,
    bleed_size_in: 0.125,
    ...(s.print_specs ?? {})
  };
  return s;
}

export interface CompileMeta {
  title: string;
  subtitle: string;
  author: string;
  publisher: string;
  language: string;
  year: string;
  is_fiction: boolean;
  author_photo_path: string;
  contact_info: string;
}

/** The book's details sent with an export; a blank title is the book's own (its name in the Binder). */
export function compileMeta(style: StyleRecord | null | undefined, bookTitle = ''): CompileMeta {
  const m: StyleRecord = style?.book_metadata ?? {};
  const text = (v: unknown, fallback = '') => (typeof v === 'string' ? v : fallback);
  return {
    title: text(m.title).trim() === '' ? bookTitle.trim() : text(m.title),
    subtitle: text(m.subtitle),
    author: text(m.author),
    publisher: text(m.publisher),
    language: text(m.language) || 'en',
    year: text(m.year),
    is_fiction: typeof m.is_fiction === 'boolean' ? m.is_fiction : true,
    author_photo_path: text(m.author_photo_path),
    contact_info: text(m.contact_info)
  };
}

export interface RequestInputs {
  format: ExportFormat;
  target: ExportTarget;
  docxVariant: DocxVariant;
  indesignStyleMap: Record<string, string>;
  options: ExportOptions;
  projectMode: string;
  style: StyleRecord | null;
  /** The ids sent: null for the whole Draft. */
  includeIds: string[] | null;
  /** The project's title, for a book whose details leave the title blank. */
  bookTitle?: string;
}

export function compileRequest(input: RequestInputs, outputPath: string, forReaders: boolean): Record<string, unknown> {
  const options: ExportOptions = { ...input.options, project_mode: input.projectMode };
  if (forReaders) {
    options.include_toc = false;
    options.manuscript_format = false;
  }
  return {
    format: forReaders ? 'docx' : input.format,
    target: input.target,
    theme_id: 'active',
    output_path: outputPath,
    metadata: compileMeta(input.style, input.bookTitle ?? ''),
    options,
    overrides: {},
    theme_config: input.style ? completeStyleForRequest(input.style) : null,
    project_images_dir: null,
    docx_variant: forReaders ? 'word' : input.docxVariant,
    indesign_style_map: !forReaders && input.docxVariant === 'indesign' ? { ...input.indesignStyleMap } : null,
    include_ids: input.includeIds
  };
}

// ---------------------------------------------------------------------------
// Bleed

function asksForBleed(content: unknown): boolean {
  if (typeof content !== 'string' || content === '') return true;
  let parsed: unknown;
  try {
    parsed = JSON.parse(content);
  } catch {
    return true;
  }
  const setting = findKey(parsed, 'fullPageImage');
  if (!isObject(setting)) return true;
  return setting.span === 'spread' || setting.bleed !== false;
}

function findKey(value: unknown, key: string): unknown {
  if (Array.isArray(value)) {
    for (const v of value) {
      const found = findKey(v, key);
      if (found !== undefined) return found;
    }
  } else if (isObject(value)) {
    if (key in value) return value[key];
    for (const v of Object.values(value)) {
      const found = findKey(v, key);
      if (found !== undefined) return found;
    }
  }
  return undefined;
}

function hasFullBleedImage(value: unknown): boolean {
  if (Array.isArray(value)) return value.some(hasFullBleedImage);
  if (!isObject(value)) return false;
  if (value.type === 'image' && isObject(value.attrs) && value.attrs.sizeVariant === 'fpb') return true;
  return Array.isArray(value.content) && value.content.some(hasFullBleedImage);
}

/** Whether a full-page picture document's content asks its picture to run to the edge. */
export function fullPageImageAsksBleed(doc: DocumentRow): boolean {
  return asksForBleed(doc.content);
}

/** Full-page pictures of the Draft that would run to the edge with bleed on. */
export function fullPagePictureCount(docs: readonly DocumentRow[], draftId: string | null): number {
  let count = 0;
  for (const doc of descendantsOf(docs, draftId)) {
    if (doc.doc_type === 'full_page_image' && doc.title_image_path && fullPageImageAsksBleed(doc)) count += 1;
    const content = doc.content;
    if (typeof content === 'string' && content.includes('fpb')) {
      try {
        if (hasFullBleedImage(JSON.parse(content))) count += 1;
      } catch {
        // not a document
      }
    }
  }
  return count;
}

function isWhite(colour: unknown): boolean {
  if (typeof colour !== 'string' || colour.trim() === '') return true;
  const hex = colour.trim().replace(/^#/, '').toLowerCase();
  return hex === 'ffffff' || hex === 'fff';
}

/** What in the book already forces bleed on, or null. */
export function needsBleedReason(style: StyleRecord | null | undefined, docs: readonly DocumentRow[], draftId: string | null): string | null {
  if (!style) return null;
  if (style.page_background?.image) return 'a page background';
  if (style.forced_edge?.image) return 'fore-edge art';
  if (style.print_specs?.print_in_colour && !isWhite(style.colors?.bg)) return 'a page colour';
  for (const doc of descendantsOf(docs, draftId)) {
    if (!doc.title_image_path) continue;
    if (doc.doc_type === 'title_page' && style.special_pages?.title_page?.image_fit !== 'margins') return 'a title page image';
    if (doc.doc_type === 'chapter' && style.chapter_header?.chapter_image_position === 'Background Cover')
      return 'a chapter background cover';
  }
  return null;
}

/** Whether a stored document holds struck text (its content has a mark of type "strike"). */
export function hasStruckText(content: unknown): boolean {
  return typeof content === 'string' && /\\*"type\\*"\s*:\s*\\*"strike\\*"/.test(content);
}

// ---------------------------------------------------------------------------
// Texts

export const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export interface MarkdownSummary {
  folder: string;
  documents: number;
  files: number;
  images: number;
  missing: string[];
}

export function markdownSuccessText(s: MarkdownSummary): string {
  const counts = [plural(s.documents, 'document', 'documents')];
  if (s.files) counts.push(plural(s.files, 'research file', 'research files'));
  if (s.images) counts.push(plural(s.images, 'image', 'images'));
  const folder = s.folder.replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? s.folder;
  const missing = s.missing.length ? ` (${s.missing.length} missing from the project and skipped)` : '';
  return `Exported ${counts.join(', ')} to "${folder}"${missing}`;
}

export function primaryLabel(s: {
  format: string;
  docxVariant: string;
  markdownWholeProject: boolean;
  compiling: boolean;
  checking: boolean;
}): string {
  if (s.checking) return 'Checking…';
  if (s.compiling) return 'Exporting…';
  switch (s.format) {
    case 'epub':
      return 'Export EPUB';
    case 'pdf':
      return 'Export PDF';
    case 'pdfa':
      return 'Export Academia PDF';
    case 'markdown':
      return s.markdownWholeProject ? 'Export Project Folder' : 'Export Markdown';
    case 'txt':
      return 'Export Plain Text';
    default:
      return s.docxVariant === 'indesign' ? 'Export DOCX (InDesign)' : 'Export DOCX (Word)';
  }
}

export function baseName(path: string): string {
  return path.split(/[\\/]/).pop() ?? path;
}
