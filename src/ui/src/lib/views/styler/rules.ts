// The rules that tie the designer's controls to the book style: trim and
// paragraph presets, colour text, ornaments, fonts and their variants, the
// Part page record and the picture hints.

import {
  defaultAdvancedElements,
  defaultPartPage,
  PAGE_SIZES,
  PARA_SPECS,
  TRIM_SPECS,
  type StyleRecord
} from '../../stores/bookStyle';

/** Trim size: the page size with the body size, leading and margins proposed for it. */
export function applyTrim(style: StyleRecord, size: string): void {
  const spec = TRIM_SPECS[size];
  style.print_specs ??= {};
  style.print_specs.page_size = size;
  if (!spec) return;
  style.body_size_pt = spec.body_size_pt;
  style.body_text ??= {};
  style.body_text.line_height = spec.line_height;
  style.print_specs.margin_top_in = spec.top;
  style.print_specs.margin_bottom_in = spec.bottom;
  style.print_specs.margin_inner_in = spec.inner;
  style.print_specs.margin_outer_in = spec.outer;
}

/** Paragraph style with the indent and spacing that go with it. */
export function applyParaStyle(style: StyleRecord, para: 'indented' | 'block'): void {
  style.body_text ??= {};
  style.body_text.para_style = para;
  style.body_text.indent_em = PARA_SPECS[para].indent_em;
  style.body_text.spacing_em = PARA_SPECS[para].spacing_em;
}

export const STRICT_HEX = /^#[0-9a-fA-F]{6}$/;

/**
 * Colour text that may be three or six hex digits with or without "#":
 * "#" and six upper-case digits, or null for anything else.
 */
export function normaliseHexColour(text: string): string | null {
  const m = /^#?([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$/.exec(text.trim());
  if (!m) return null;
  const digits = m[1].length === 3 ? m[1].replace(/./g, (c) => c + c) : m[1];
  return `#${digits.toUpperCase()}`;
}

/** Block colours: empty (use the accent) or a complete "#rrggbb"; anything else is not taken. */
export function blockColourText(text: string): string | null {
  if (text === '') return '';
  return STRICT_HEX.test(text) ? text : null;
}

export const ORNAMENTS: ReadonlyArray<{ value: string; label: string; glyph: string | null }> = [
  { value: 'none', label: 'None', glyph: null },
  { value: 'rule', label: '—  Plain rule', glyph: '' },
  { value: 'fleuron', label: '❧  Fleuron', glyph: '❧' },
  { value: 'asterism', label: '⁂  Asterism', glyph: '⁂' },
  { value: 'asterisks', label: '* * *  Asterisks', glyph: '* * *' },
  { value: 'em_dashes', label: '— — —  Em dashes', glyph: '— — —' },
  { value: 'custom', label: 'Custom…', glyph: null }
];

/** Which ornament entry the list shows. */
export function shownOrnament(header: StyleRecord, customChosen: boolean): string {
  if (header?.above !== 'ornamental_rule') return 'none';
  if (customChosen || (typeof header.ornament_image === 'string' && header.ornament_image !== '')) return 'custom';
  const glyph = typeof header.ornament === 'string' ? header.ornament : '';
  return ORNAMENTS.find((o) => o.glyph === glyph)?.value ?? 'custom';
}

/** Chooses an ornament entry; returns whether the custom picture row should show. */
export function chooseOrnament(header: StyleRecord, value: string): boolean {
  if (value === 'none') {
    header.above = 'nothing';
    return false;
  }
  header.above = 'ornamental_rule';
  if (value === 'custom') {
    header.ornament = '';
    return true;
  }
  const entry = ORNAMENTS.find((o) => o.value === value);
  header.ornament_image = '';
  header.ornament = entry?.glyph ?? '';
  return false;
}

const CUSTOM = 'custom:';

export interface FontFamilyRef {
  stem: string;
  display: string;
}

function customRef(id: string, families: FontFamilyRef[]): FontFamilyRef | null {
  if (!id.startsWith(CUSTOM)) return null;
  const stem = id.slice(CUSTOM.length);
  const family = families.find((f) => f.stem === stem);
  return family ? { stem: family.stem, display: family.display } : null;
}

/** Body or heading font: a known custom family goes into its own key, anything else clears it. */
export function chooseMainFont(style: StyleRecord, which: 'body' | 'header', id: string, families: FontFamilyRef[]): void {
  const customKey = which === 'body' ? 'custom_body_font' : 'custom_header_font';
  const fontKey = which === 'body' ? 'body_font' : 'header_font';
  const ref = customRef(id, families);
  if (ref) {
    style[customKey] = ref;
    return;
  }
  style[customKey] = null;
  style[fontKey] = id;
}

export function shownMainFont(style: StyleRecord, which: 'body' | 'header'): string {
  const custom = which === 'body' ? style.custom_body_font : style.custom_header_font;
  if (custom && typeof custom.stem === 'string') return CUSTOM + custom.stem;
  return (which === 'body' ? style.body_font : style.header_font) ?? 'none';
}

export function chooseRunningHeadFont(style: StyleRecord, id: string, families: FontFamilyRef[]): void {
  style.print_specs ??= {};
  const ref = id.startsWith(CUSTOM) ? customRef(id, families) : null;
  if (ref) {
    style.print_specs.running_header_custom_font = ref;
    return;
  }
  style.print_specs.running_header_custom_font = null;
  style.print_specs.running_header_font = id === 'none' ? null : id;
}

export function shownRunningHeadFont(style: StyleRecord): string {
  const ps = style.print_specs ?? {};
  if (ps.running_header_custom_font?.stem) return CUSTOM + ps.running_header_custom_font.stem;
  return ps.running_header_font ?? 'none';
}

/** A special block's or page style's font. */
export function chooseElementFont(element: StyleRecord, id: string, families: FontFamilyRef[]): void {
  element.font_family = id;
  element.custom_font = id.startsWith(CUSTOM) ? customRef(id, families) : null;
}

/** Takes a deleted custom family out of the style; true when something changed. */
export function clearCustomFamily(style: StyleRecord, stem: string): boolean {
  let changed = false;
  if (style.custom_body_font?.stem === stem) {
    style.custom_body_font = null;
    changed = true;
  }
  if (style.custom_header_font?.stem === stem) {
    style.custom_header_font = null;
    changed = true;
  }
  if (style.print_specs?.running_header_custom_font?.stem === stem) {
    style.print_specs.running_header_custom_font = null;
    changed = true;
  }
  return changed;
}

const VARIANT_NAMES: Record<string, string> = { bold: 'Bold', italic: 'Italic', 'bold-italic': 'Bold Italic' };

/** The note under a font picker about the faces a font lacks, or null. */
export function variantNote(variants: string[] | null | undefined): string | null {
  if (!Array.isArray(variants) || variants.length === 0) return null;
  if (variants.length === 1 && variants[0] !== 'regular') {
    const x = VARIANT_NAMES[variants[0]] ?? variants[0];
    return `Only the ${x} file of this font was uploaded, so everything set in it prints in ${x}. Upload the Regular file too for upright text.`;
  }
  const missing: string[] = [];
  const bold = variants.includes('bold');
  const italic = variants.includes('italic');
  if (!bold) missing.push('Bold');
  if (!italic) missing.push('Italic');
  if (bold && italic && !variants.includes('bold-italic')) missing.push('Bold Italic');
  if (missing.length === 0) return null;
  return `${missing.join(' and ')} ${missing.length === 1 ? 'is' : 'are'} not available for this font, so it will render as regular.`;
}

/** A finite number from a box's text, else null. */
export function finite(text: unknown): number | null {
  if (typeof text === 'number') return Number.isFinite(text) ? text : null;
  if (typeof text !== 'string' || text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

export const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

/** A percentage typed into a 0..100 box: rounded and held in range, or null. */
export function percent(text: unknown): number | null {
  const n = finite(text);
  return n === null ? null : clamp(Math.round(n), 0, 100);
}

/** Writes Part page settings as a whole record: defaults, the stored record, then the change. */
export function writePartPage(style: StyleRecord, change: StyleRecord): void {
  style.special_pages ??= {};
  style.special_pages.part = { ...defaultPartPage(), ...(style.special_pages.part ?? {}), ...change };
}

/** The advanced-elements record, created with defaults before the first write. */
export function advancedElements(style: StyleRecord): StyleRecord {
  if (!style.advanced_elements || typeof style.advanced_elements !== 'object') style.advanced_elements = defaultAdvancedElements();
  return style.advanced_elements;
}

function trimOf(style: StyleRecord) {
  return PAGE_SIZES[style.print_specs?.page_size] ?? PAGE_SIZES.us6x9;
}

/** The pixel size asked of page-background art: trim plus bleed at 300 dpi. */
export function backgroundPixels(style: StyleRecord): { width: number; height: number } {
  const t = trimOf(style);
  const b = typeof style.print_specs?.bleed_size_in === 'number' ? style.print_specs.bleed_size_in : 0.125;
  return { width: Math.round((t.width + b) * 300), height: Math.round((t.height + 2 * b) * 300) };
}

/** The height in pixels asked of fore-edge art. */
export function edgePixels(style: StyleRecord): number {
  return Math.round(trimOf(style).height * 300);
}

export const CITATION_STYLES: ReadonlyArray<{ value: string; label: string; hint: string }> = [
  { value: 'apa', label: 'APA 7th', hint: 'Psychology, education, nursing, social sciences' },
  { value: 'mla', label: 'MLA 9th', hint: 'English and composition' },
  { value: 'chicago_notes', label: 'Chicago 18th (notes)', hint: 'History, art history, philosophy — cites in footnotes' },
  { value: 'chicago_author_date', label: 'Chicago 18th (author-date)', hint: 'Chicago-house sciences' },
  { value: 'harvard', label: 'Harvard', hint: 'Cite Them Right — the UK/AU/NZ default' },
  { value: 'ieee', label: 'IEEE', hint: 'Engineering and computer science' },
  { value: 'vancouver', label: 'Vancouver (NLM)', hint: 'Medicine and biomedical' },
  { value: 'ama', label: 'AMA 11th', hint: 'Medicine, nursing' },
  { value: 'custom', label: 'Custom .csl file…', hint: 'Load a style file from your department or journal' }
];

export function bibliographyPlaceholder(style: string): string {
  if (style === 'mla') return 'Works Cited';
  if (['chicago_notes', 'chicago_author_date', 'harvard', 'custom'].includes(style)) return 'Bibliography';
  return 'References';
}

/** Steps a number by `step` within its range, keeping as many decimals as the step has. */
export function stepValue(value: number, step: number, dir: 1 | -1, min: number, max: number): number {
  const decimals = (String(step).split('.')[1] ?? '').length;
  const base = Number.isFinite(value) ? value : min;
  const next = clamp(base + dir * step, min, max);
  return Number(next.toFixed(decimals));
}

export const NUMERAL_OPTIONS: Array<{ value: string; label: string }> = [
  { value: 'auto', label: "Automatic (from the book's language)" },
  { value: 'western', label: 'Western (1, 2, 3…)' },
  { value: 'arabic', label: 'Arabic (١, ٢, ٣…)' },
  { value: 'persian', label: 'Persian (۱, ۲, ۳…)' }
];

/** Whether an element's font lacks italic or bold (only when its faces are known). */
export function missingFaces(variants: string[] | null): { italic: boolean; bold: boolean } {
  if (!Array.isArray(variants) || variants.length === 0) return { italic: false, bold: false };
  return { italic: !variants.includes('italic'), bold: !variants.includes('bold') };
}

