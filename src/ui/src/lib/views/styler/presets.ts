// The 26 built-in book designs. Each is written as the part of a style that
// differs from the default; `PRESETS` holds them laid over the default style
// once, so applying one replaces whole sections with complete records.

import { defaultStyleConfig, type StyleRecord } from '../../stores/bookStyle';

export interface PresetCard {
  name: string;
  glyph: string;
  tooltip: string;
  group: 'Popular' | 'Genre & Industry' | 'Specialized Formats';
}

/** One row of the design table: the few values that make a design. */
interface Design {
  name: string;
  glyph: string;
  tooltip: string;
  body: string;
  heading: string;
  headingSize: number;
  /** "drop_cap:N" (N lines), "plain", or "small_caps" (plain with a small-caps lead-in). */
  opening: string;
  number: string;
  above: string;
  align: string;
  label: string;
  scene: [string, string];
  /** "indented" or "block", with the indent or spacing in em, the line height and the alignment. */
  text: [string, number, number, string];
  colours: [string, string, string, string];
  sink: number;
  numberSize: [number, number];
  ornament: string;
  afterHeader: number;
  dropCap: [string, number, boolean];
  smallCaps: [number, number];
  runningHead: [string, boolean, boolean, boolean];
  widows: boolean;
  extra?: StyleRecord;
}

const FLEURON = '❧';

const DESIGNS: Design[] = [
  { name: 'Meridian', glyph: '◈', tooltip: 'Source Serif 4 · League Spartan · Small Caps', body: 'sourceserif4', heading: 'leaguespartan', headingSize: 22, opening: 'small_caps', number: 'arabic', above: 'nothing', align: 'center', label: '', scene: ['asterisks', '* * *'], text: ['indented', 1.5, 1.72, 'justify'], colours: ['#1a1a2e', '#f8f8fc', '#0d1b2a', '#1a3a5c'], sink: 20, numberSize: [1.2, 0.3], ornament: '', afterHeader: 1.5, dropCap: ['#1a3a5c', 0.04, true], smallCaps: [4, 0.06], runningHead: ['leaguespartan', false, true, true], widows: true },
  { name: 'Scribe', glyph: FLEURON, tooltip: 'EB Garamond · Fleuron · Ornamental Rule', body: 'ebgaramond', heading: 'ebgaramond', headingSize: 24, opening: 'drop_cap:3', number: 'arabic', above: 'ornamental_rule', align: 'center', label: '', scene: ['fleuron', FLEURON], text: ['indented', 1.5, 1.75, 'justify'], colours: ['#1c1007', '#fdf9f2', '#2b1800', '#5c3a1a'], sink: 30, numberSize: [0.9, 0.15], ornament: FLEURON, afterHeader: 1.375, dropCap: ['#5c3a1a', -0.02, true], smallCaps: [4, 0.04], runningHead: ['ebgaramond', true, false, false], widows: true, extra: { chapter_header: { typography: { ornament_size_em: 1.8, ornament_rule_length_cm: 3.5 } } } },
  { name: 'Oxford', glyph: 'Ⅲ', tooltip: 'Ibarra Real Nova · Roman Numerals · Dots TOC', body: 'ibarrarealnova', heading: 'none', headingSize: 20, opening: 'plain', number: 'roman', above: 'decorative_numeral', align: 'center', label: '', scene: ['asterisks', '* * *'], text: ['indented', 1.5, 1.7, 'justify'], colours: ['#1c1007', '#fdf9f2', '#2b1800', '#2b2b2b'], sink: 20, numberSize: [0.9, 0.2], ornament: '', afterHeader: 1.65, dropCap: ['#2b2b2b', 0.03, false], smallCaps: [4, 0.04], runningHead: ['ibarrarealnova', true, false, true], widows: true, extra: { scene_break: { tracking_em: 0.2 } } },
  { name: 'Kindred', glyph: FLEURON, tooltip: 'Spectral · BioRhyme · Fleuron', body: 'spectral', heading: 'biorhyme', headingSize: 22, opening: 'small_caps', number: 'arabic', above: 'ornamental_rule', align: 'center', label: '', scene: ['fleuron', FLEURON], text: ['indented', 1.5, 1.72, 'justify'], colours: ['#1c1007', '#fdf9f2', '#3a2010', '#7a5c3a'], sink: 20, numberSize: [0.85, 0.15], ornament: FLEURON, afterHeader: 1.5, dropCap: ['#7a5c3a', 0.04, true], smallCaps: [4, 0.05], runningHead: ['biorhyme', true, false, false], widows: false, extra: { chapter_header: { typography: { ornament_size_em: 1.6 } } } },
  { name: 'Trace', glyph: '·', tooltip: 'Inter · Work Sans · Block Paragraphs', body: 'inter', heading: 'worksans', headingSize: 20, opening: 'plain', number: 'arabic', above: 'nothing', align: 'left', label: 'Chapter', scene: ['whitespace', ''], text: ['block', 1, 1.8, 'left'], colours: ['#1a1a1a', '#ffffff', '#111111', '#3d7a8a'], sink: 15, numberSize: [0.8, 0.15], ornament: '', afterHeader: 1.65, dropCap: ['#3d7a8a', 0.07, false], smallCaps: [4, 0.04], runningHead: ['worksans', false, false, false], widows: false, extra: { body_text: { hyphenate: false }, special_pages: { toc: { style: 'minimal', show_page_numbers: false, show_chapter_numbers: false } } } },
  { name: 'Decal', glyph: '—', tooltip: 'Chivo · Bebas Neue · Em-Dash Breaks', body: 'chivo', heading: 'bebasneue', headingSize: 28, opening: 'small_caps', number: 'arabic', above: 'decorative_numeral', align: 'center', label: '', scene: ['em_dashes', '— — —'], text: ['indented', 1.5, 1.65, 'justify'], colours: ['#0a0a0a', '#ffffff', '#000000', '#c0392b'], sink: 20, numberSize: [2, 0.15], ornament: '', afterHeader: 1.179, dropCap: ['#c0392b', 0.06, false], smallCaps: [3, 0.06], runningHead: ['chivo', false, true, false], widows: false },
  { name: 'Artisan', glyph: FLEURON, tooltip: 'Cardo · 4-line Drop Cap · Ornamental Rule', body: 'cardo', heading: 'cardo', headingSize: 22, opening: 'drop_cap:4', number: 'arabic', above: 'ornamental_rule', align: 'center', label: '', scene: ['fleuron', FLEURON], text: ['indented', 1.5, 1.72, 'justify'], colours: ['#1c1007', '#fdf9f2', '#2b1800', '#4a2c0a'], sink: 25, numberSize: [0.9, 0.15], ornament: FLEURON, afterHeader: 1.5, dropCap: ['#4a2c0a', 0.02, true], smallCaps: [4, 0.04], runningHead: ['cardo', true, false, false], widows: false, extra: { chapter_header: { typography: { ornament_size_em: 2, ornament_rule_length_cm: 4 } } } },
  { name: 'Artistic', glyph: '⁂', tooltip: 'Unna · Playfair Display · Right-Aligned', body: 'unna', heading: 'playfairdisplay', headingSize: 26, opening: 'small_caps', number: 'roman', above: 'decorative_numeral', align: 'right', label: '', scene: ['asterism', '⁂'], text: ['indented', 1.5, 1.75, 'justify'], colours: ['#1a0a1a', '#fdf8fd', '#3d1a3d', '#7a3d6b'], sink: 40, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.269, dropCap: ['#7a3d6b', 0.03, true], smallCaps: [4, 0.05], runningHead: ['playfairdisplay', true, false, false], widows: false },
  { name: 'Classic', glyph: 'One', tooltip: 'Libre Baskerville · Spelled Numbers · Drop Cap', body: 'librebaskerville', heading: 'librebaskerville', headingSize: 20, opening: 'drop_cap:3', number: 'spelled_out', above: 'decorative_numeral', align: 'center', label: '', scene: ['asterisks', '* * *'], text: ['indented', 1.5, 1.72, 'justify'], colours: ['#1c1007', '#fdf9f2', '#2b1800', '#1c1007'], sink: 25, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.65, dropCap: ['#1c1007', 0.02, true], smallCaps: [4, 0.04], runningHead: ['librebaskerville', true, false, false], widows: true, extra: { scene_break: { tracking_em: 0.2 } } },
  { name: 'Contemporary', glyph: '›', tooltip: 'Lora · Montserrat · Left-Aligned', body: 'lora', heading: 'montserrat', headingSize: 22, opening: 'small_caps', number: 'arabic', above: 'nothing', align: 'left', label: '', scene: ['asterisks', '* * *'], text: ['indented', 1.5, 1.72, 'justify'], colours: ['#1a1a1a', '#ffffff', '#111827', '#2e5d8e'], sink: 20, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.5, dropCap: ['#2e5d8e', 0.04, false], smallCaps: [4, 0.05], runningHead: ['lora', false, true, true], widows: false, extra: { scene_break: { tracking_em: 0.25 } } },
  { name: 'Crimson', glyph: '◆', tooltip: 'Crimson Pro · Fleuron · Deep Red', body: 'crimsonpro', heading: 'crimsonpro', headingSize: 24, opening: 'drop_cap:3', number: 'arabic', above: 'decorative_numeral', align: 'center', label: '', scene: ['fleuron', FLEURON], text: ['indented', 1.5, 1.7, 'justify'], colours: ['#1a0505', '#fdf8f8', '#5a0a0a', '#8b1a1a'], sink: 25, numberSize: [0.9, 0.2], ornament: '', afterHeader: 1.375, dropCap: ['#8b1a1a', 0.01, true], smallCaps: [4, 0.04], runningHead: ['crimsonpro', true, false, false], widows: false },
  { name: 'Element', glyph: '◉', tooltip: 'Source Serif 4 · Chivo · Forest Green', body: 'sourceserif4', heading: 'chivo', headingSize: 20, opening: 'plain', number: 'arabic', above: 'nothing', align: 'center', label: '', scene: ['asterisks', '* * *'], text: ['indented', 1.5, 1.7, 'justify'], colours: ['#1a1a1a', '#f9f9f9', '#111111', '#2d6a4f'], sink: 20, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.65, dropCap: ['#2d6a4f', 0.04, false], smallCaps: [4, 0.04], runningHead: ['sourceserif4', true, false, false], widows: false, extra: { scene_break: { tracking_em: 0.2 }, special_blocks: { blockquote_margin_left_em: 1.5, blockquote_margin_right_em: 1.5, blockquote_font_size_scale: 0.92, verse_centered: false, epigraph_align: 'left' } } },
  { name: 'Heritage', glyph: FLEURON, tooltip: 'Ibarra · EB Garamond · Roman Numerals', body: 'ibarrarealnova', heading: 'ebgaramond', headingSize: 22, opening: 'drop_cap:3', number: 'roman', above: 'ornamental_rule', align: 'center', label: '', scene: ['fleuron', FLEURON], text: ['indented', 1.5, 1.72, 'justify'], colours: ['#1c1007', '#fdf9f2', '#2b1800', '#6b2737'], sink: 25, numberSize: [0.9, 0.15], ornament: FLEURON, afterHeader: 1.5, dropCap: ['#6b2737', -0.02, true], smallCaps: [4, 0.04], runningHead: ['ebgaramond', true, false, false], widows: false, extra: { chapter_header: { typography: { ornament_size_em: 1.6, ornament_rule_length_cm: 3.5 } } } },
  { name: 'Metro', glyph: '◼', tooltip: 'Inter · Oswald · Block Paragraphs', body: 'inter', heading: 'oswald', headingSize: 22, opening: 'small_caps', number: 'arabic', above: 'nothing', align: 'left', label: '', scene: ['whitespace', ''], text: ['block', 0.8, 1.7, 'left'], colours: ['#1a1a2e', '#f5f5fa', '#0d1b2a', '#1a3a5c'], sink: 15, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.5, dropCap: ['#1a3a5c', 0.07, false], smallCaps: [3, 0.06], runningHead: ['inter', false, true, false], widows: false, extra: { body_text: { hyphenate: false } } },
  { name: 'Modern', glyph: '→', tooltip: 'Montserrat · Block · Blue Accent', body: 'montserrat', heading: 'montserrat', headingSize: 20, opening: 'plain', number: 'arabic', above: 'nothing', align: 'left', label: '', scene: ['whitespace', ''], text: ['block', 1, 1.8, 'left'], colours: ['#1a1a1a', '#ffffff', '#111111', '#2e6da4'], sink: 15, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.65, dropCap: ['#2e6da4', 0.08, false], smallCaps: [4, 0.04], runningHead: ['montserrat', false, false, false], widows: false, extra: { body_text: { hyphenate: false } } },
  { name: 'Muse', glyph: '✦', tooltip: 'Cormorant Garamond · Unna · Star Ornament', body: 'cormorantgaramond', heading: 'unna', headingSize: 22, opening: 'small_caps', number: 'arabic', above: 'ornamental_rule', align: 'center', label: '', scene: ['asterism', '⁂'], text: ['indented', 1.5, 1.75, 'justify'], colours: ['#1a1f1a', '#f8fbf8', '#1a3a1a', '#4a6741'], sink: 25, numberSize: [0.9, 0.15], ornament: '✦', afterHeader: 1.5, dropCap: ['#4a6741', -0.01, true], smallCaps: [4, 0.05], runningHead: ['unna', true, false, false], widows: false },
  { name: 'Noir', glyph: '—', tooltip: 'Tinos · Zilla Slab · Dark Mode', body: 'tinos', heading: 'zillaslab', headingSize: 22, opening: 'drop_cap:3', number: 'arabic', above: 'nothing', align: 'left', label: '', scene: ['em_dashes', '— — —'], text: ['indented', 1.5, 1.68, 'justify'], colours: ['#e8e8e8', '#1a1a1a', '#ffffff', '#c0c0c0'], sink: 20, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.5, dropCap: ['#c0c0c0', 0.05, true], smallCaps: [4, 0.04], runningHead: ['zillaslab', true, false, false], widows: false },
  { name: 'Paradigm', glyph: 'Six', tooltip: 'Gentium Book Plus · Spelled Numbers · Blue', body: 'gentiumbookplus', heading: 'gentiumbookplus', headingSize: 20, opening: 'small_caps', number: 'spelled_out', above: 'decorative_numeral', align: 'center', label: '', scene: ['asterisks', '* * *'], text: ['indented', 1.5, 1.72, 'justify'], colours: ['#1c1007', '#fdf9f2', '#1a3050', '#3a5a8a'], sink: 20, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.65, dropCap: ['#3a5a8a', 0.02, true], smallCaps: [4, 0.05], runningHead: ['gentiumbookplus', true, false, false], widows: false, extra: { scene_break: { tracking_em: 0.2 } } },
  { name: 'Spectrum', glyph: '◐', tooltip: 'Chivo · BioRhyme · Orange Accent', body: 'chivo', heading: 'biorhyme', headingSize: 22, opening: 'plain', number: 'arabic', above: 'decorative_numeral', align: 'center', label: '', scene: ['whitespace', ''], text: ['block', 0.9, 1.75, 'left'], colours: ['#1a1a1a', '#ffffff', '#c0391b', '#e67e22'], sink: 20, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.5, dropCap: ['#e67e22', 0.06, false], smallCaps: [4, 0.04], runningHead: ['chivo', true, false, false], widows: false, extra: { body_text: { hyphenate: false } } },
  { name: 'Tradition', glyph: 'Ch.', tooltip: 'Tinos · Chapter Label · Cream', body: 'tinos', heading: 'tinos', headingSize: 20, opening: 'plain', number: 'arabic', above: 'chapter_label', align: 'center', label: 'Chapter', scene: ['asterisks', '* * *'], text: ['indented', 1.5, 1.68, 'justify'], colours: ['#1c1007', '#fdf9f2', '#2b1800', '#1c1007'], sink: 20, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.65, dropCap: ['#1c1007', 0.01, false], smallCaps: [4, 0.04], runningHead: ['tinos', true, false, false], widows: false, extra: { scene_break: { tracking_em: 0.2 }, chapter_header: { label_number_one_line: true } } },
  { name: 'Vanguard', glyph: '◭', tooltip: 'Spectral · League Spartan · Em-Dash', body: 'spectral', heading: 'leaguespartan', headingSize: 24, opening: 'drop_cap:3', number: 'arabic', above: 'nothing', align: 'left', label: '', scene: ['em_dashes', '— — —'], text: ['indented', 1.5, 1.7, 'justify'], colours: ['#1a1a2e', '#f5f5fa', '#0d1b2a', '#1a3a5c'], sink: 10, numberSize: [0.9, 0.2], ornament: '', afterHeader: 1.375, dropCap: ['#1a3a5c', 0.04, false], smallCaps: [4, 0.04], runningHead: ['spectral', false, true, false], widows: false },
  { name: 'Chroma', glyph: '◈', tooltip: 'Inter · Block · Screen-First', body: 'inter', heading: 'inter', headingSize: 20, opening: 'plain', number: 'arabic', above: 'decorative_numeral', align: 'center', label: '', scene: ['whitespace', ''], text: ['block', 1, 1.8, 'left'], colours: ['#1a1a1a', '#ffffff', '#111111', '#2e6da4'], sink: 15, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.65, dropCap: ['#ffffff', 0.07, false], smallCaps: [4, 0.04], runningHead: ['inter', true, false, false], widows: false, extra: { body_text: { hyphenate: false } } },
  { name: 'Legible', glyph: 'Aa', tooltip: 'Atkinson Hyperlegible · 12pt · High Clarity', body: 'atkinsonhyperlegible', heading: 'atkinsonhyperlegible', headingSize: 20, opening: 'plain', number: 'arabic', above: 'nothing', align: 'left', label: '', scene: ['whitespace', ''], text: ['block', 1, 1.8, 'left'], colours: ['#1a1a1a', '#ffffff', '#111111', '#1a1a1a'], sink: 15, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.8, dropCap: ['#1a1a1a', 0.05, false], smallCaps: [4, 0.04], runningHead: ['atkinsonhyperlegible', true, false, false], widows: false, extra: { body_size_pt: 12, body_text: { hyphenate: false }, chapter_header: { typography: { post_header_space_pt: 36 } } } },
  { name: 'Dyslexic', glyph: 'Dd', tooltip: 'OpenDyslexic · 12pt · Ivory Background', body: 'opendyslexic', heading: 'opendyslexic', headingSize: 20, opening: 'plain', number: 'arabic', above: 'nothing', align: 'left', label: '', scene: ['whitespace', ''], text: ['block', 1.2, 1.9, 'left'], colours: ['#1a1a1a', '#fffff0', '#111111', '#1a1a1a'], sink: 10, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.8, dropCap: ['#1a1a1a', 0.1, false], smallCaps: [4, 0.04], runningHead: ['opendyslexic', true, false, false], widows: false, extra: { body_size_pt: 12, body_text: { hyphenate: false }, chapter_header: { typography: { post_header_space_pt: 36 } } } },
  { name: 'Academic', glyph: '§', tooltip: 'Inter · JetBrains Mono · Indigo Blue', body: 'inter', heading: 'jetbrainsmono', headingSize: 18, opening: 'small_caps', number: 'arabic', above: 'decorative_numeral', align: 'left', label: '', scene: ['asterisks', '* * *'], text: ['block', 0.8, 1.7, 'left'], colours: ['#1a1a1a', '#f9f9f9', '#0d1b2a', '#2d5a8e'], sink: 15, numberSize: [0.9, 0.15], ornament: '', afterHeader: 1.833, dropCap: ['#2d5a8e', 0.07, false], smallCaps: [3, 0.06], runningHead: ['inter', true, false, false], widows: false, extra: { body_text: { hyphenate: false }, scene_break: { tracking_em: 0.2 }, special_blocks: { blockquote_margin_left_em: 1.5, blockquote_margin_right_em: 1.5, blockquote_font_size_scale: 0.9, verse_centered: false, epigraph_align: 'left', epigraph_italic: false } } },
  { name: 'Epic', glyph: 'I', tooltip: 'Cardo · Cinzel · Roman Numerals', body: 'cardo', heading: 'cinzel', headingSize: 26, opening: 'drop_cap:3', number: 'roman', above: 'ornamental_rule', align: 'center', label: '', scene: ['fleuron', FLEURON], text: ['indented', 1.5, 1.72, 'justify'], colours: ['#1c1407', '#faf4e8', '#2b1800', '#8b6914'], sink: 35, numberSize: [1, 0.2], ornament: FLEURON, afterHeader: 1.269, dropCap: ['#8b6914', 0.09, true], smallCaps: [4, 0.04], runningHead: ['cardo', true, true, true], widows: true, extra: { chapter_header: { typography: { ornament_size_em: 2, ornament_rule_length_cm: 4 } } } }
];

const isObject = (v: unknown): v is StyleRecord => typeof v === 'object' && v !== null && !Array.isArray(v);

/**
 * Lays `partial` over `base`: objects on both sides merge key by key, any
 * other defined value replaces the base value (null included).
 */
export function deepMerge(base: StyleRecord, partial: StyleRecord): StyleRecord {
  const out: StyleRecord = { ...base };
  for (const [key, value] of Object.entries(partial)) {
    if (value === undefined) continue;
    out[key] = isObject(value) && isObject(base[key]) ? deepMerge(base[key], value) : value;
  }
  return out;
}

/** The partial style of one design row. */
function partialOf(d: Design): StyleRecord {
  const [para, amount, lineHeight, textAlign] = d.text;
  const dropLines = d.opening.startsWith('drop_cap:') ? Number(d.opening.slice(9)) : undefined;
  const partial: StyleRecord = {
    body_font: d.body,
    header_font: d.heading,
    header_font_size: d.headingSize,
    first_para: dropLines !== undefined ? 'drop_cap' : d.opening,
    chapter_header: {
      number_format: d.number,
      above: d.above,
      title_align: d.align,
      chapter_label: d.label,
      sink_pct: d.sink,
      ornament: d.ornament,
      typography: {
        number_size_em: d.numberSize[0],
        number_tracking_em: d.numberSize[1],
        post_header_space_em: d.afterHeader,
        ornament_source: d.ornament === '' ? 'none' : 'unicode'
      }
    },
    drop_cap: {
      ...(dropLines !== undefined ? { lines: dropLines } : {}),
      color: d.dropCap[0],
      drop_cap_padding_top_em: d.dropCap[1],
      use_heading_font: d.dropCap[2]
    },
    small_caps: { word_count: d.smallCaps[0], letter_spacing_em: d.smallCaps[1] },
    body_text: {
      para_style: para,
      indent_em: para === 'block' ? 0 : amount,
      spacing_em: para === 'block' ? amount : 0,
      line_height: lineHeight,
      text_align: textAlign
    },
    scene_break: { style: d.scene[0], break_glyph: d.scene[1], spacing_em: lineHeight },
    colors: { text: d.colours[0], bg: d.colours[1], heading: d.colours[2], accent: d.colours[3] },
    print_specs: {
      running_header_font: d.runningHead[0],
      header_italic: d.runningHead[1],
      header_small_caps: d.runningHead[2],
      header_separator: d.runningHead[3],
      widow_orphan_control: d.widows
    }
  };
  return d.extra ? deepMerge(partial, d.extra) : partial;
}

/** A built-in design laid over the default style, with a small-caps opening made explicit. */
export function normalisePreset(partial: StyleRecord): StyleRecord {
  const style = deepMerge(defaultStyleConfig(), partial);
  if (style.first_para === 'small_caps') {
    style.first_para = 'plain';
    style.small_caps = { ...style.small_caps, enabled: true };
  }
  return style;
}

/** The cards of the presets page, in table order. */
export const PRESET_CARDS: readonly PresetCard[] = DESIGNS.map((d, i) => ({
  name: d.name,
  glyph: d.glyph,
  tooltip: d.tooltip,
  group: i < 8 ? 'Popular' : i < 21 ? 'Genre & Industry' : 'Specialized Formats'
}));

/** The partial records as written (before they are laid over the default style). */
export const PRESET_PARTIALS: Readonly<Record<string, StyleRecord>> = Object.fromEntries(DESIGNS.map((d) => [d.name, partialOf(d)]));

/** The built-in designs, each a whole style, keyed by name in table order. */
export const PRESETS: Readonly<Record<string, StyleRecord>> = Object.fromEntries(
  DESIGNS.map((d) => [d.name, normalisePreset(PRESET_PARTIALS[d.name])])
);

/** A style in black text on a white page, with a black drop cap. */
export function presetInBlackAndWhite(style: StyleRecord): StyleRecord {
  return {
    ...style,
    colors: { text: '#000000', bg: '#ffffff', heading: '#000000', accent: '#000000' },
    drop_cap: { ...(style.drop_cap ?? {}), color: '#000000' }
  };
}

/** A design in colour or in black and white; a fresh copy either way. */
export function presetStyle(name: string, colour: boolean): StyleRecord | null {
  const preset = PRESETS[name];
  if (!preset) return null;
  const copy = structuredClone(preset);
  return colour ? copy : presetInBlackAndWhite(copy);
}

/** The user's own pictures and cover-title colour that a design never replaces. */
const KEPT_TEXT: Array<[string, string]> = [
  ['scene_break', 'custom_path'],
  ['chapter_header', 'ornament_image'],
  ['chapter_header', 'bg_cover_text_color'],
  ['page_background', 'image'],
  ['forced_edge', 'image']
];

/**
 * The current style with every top-level section of `preset` put in its
 * place, keeping the book's details and the writer's pictures.
 */
export function styleWithPreset(current: StyleRecord, preset: StyleRecord): StyleRecord {
  const snapshot = structuredClone(current);
  const next: StyleRecord = { ...snapshot };
  for (const [key, value] of Object.entries(structuredClone(preset))) next[key] = value;
  next.book_metadata = snapshot.book_metadata;
  const keep = (section: string, key: string) => {
    const target = isObject(next[section]) && next[section] !== snapshot[section] ? next[section] : { ...(snapshot[section] ?? {}) };
    target[key] = snapshot[section][key];
    next[section] = target;
  };
  for (const [section, key] of KEPT_TEXT) {
    if (isObject(snapshot[section]) && typeof snapshot[section][key] === 'string') keep(section, key);
  }
  if (isObject(snapshot.chapter_header) && typeof snapshot.chapter_header.bg_cover_image_opacity === 'number') {
    keep('chapter_header', 'bg_cover_image_opacity');
  }
  return next;
}

/** The first design, in table order, whose body and heading fonts are the style's. */
export function activePresetName(style: StyleRecord): string | null {
  for (const card of PRESET_CARDS) {
    const p = PRESETS[card.name];
    if (p.body_font === style.body_font && p.header_font === style.header_font) return card.name;
  }
  return null;
}
