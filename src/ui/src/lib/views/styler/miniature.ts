// What a preset card's miniature page shows: the chapter opening and the
// first paragraphs, worked out from a style.

import { defaultStyleConfig, type StyleRecord } from '../../stores/bookStyle';

export const MINI_TITLE = 'The Harbour';
export const MINI_LEAD = 'The lamp was';
export const MINI_FIRST_REST = ' lit before the boats came in, and the keeper climbed the stair to trim the wick.';
export const MINI_SECOND = 'Below him the harbour filled with light as the tide turned over the bar.';
export const MINI_AFTER = [
  'By morning the fog had lifted from the quay, and the first boats were already out past the point.',
  'He slept until noon and woke to gulls on the gallery rail, the lamp cold, the glass still bright from his cloth.',
  'There would be weather by night. There always was, that late in the year.'
];

const SECTIONS = ['colors', 'drop_cap', 'body_text', 'scene_break', 'chapter_header'] as const;

/** The style over the default one, section by section, in black on white when colour is off. */
export function miniatureStyle(style: StyleRecord, colour: boolean): StyleRecord {
  const base = defaultStyleConfig();
  const out: StyleRecord = { ...base, ...style };
  for (const key of SECTIONS) out[key] = { ...base[key], ...(style[key] ?? {}) };
  if (!colour) {
    out.colors = { text: '#000000', bg: '#ffffff', heading: '#000000', accent: '#000000' };
    out.drop_cap = { ...out.drop_cap, color: '#000000' };
  }
  return out;
}

export function chapterNumberText(format: string): string | null {
  switch (format) {
    case 'arabic':
      return '1';
    case 'roman':
      return 'I';
    case 'spelled_out':
      return 'One';
    case 'uppercase':
      return 'ONE';
    default:
      return null;
  }
}

export function sceneGlyph(scene: StyleRecord): string {
  if (typeof scene.break_glyph === 'string' && scene.break_glyph.trim() !== '') return scene.break_glyph;
  switch (scene.style) {
    case 'asterisks':
      return '* * *';
    case 'asterism':
      return '⁂';
    case 'fleuron':
      return '❧';
    case 'em_dashes':
      return '— — —';
    case 'custom':
      return scene.custom_glyph ?? '';
    default:
      return '';
  }
}

export interface MiniHeader {
  align: 'left' | 'right' | 'center';
  ornament: string | null;
  label: string | null;
  number: string | null;
  bigNumber: boolean;
  title: string;
  bold: boolean;
}

export function miniatureHeader(h: StyleRecord): MiniHeader {
  const align = h.title_align === 'left' || h.title_align === 'right' ? h.title_align : 'center';
  const ornament = h.above === 'ornamental_rule' && typeof h.ornament === 'string' && h.ornament.trim() !== '' ? h.ornament : null;
  const number = chapterNumberText(h.number_format);
  const label = typeof h.chapter_label === 'string' && h.chapter_label.trim() !== '' ? h.chapter_label.trim() : null;
  const oneLine = !!h.label_number_one_line && label !== null;
  const above = h.number_above_title !== false;
  let numberLine: string | null = null;
  let title = MINI_TITLE;
  if (above) numberLine = number === null ? null : oneLine ? `${label!.toUpperCase()} ${number}` : number;
  else if (number !== null) title = `${number} — ${MINI_TITLE}`;
  return {
    align,
    ornament,
    label: number !== null && label !== null && !oneLine ? label : null,
    number: numberLine,
    bigNumber: h.above === 'decorative_numeral' && !oneLine,
    title,
    bold: h.title_bold !== false
  };
}
