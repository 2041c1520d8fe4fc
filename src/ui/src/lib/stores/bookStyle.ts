// The interface's default book style, the trim sizes with their proposed
// page layouts, and the gutter check for print. Every function returns a
// fresh record, so a caller may edit what it gets.

export type StyleRecord = Record<string, any>;

/** The element style as the interface creates it. */
export function defaultElementStyle(changes: StyleRecord = {}): StyleRecord {
  return {
    font_family: 'body',
    font_size_multiplier: 1,
    italic: false,
    bold: false,
    small_caps: false,
    line_height: 0,
    background_style: 'none',
    background_color: '',
    border_style: 'none',
    border_width: 1,
    border_color: '',
    border_radius: 0,
    alignment: 'left',
    margin_top: 1.2,
    margin_bottom: 1.2,
    padding_internal: 0.5,
    width_percent: 75,
    margin_left_em: 0,
    margin_right_em: 0,
    custom_font: null,
    ...changes
  };
}

/** A special page: both styles are the element style unless given. */
function page(changes: StyleRecord, body: StyleRecord = {}, title: StyleRecord = {}): StyleRecord {
  return { ...changes, body_style: defaultElementStyle(body), title_style: defaultElementStyle(title) };
}

export function defaultPartPage(): StyleRecord {
  return {
    title_over_image: true,
    text_color: '#FFFFFF',
    image_opacity: 100,
    title_scale: 1,
    title_position: 'top'
  };
}

export function defaultSpecialPages(): StyleRecord {
  return {
    title_page: page({ image_fit: 'fill' }),
    copyright: page({ position: 'bottom', font_size_pt: 8.5, include_year: true, preset: 'simple' }, { alignment: 'center' }),
    dedication: page({ vertical_position: 'upper_third' }, { alignment: 'center_block', italic: true }),
    epigraph: page({ quote_width_pct: 65, show_rule_above_attribution: false }, { italic: true }),
    toc: page({
      title_text: 'Contents',
      style: 'with_dots',
      show_page_numbers: true,
      show_chapter_numbers: true,
      heading_depth: 'none'
    }),
    foreword: page({ show_author_line: false, byline_name: '', include_in_toc: false }, {}, { bold: true }),
    about_author: page({ layout: 'prose', photo_position: 'left', photo_size_pct: 32 }, {}, { bold: true }),
    also_by: page({ layout: 'list' }, {}, { bold: true }),
    glossary: page({ term_bold: true, alphabetical_headers: true }, {}, { bold: true }),
    part: defaultPartPage()
  };
}

function headingElement(changes: StyleRecord): StyleRecord {
  return {
    font_family: 'body',
    font_size_pt: 11,
    italic: false,
    bold: false,
    small_caps: false,
    alignment: 'left',
    space_above_em: 1,
    space_below_em: 0.3,
    rule_above: false,
    rule_below: false,
    rule_style: 'solid',
    custom_font: null,
    ...changes
  };
}

export function defaultAdvancedElements(): StyleRecord {
  return {
    subheading: headingElement({
      font_family: 'display',
      font_size_pt: 13,
      bold: true,
      space_above_em: 1.4,
      space_below_em: 0.4
    }),
    heading3: headingElement({ font_size_pt: 11.5, italic: true, space_above_em: 1, space_below_em: 0.3 }),
    blockquote: defaultElementStyle({
      font_size_multiplier: 0.95,
      italic: true,
      border_style: 'left',
      border_width: 3,
      margin_top: 1.4,
      margin_bottom: 1.4,
      padding_internal: 0.7
    }),
    attribution: defaultElementStyle({
      font_size_multiplier: 0.9,
      alignment: 'right',
      margin_top: 0,
      margin_bottom: 1.2,
      padding_internal: 0
    }),
    verse: defaultElementStyle({
      alignment: 'center_block',
      line_height: 1.6,
      width_percent: 75,
      margin_top: 1.4,
      margin_bottom: 1.4,
      padding_internal: 0.5
    }),
    written_note: defaultElementStyle({
      font_family: 'display',
      italic: true,
      background_style: 'tinted',
      border_style: 'left',
      border_width: 3,
      border_radius: 4,
      margin_top: 1.2,
      margin_bottom: 1.2,
      padding_internal: 0.8
    }),
    conversation: defaultElementStyle({
      font_size_multiplier: 0.95,
      margin_top: 1.2,
      margin_bottom: 1.2,
      padding_internal: 0.4
    }),
    inset_block: defaultElementStyle({
      background_style: 'tinted',
      border_style: 'solid',
      border_radius: 4,
      margin_top: 1.2,
      margin_bottom: 1.2,
      padding_internal: 1
    })
  };
}

/** The interface's default book style: the start of every preset and the fallback after a failed load. */
export function defaultStyleConfig(): StyleRecord {
  return {
    body_font: 'ebgaramond',
    body_size_pt: 11,
    header_font: 'none',
    header_font_size: 20,
    custom_body_font: null,
    custom_header_font: null,
    first_para: 'drop_cap',
    doc_image_size: 20,
    show_captions: true,
    number_digits: 'auto',
    chapter_header: {
      number_format: 'spelled_out',
      title_align: 'center',
      number_above_title: true,
      chapter_label: '',
      label_number_one_line: false,
      ornament: '❧',
      ornament_image: '',
      above: 'ornamental_rule',
      sink_pct: 25,
      chapter_image_position: 'Above Title',
      bg_cover_title_padding_pct: 15,
      bg_cover_content_gap_pct: 5,
      bg_cover_text_color: '#FFFFFF',
      bg_cover_image_opacity: 100,
      title_bold: true,
      hide_title_with_image: false,
      typography: {
        label_size_pt: 7,
        number_size_pt: 9,
        number_tracking_em: 0.15,
        label_tracking_em: 0.3,
        ornament_size_em: 1.5,
        ornament_rule_length_cm: 3,
        post_header_space_em: 1.65,
        post_header_space_pt: 33,
        image_gap_em: 0.5,
        number_size_em: 0.8,
        ornament_source: null
      }
    },
    drop_cap: {
      lines: 3,
      color: '#000000ff',
      use_heading_font: true,
      letter_spacing_multiplier: 0.3,
      right_margin_em: 0.05,
      drop_cap_padding_top_em: null,
      cap_height_ratio: 1,
      bold: true
    },
    small_caps: { enabled: false, word_count: 4, font_size_em: 0.95, letter_spacing_em: 0.04 },
    body_text: {
      para_style: 'indented',
      indent_em: 1.5,
      spacing_em: 0,
      line_height: 1.72,
      hyphenate: true,
      text_align: 'justify'
    },
    scene_break: {
      style: 'fleuron',
      custom_path: '',
      custom_glyph: '',
      spacing_em: 1.72,
      break_glyph: '❧',
      tracking_em: 0.3,
      ornament_size_em: 1
    },
    special_blocks: {
      blockquote_margin_left_em: 2,
      blockquote_margin_right_em: 2,
      blockquote_font_size_scale: 0.95,
      verse_centered: true,
      verse_preserve_breaks: true,
      epigraph_italic: true,
      epigraph_align: 'center'
    },
    print_specs: {
      page_size: 'us6x9',
      margin_top_in: 0.875,
      margin_bottom_in: 1.25,
      margin_inner_in: 1.25,
      margin_outer_in: 0.75,
      running_headers: true,
      running_header_content: 'title_chapter',
      running_header_align: 'auto',
      header_font_size_pt: 9,
      header_italic: true,
      header_small_caps: false,
      header_separator: false,
      chapter_opener_page_numbers: false,
      backmatter_page_numbers: true,
      header_verso_text: '',
      header_recto_text: '',
      header_center_text: '',
      page_numbers: true,
      page_number_position: 'outer',
      widow_orphan_control: false,
      widow_orphan_lines: 2,
      has_bleed: false,
      bleed_size_in: 0.125,
      running_header_font: null,
      running_header_custom_font: null,
      force_odd_chapter_start: true,
      restart_numbering_at_chapter_one: true,
      print_in_colour: false
    },
    colors: { text: '#1c1007', bg: '#fdf9f2', heading: '#2b1800', accent: '#7a3d00' },
    verse_style: { indent_em: 0, line_height: 1.6, centered: true, block_spacing_em: 1 },
    attribution_style: { font_size_scale: 0.9, align: 'center', italic: true },
    special_pages: defaultSpecialPages(),
    advanced_elements: defaultAdvancedElements(),
    heading_scale: {
      h2_scale: 0.78,
      h3_scale: 0.65,
      h2_space_above_em: 1.5,
      h2_space_below_em: 0.5,
      h3_space_above_em: 0.8,
      h3_space_below_em: 0.2
    },
    image: { figcaption_size_em: 0.85, max_height_vh: 92, body_image_margin_em: 1, chapter_sink_min_em: 2 },
    conversation: {
      received_bg: '#ebebeb',
      sent_bg: '#d7d7d7',
      bubble_padding_x_em: 1.1,
      bubble_padding_y_em: 0.45,
      bubble_radius_pt: 9,
      width_pct: 80,
      name_font_size_em: 0.8
    },
    book_metadata: {
      title: '',
      subtitle: '',
      author: '',
      publisher: '',
      language: 'en',
      year: '',
      is_fiction: true,
      author_photo_path: '',
      cover_image_path: '',
      contact_info: '',
      isbn: ''
    },
    notes: { style: 'footnote' },
    citations: { enabled: false, style: 'apa', custom_csl_path: '', bibliography_title: '' },
    page_background: { image: '', fit: 'cover', extent: 'full_page', presence: 100, text_color: null },
    forced_edge: { image: '', inset_in: 0.25, reverse: false }
  };
}

export interface PageSizeSpec {
  width: number;
  height: number;
  label: string;
}

const inches = (w: number, h: number, tail = '') => `${w}" × ${h}"${tail}`;

export const PAGE_SIZES: Readonly<Record<string, PageSizeSpec>> = {
  us5x8: { width: 5, height: 8, label: inches(5, 8) },
  us5_25x8: { width: 5.25, height: 8, label: inches(5.25, 8) },
  us5_5x8_5: { width: 5.5, height: 8.5, label: inches(5.5, 8.5) },
  us6x9: { width: 6, height: 9, label: inches(6, 9) },
  kdp6_14x9_21: { width: 6.14, height: 9.21, label: inches(6.14, 9.21, ' (KDP)') },
  bod135x215: { width: 5.315, height: 8.4646, label: '135 × 215 mm (BoD Pocket)' },
  a5148x210: { width: 5.8268, height: 8.2677, label: '148 × 210 mm (A5)' },
  us_letter: { width: 8.5, height: 11, label: inches(8.5, 11, ' (US Letter)') },
  a4210x297: { width: 8.2677, height: 11.6929, label: '210 × 297 mm (A4)' }
};

/** Letter and A4: manuscripts and theses rather than trade books. */
export function isManuscriptSize(size: string): boolean {
  return size === 'us_letter' || size === 'a4210x297';
}

export interface TrimSpec {
  body_size_pt: number;
  h1_size_pt: number;
  line_height: number;
  top: number;
  bottom: number;
  inner: number;
  outer: number;
}

const trim = (
  body_size_pt: number,
  h1_size_pt: number,
  line_height: number,
  top: number,
  bottom: number,
  inner: number,
  outer: number
): TrimSpec => ({ body_size_pt, h1_size_pt, line_height, top, bottom, inner, outer });

/** The page layout proposed for each trim size: body size, leading and margins (margins in inches). */
export const TRIM_SPECS: Readonly<Record<string, TrimSpec>> = {
  us5x8: trim(10.5, 20, 1.32, 0.625, 0.875, 1, 0.5),
  us5_25x8: trim(10.5, 20, 1.32, 0.625, 0.875, 1, 0.5625),
  us5_5x8_5: trim(11, 22, 1.35, 0.75, 1, 1.125, 0.625),
  us6x9: trim(11.5, 24, 1.38, 0.875, 1.25, 1.25, 0.75),
  kdp6_14x9_21: trim(11.5, 24, 1.38, 0.875, 1.25, 1.25, 0.75),
  bod135x215: trim(11, 22, 1.35, 0.5906, 1.0236, 0.7087, 0.5906),
  a5148x210: trim(11, 22, 1.35, 0.5512, 0.8661, 0.7087, 0.6299),
  us_letter: trim(12, 16, 2, 1, 1, 1.5, 1),
  a4210x297: trim(12, 16, 2, 1, 1, 1.5, 1)
};

export const PARA_SPECS: Readonly<Record<'indented' | 'block', { indent_em: number; spacing_em: number }>> = {
  indented: { indent_em: 1.5, spacing_em: 0 },
  block: { indent_em: 0, spacing_em: 1 }
};

/** The least inner margin in inches a print shop takes for a page count. */
export function kdpFloorFor(pages: number): number {
  if (pages > 700) return 0.875;
  if (pages > 500) return 0.75;
  if (pages > 300) return 0.625;
  if (pages > 150) return 0.5;
  return 0.375;
}

const BOD_SPINE_MIN = 0.7087;

/** A warning when the inner margin is too narrow for the page count and size, else null. */
export function kdpGutterWarning(inner: number, pages: number, size: string): string | null {
  const n = (v: number) => `${v.toFixed(3)}"`;
  const floor = kdpFloorFor(pages);
  if (isManuscriptSize(size)) {
    if (inner >= floor) return null;
    return (
      `Inner margin (${n(inner)}) is below the ${n(floor)} a print shop needs at ${pages} pages. ` +
      'Left as set, which is right for a thesis or a file submission — widen it yourself if this book is going to print.'
    );
  }
  if (size === 'bod135x215' || size === 'a5148x210') {
    if (inner >= BOD_SPINE_MIN) return null;
    return `BoD Warning: Spine margin (${n(inner)}) is below the recommended minimum (${n(BOD_SPINE_MIN)}, 18mm).`;
  }
  if (inner >= floor) return null;
  return `KDP Warning: Spine margin (${n(inner)}) is below minimum (${n(floor)}) for ${pages} pages.`;
}
