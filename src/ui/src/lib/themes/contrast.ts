// Contrast of theme colours, as the accessibility guidelines measure it:
// text needs 4.5:1 against what it stands on, icons and other graphics 3:1.

export const TEXT_CONTRAST = 4.5;
export const ICON_CONTRAST = 3;

/** An opaque colour's red, green and blue (0–255) from "#rgb", "#rrggbb" or "rgb(r, g, b)"; null for anything else. */
export function parseColour(text: string): [number, number, number] | null {
  const t = text.trim();
  let m = /^#([0-9a-f]{3})$/i.exec(t);
  if (m) return [0, 1, 2].map((i) => parseInt(m![1][i] + m![1][i], 16)) as [number, number, number];
  m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(t);
  if (m) return [0, 2, 4].map((i) => parseInt(m![1].slice(i, i + 2), 16)) as [number, number, number];
  m = /^rgba?\(\s*(\d+)[\s,]+(\d+)[\s,]+(\d+)\s*(?:[,/]\s*1(?:\.0*)?\s*)?\)$/i.exec(t);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3])];
  return null;
}

export function relativeLuminance([r, g, b]: readonly number[]): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

export function contrastRatio(a: readonly number[], b: readonly number[]): number {
  const [hi, lo] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/**
 * Where theme colours meet on the screens: a foreground variable, the
 * backgrounds it is drawn on, and the contrast it needs there.
 */
export const THEME_MEETINGS: readonly { fg: string; on: readonly string[]; min: number }[] = [
  // text of panels, toolbars, dialogs, the outliner and the start screen
  { fg: '--text-primary', on: ['--bg-app', '--bg-panel', '--bg-chrome', '--bg-raised', '--bg-input', '--toolbar-bg', '--card-bg', '--binder-bg', '--inspector-bg'], min: TEXT_CONTRAST },
  { fg: '--text-secondary', on: ['--bg-app', '--bg-panel', '--bg-chrome', '--bg-raised', '--toolbar-bg', '--card-bg'], min: TEXT_CONTRAST },
  { fg: '--text-muted', on: ['--bg-app', '--bg-panel', '--bg-chrome', '--bg-raised', '--toolbar-bg', '--card-bg', '--binder-bg', '--inspector-bg'], min: TEXT_CONTRAST },
  { fg: '--chrome-text', on: ['--chrome-bg', '--toolbar-bg', '--bg-chrome-hover'], min: TEXT_CONTRAST },
  { fg: '--card-text', on: ['--card-bg'], min: TEXT_CONTRAST },
  { fg: '--card-synopsis', on: ['--card-bg'], min: TEXT_CONTRAST },
  { fg: '--editor-text', on: ['--editor-bg'], min: TEXT_CONTRAST },
  { fg: '--editor-heading', on: ['--editor-bg'], min: TEXT_CONTRAST },
  { fg: '--editor-placeholder', on: ['--editor-bg'], min: TEXT_CONTRAST },
  { fg: '--accent-text', on: ['--accent'], min: TEXT_CONTRAST },
  { fg: '--accent', on: ['--bg-app', '--bg-panel', '--bg-raised'], min: TEXT_CONTRAST },
  { fg: '--danger', on: ['--bg-panel', '--bg-raised'], min: TEXT_CONTRAST },
  // icons and faint marks
  { fg: '--text-faint', on: ['--bg-app', '--bg-panel', '--bg-raised'], min: ICON_CONTRAST },
  { fg: '--handle-bg', on: ['--bg-app', '--bg-panel'], min: ICON_CONTRAST }
];
