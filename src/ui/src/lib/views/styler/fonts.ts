// The font lists of the designer's pickers and the faces they are drawn in.

import { ensureFontFaceLoaded, styleState, type StyleRecord } from '../../stores/style.svelte';

export const BUILT_IN_FONTS: ReadonlyArray<{ id: string; label: string }> = [
  ['atkinsonhyperlegible', 'Atkinson Hyperlegible'], ['bebasneue', 'Bebas Neue'], ['biorhyme', 'BioRhyme'], ['bodonimoda', 'Bodoni Moda'],
  ['cardo', 'Cardo'], ['chivo', 'Chivo'], ['cinzel', 'Cinzel'], ['cormorantgaramond', 'Cormorant Garamond'], ['crimsonpro', 'Crimson Pro'],
  ['amiri', 'Amiri (Arabic)'], ['ebgaramond', 'EB Garamond'], ['gentiumbookplus', 'Gentium Book Plus'], ['ibarrarealnova', 'Ibarra Real Nova'],
  ['inter', 'Inter'], ['jetbrainsmono', 'JetBrains Mono'], ['leaguespartan', 'League Spartan'], ['librebaskerville', 'Libre Baskerville'],
  ['lora', 'Lora'], ['marcellus', 'Marcellus'], ['montserrat', 'Montserrat'], ['opendyslexic', 'OpenDyslexic'], ['oswald', 'Oswald'],
  ['playfairdisplay', 'Playfair Display'], ['sourceserif4', 'Source Serif 4'], ['spectral', 'Spectral'], ['tinos', 'Tinos'], ['unna', 'Unna'],
  ['worksans', 'Work Sans'], ['zillaslab', 'Zilla Slab']
].map(([id, label]) => ({ id, label }));

export const FONT_SAMPLE =
  'The quick brown fox jumps over the lazy dog. She whispered, "Is anyone there?" as the old clock struck twelve, and 1,234 shadows danced across the frosted windowpane.';

export interface FontOption {
  value: string;
  label: string;
}

function customOptions(): FontOption[] {
  return styleState.customFonts.map((f) => ({ value: `custom:${f.stem}`, label: f.display }));
}

export type FontListKind = 'body' | 'heading' | 'element';

export function fontList(kind: FontListKind): FontOption[] {
  const builtIn = BUILT_IN_FONTS.map((f) => ({ value: f.id, label: f.label }));
  if (kind === 'body') return [...builtIn, ...customOptions()];
  if (kind === 'heading') return [{ value: 'none', label: 'Body font (default)' }, ...builtIn, ...customOptions()];
  return [
    { value: 'body', label: 'Body font' },
    { value: 'display', label: 'Display font' },
    { value: 'sans', label: 'Generic sans' },
    ...builtIn,
    ...customOptions()
  ];
}

/** The body font in use, as a picker id. */
export function bodyFontId(style: StyleRecord): string {
  return style.custom_body_font?.stem ? `custom:${style.custom_body_font.stem}` : (style.body_font ?? 'ebgaramond');
}

/** The heading font in use, as a picker id ("none" falls back to the body font). */
export function headingFontId(style: StyleRecord): string {
  if (style.custom_header_font?.stem) return `custom:${style.custom_header_font.stem}`;
  return style.header_font && style.header_font !== 'none' ? style.header_font : bodyFontId(style);
}

/** The CSS font-family of a picker id; "none", "body", "display" and "sans" resolve to what they stand for. */
export function familyOf(id: string, style: StyleRecord): string {
  if (id === 'none' || id === 'body') return ensureFontFaceLoaded(bodyFontId(style));
  if (id === 'display') return ensureFontFaceLoaded(headingFontId(style));
  if (id === 'sans') return 'sans-serif';
  return ensureFontFaceLoaded(id);
}

/** The faces a font id has, when known. */
export function variantsOf(id: string): string[] | null {
  if (id.startsWith('custom:')) {
    const stem = id.slice(7);
    return styleState.customFonts.find((f) => f.stem === stem)?.variants ?? null;
  }
  const font = styleState.fonts.find((f) => f.id === id);
  const v = font?.variants;
  if (Array.isArray(v) && v.every((x) => typeof x === 'string')) return v as string[];
  return null;
}
