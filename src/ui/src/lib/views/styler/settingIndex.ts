// Every row label of the designer's categories, in display order, with what
// the search, the Print/eBook badges and the folding derive from them.

export type CategoryKey = 'typography' | 'chapter' | 'firstpara' | 'scene' | 'blocks' | 'print' | 'colors' | 'pages';

export const CATEGORIES: ReadonlyArray<{ key: CategoryKey; title: string }> = [
  { key: 'typography', title: 'Typography' },
  { key: 'chapter', title: 'Chapter design' },
  { key: 'firstpara', title: 'First paragraph' },
  { key: 'scene', title: 'Scene breaks' },
  { key: 'blocks', title: 'Special blocks' },
  { key: 'print', title: 'Print & layout' },
  { key: 'colors', title: 'Colors' },
  { key: 'pages', title: 'Special pages' }
];

export const categoryTitle = (key: string) => CATEGORIES.find((c) => c.key === key)?.title ?? key;

export const BLOCKS: ReadonlyArray<{ key: string; name: string }> = [
  { key: 'subheading', name: 'Subheading' },
  { key: 'heading3', name: 'Sub-subheading' },
  { key: 'blockquote', name: 'Blockquote' },
  { key: 'attribution', name: 'Attribution' },
  { key: 'verse', name: 'Verse' },
  { key: 'written_note', name: 'Written note' },
  { key: 'conversation', name: 'Conversation' },
  { key: 'inset_block', name: 'Inset block' }
];

export const PAGES: ReadonlyArray<{ key: string; name: string }> = [
  { key: 'title_page', name: 'Title page' },
  { key: 'copyright', name: 'Copyright' },
  { key: 'dedication', name: 'Dedication' },
  { key: 'epigraph', name: 'Epigraph' },
  { key: 'toc', name: 'Table of contents' },
  { key: 'foreword', name: 'Foreword / Preface' },
  { key: 'part', name: 'Part pages' },
  { key: 'about_author', name: 'About the author' },
  { key: 'also_by', name: 'Also by' },
  { key: 'glossary', name: 'Glossary' },
  { key: 'notes', name: 'Footnotes / Endnotes' },
  { key: 'citations', name: 'Citations' }
];

const HEADING_BLOCK = ['Font family', 'Font size (pt)', 'Alignment', 'Italic', 'Bold', 'Small caps', 'Space above (em)', 'Space below (em)', 'Rule above', 'Rule below', 'Rule style'];
const ELEMENT_BLOCK = ['Font family', 'Size multiplier (×)', 'Line height (0 = inherit)', 'Alignment', 'Width (%)', 'Italic', 'Bold', 'Small caps', 'Background', 'Background color', 'Border', 'Border color', 'Border width (pt)', 'Border radius (px)', 'Margin top (em)', 'Margin bottom (em)', 'Internal padding (em)'];
const PAGE_STYLE = ['Font size (×)', 'Alignment', 'Line height', 'Italic', 'Bold', 'Small caps'];
const PAGE_STYLE_NO_SIZE = PAGE_STYLE.filter((l) => l !== 'Font size (×)');
const PAGE_STYLE_NO_ALIGN = PAGE_STYLE.filter((l) => l !== 'Alignment');

/** The rows of each category, or of each block and page. */
export const SETTING_ROWS: {
  typography: string[];
  chapter: string[];
  firstpara: string[];
  scene: string[];
  print: string[];
  colors: string[];
  blocks: Record<string, string[]>;
  pages: Record<string, string[]>;
} = {
  typography: ['Body font', 'Heading font', 'Custom fonts', 'Trim size', 'Body size (pt)', 'Line height', 'Paragraph style', 'Indent (em)', 'Paragraph spacing (em)', 'Book language', 'Text alignment', 'Auto-hyphenation'],
  chapter: [
    'Title image width', 'Show captions', 'Caption size (em)', 'Max height (vh)', 'Body image margin (em)', 'Chapter sink min (em)',
    'Title image position', 'Cover title padding (%)', 'Cover content gap (%)', 'Cover text colour', 'Cover image opacity (%)', 'Image only',
    'Number format', 'Numerals', 'Bold title', 'Title alignment', 'Chapter sink (%)', 'Ornament', 'Custom image', 'Number above title',
    'Chapter label (empty = none)', 'Label and number on one line',
    'Label size (pt)', 'Number size PDF (pt)', 'Number size EPUB (em)', 'Number tracking (em)', 'Label tracking (em)', 'Ornament size (em)',
    'Rule length (cm)', 'Post-header space, EPUB (em)', 'Post-header space, Print (pt)', 'Image gap (em)'
  ],
  firstpara: ['Initial', 'Small caps lead-in', 'Lines', 'Color', 'Use heading font', 'Bold', 'Letter spacing multiplier', 'Right margin, PDF (em)', 'Word count', 'Font size (em)', 'Letter spacing (em)'],
  scene: ['Style', 'Custom image', 'Fallback glyph', 'Vertical spacing (em)', 'Letter tracking (em)', 'Ornament size (em)'],
  print: [
    'Top', 'Bottom', 'Inner (spine)', 'Outer', 'Enable bleed', 'Bleed size (in)',
    'Start chapters on right-hand page', 'Restart page numbering at Chapter One',
    'Show running header', 'Content', 'Every page', 'Verso text', 'Recto text', 'Alignment', 'Font', 'Font size (pt)', 'Italic', 'Small caps', 'Separator rule',
    'Show page numbers', 'Position', 'Page number size (pt)', 'Numerals', 'Number chapter opening pages', 'Number back matter pages',
    'Widow & orphan control', 'Minimum lines',
    'Image', 'Scaling', 'Covers', 'Image presence (%)', 'Text colour over art',
    'Edge artwork', 'Ink depth (inches)', 'Flip direction'
  ],
  colors: ['Print in colour', 'Body text', 'Background', 'Headings', 'Accent'],
  blocks: {
    subheading: HEADING_BLOCK,
    heading3: HEADING_BLOCK,
    blockquote: [...ELEMENT_BLOCK, 'Indent from left margin (em)', 'Indent from right margin (em)'],
    attribution: ELEMENT_BLOCK,
    verse: ELEMENT_BLOCK,
    written_note: ELEMENT_BLOCK,
    conversation: [...ELEMENT_BLOCK, 'Received background', 'Sent background', 'Padding X (em)', 'Padding Y (em)', 'Border radius (pt)', 'Bubble width (%)', 'Speaker name size (em)'],
    inset_block: ELEMENT_BLOCK
  },
  pages: {
    title_page: ['Image'],
    copyright: ['Preset', 'Position', 'Font size (pt)', 'Include copyright year', ...PAGE_STYLE_NO_SIZE],
    dedication: ['Vertical position', ...PAGE_STYLE],
    epigraph: ['Quote width (%)', 'Rule above attribution', ...PAGE_STYLE],
    toc: ['Title text', 'Style', 'Show page numbers', 'Show chapter numbers', 'Include down to', ...PAGE_STYLE, ...PAGE_STYLE_NO_ALIGN],
    foreword: ['Show "by [author]" line', 'Byline name', 'Include in TOC', ...PAGE_STYLE, ...PAGE_STYLE],
    part: ['Title over image', 'Title colour', 'Image opacity (%)', 'Title size (×)', 'Title position'],
    about_author: ['Layout', 'Photo position', 'Photo size (%)', ...PAGE_STYLE, ...PAGE_STYLE],
    also_by: ['Layout', ...PAGE_STYLE, ...PAGE_STYLE],
    glossary: ['Bold terms', 'Alphabetical headers', ...PAGE_STYLE, ...PAGE_STYLE],
    notes: ['Style'],
    citations: ['Citations', 'Style', 'Style file', 'Page heading']
  }
};

export interface IndexEntry {
  category: CategoryKey;
  /** The block or page key, for the blocks and pages categories. */
  page?: string;
  pageName?: string;
  label: string;
}

/** The index in display order, one entry per row. */
export const SETTING_INDEX: readonly IndexEntry[] = (() => {
  const out: IndexEntry[] = [];
  for (const { key } of CATEGORIES) {
    if (key === 'blocks' || key === 'pages') {
      for (const item of key === 'blocks' ? BLOCKS : PAGES) {
        for (const label of SETTING_ROWS[key][item.key]) out.push({ category: key, page: item.key, pageName: item.name, label });
      }
    } else {
      for (const label of SETTING_ROWS[key]) out.push({ category: key, label });
    }
  }
  return out;
})();

const PRINT_LABELS: Partial<Record<CategoryKey, string[]>> = {
  print: [
    'Enable bleed', 'Start chapters on right-hand page', 'Restart page numbering at Chapter One', 'Show running header', 'Content', 'Alignment', 'Font',
    'Font size (pt)', 'Italic', 'Small caps', 'Separator rule', 'Show page numbers', 'Position', 'Page number size (pt)', 'Number chapter opening pages',
    'Number back matter pages'
  ],
  colors: ['Print in colour'],
  chapter: ['Number size PDF (pt)', 'Post-header space, Print (pt)', 'Image gap (em)'],
  firstpara: ['Letter spacing multiplier', 'Right margin, PDF (em)']
};

const EBOOK_LABELS: Partial<Record<CategoryKey, string[]>> = {
  chapter: ['Number size EPUB (em)', 'Post-header space, EPUB (em)']
};

export type Target = 'print' | 'ebook' | null;

/** Whether a row changes only the printed book, only the ebook, or both. */
export function targetOf(category: string, label: string): Target {
  if (PRINT_LABELS[category as CategoryKey]?.includes(label)) return 'print';
  if (EBOOK_LABELS[category as CategoryKey]?.includes(label)) return 'ebook';
  if (/\bPDF\b/.test(label)) return 'print';
  if (/\bEPUB\b/.test(label)) return 'ebook';
  return null;
}

/** Rows that stay in view while a panel is folded. */
export const ESSENTIAL_LABELS: ReadonlySet<string> = new Set([
  'Body font', 'Heading font', 'Trim size', 'Body size (pt)', 'Line height', 'Paragraph style', 'Text alignment', 'Number format', 'Title alignment',
  'Ornament', 'Chapter label (empty = none)', 'Label and number on one line', 'Title image position', 'Chapter sink (%)', 'Initial', 'Lines', 'Style',
  'Font family', 'Font size (pt)', 'Font size (×)', 'Size multiplier (×)', 'Alignment', 'Italic', 'Bold', 'Small caps', 'Background', 'Border', 'Layout',
  'Preset', 'Position', 'Vertical position', 'Title text', 'Top', 'Bottom', 'Inner (spine)', 'Outer', 'Show running header', 'Show page numbers',
  'Page number size (pt)', 'Widow & orphan control', 'Print in colour', 'Body text', 'Headings', 'Accent'
]);

const SYNONYMS: Record<string, string[]> = {
  'firstpara|Initial': ['drop cap', 'raised cap', 'initial letter'],
  'firstpara|Lines': ['drop cap lines', 'drop cap size'],
  'firstpara|Color': ['drop cap colour', 'drop cap color'],
  'colors|Accent': ['ornament colour', 'ornament color'],
  'colors|Print in colour': ['black and white', 'colour print', 'color print', 'print in color', 'grayscale']
};

export interface SearchResult extends IndexEntry {
  score: number;
  target: Target;
}

export const MAX_RESULTS = 12;

/** The rows that match a search text, best first. */
export function searchSettings(text: string): SearchResult[] {
  const q = text.trim().toLowerCase();
  if (q.length < 2) return [];
  const seen = new Set<string>();
  const found: SearchResult[] = [];
  for (const entry of SETTING_INDEX) {
    const key = `${entry.category}|${entry.label}`;
    if (seen.has(key)) continue;
    const label = entry.label.toLowerCase();
    const synonyms = SYNONYMS[key] ?? [];
    let score: number;
    if (label.startsWith(q)) score = 0;
    else if (label.includes(q)) score = 1;
    else if (synonyms.some((s) => s.includes(q) || q.includes(s))) score = 2;
    else if (`${categoryTitle(entry.category)} ${entry.pageName ?? ''}`.toLowerCase().includes(q)) score = 3;
    else continue;
    seen.add(key);
    found.push({ ...entry, score: score + Math.min(entry.label.length, 40) / 100, target: targetOf(entry.category, entry.label) });
  }
  found.sort((a, b) => a.score - b.score);
  return found.slice(0, MAX_RESULTS);
}

/** The key under which a panel's "Show all" is remembered. */
export function panelKey(category: string, block: string, page: string): string {
  if (category === 'blocks') return `blocks:${block}`;
  if (category === 'pages') return `pages:${page}`;
  return category;
}

/** Panels with fewer rows than this never fold. */
export const FOLD_MIN_ROWS = 9;

const BADGE_TIPS = {
  print: 'Changes the printed book only. An EPUB reflows, so the reading app decides this one.',
  ebook: 'Changes the ebook only.'
};

/**
 * Marks the rows of a shown panel: badges by target, rows hidden by the
 * filter or by folding, headings whose rows are all hidden. Rows are
 * elements with `data-row` holding a `.row-label`; headings carry
 * `data-row-heading`. Returns how many rows folding hid.
 */
export function applyRowRules(panel: HTMLElement, category: string, filter: string, expanded: boolean): number {
  const rows = Array.from(panel.querySelectorAll<HTMLElement>('[data-row]'));
  const open = expanded || rows.length < FOLD_MIN_ROWS;
  let folded = 0;
  for (const row of rows) {
    const labelEl = row.querySelector<HTMLElement>('.row-label');
    if (!labelEl) continue;
    let text = labelEl.dataset.label;
    if (text === undefined) {
      text = (labelEl.firstChild?.textContent ?? labelEl.textContent ?? '').replace(/\s+/g, ' ').trim();
      labelEl.dataset.label = text;
    }
    const target = targetOf(category, text);
    let badge = labelEl.querySelector<HTMLElement>('.target-badge');
    if (target) {
      if (!badge) {
        badge = document.createElement('span');
        badge.className = 'target-badge';
        labelEl.appendChild(badge);
      }
      badge.textContent = target === 'print' ? 'Print' : 'eBook';
      badge.title = BADGE_TIPS[target];
      badge.dataset.target = target;
    } else badge?.remove();
    const filtered = (filter === 'ebook' && target === 'print') || (filter === 'print' && target === 'ebook');
    const foldedAway = !open && !ESSENTIAL_LABELS.has(text);
    row.hidden = filtered || foldedAway;
    if (!filtered && foldedAway) folded += 1;
  }
  // A heading goes when every row up to the next heading is hidden.
  const marks = Array.from(panel.querySelectorAll<HTMLElement>('[data-row], [data-row-heading]'));
  for (let i = 0; i < marks.length; i++) {
    const heading = marks[i];
    if (!heading.hasAttribute('data-row-heading')) continue;
    let anyShown = false;
    for (let j = i + 1; j < marks.length && !marks[j].hasAttribute('data-row-heading'); j++) {
      if (!marks[j].hidden) anyShown = true;
    }
    heading.hidden = !anyShown;
  }
  return folded;
}
