// Custom themes: three seed colours turned into the theme variables through
// tonal palettes in the HCT colour space, with contrast targets for every
// text pairing.

import { Hct, TonalPalette, argbFromHex, hexFromArgb } from '@material/material-color-utilities';

export type ThemeMode = 'light' | 'dark';

export interface CustomTheme {
  id: string;
  name: string;
  seed?: string;
  mode?: ThemeMode;
  chrome?: { seed: string; mode: ThemeMode };
  page?: { seed: string; mode: ThemeMode };
  accent?: string;
  overrides?: Record<string, string>;
}

export interface NormalizedTheme {
  seed: string;
  mode: ThemeMode;
  chrome: { seed: string; mode: ThemeMode };
  page: { seed: string; mode: ThemeMode };
  chromeExplicit: boolean;
  pageExplicit: boolean;
  accent: string;
  overrides: Record<string, string>;
}

export type ThemeVars = Record<string, string>;

/** The variables a theme sets on the root element, in order. */
export const THEME_VARIABLES: readonly string[] = [
  '--bg-app', '--bg-panel', '--bg-chrome', '--bg-chrome-hover', '--bg-raised', '--bg-input', '--bg-selection',
  '--bg-raised-rgb', '--bg-panel-rgb', '--accent-rgb', '--danger-rgb', '--text-primary-rgb', '--info-rgb',
  '--border-subtle', '--border-default', '--border-strong', '--border-focus',
  '--text-primary', '--text-secondary', '--text-muted', '--text-faint', '--text-disabled',
  '--accent', '--accent-hover', '--accent-dim', '--accent-text', '--accent-glow',
  '--danger', '--danger-bg', '--success', '--success-bg', '--info', '--info-bg',
  '--binder-bg', '--binder-hover', '--binder-active', '--binder-sys-bg', '--binder-sys-border',
  '--chrome-bg', '--chrome-border', '--chrome-text', '--chrome-btn-hover',
  '--editor-bg', '--editor-text', '--editor-caret', '--editor-placeholder', '--editor-heading', '--editor-h2',
  '--editor-border', '--editor-code-bg', '--editor-code-text', '--editor-quote-bar', '--editor-quote-text',
  '--toolbar-bg', '--toolbar-border', '--toolbar-btn-on',
  '--card-bg', '--card-text', '--card-synopsis', '--card-border', '--card-shadow',
  '--scroll-thumb', '--scroll-track', '--inspector-bg', '--handle-bg', '--handle-hover',
  '--shadow-sm', '--shadow-md', '--shadow-card', '--app-bg-image'
];

export interface OverrideSlot {
  id: string;
  group: string;
  label: string;
  base: string;
  hint?: string;
}

/** The colours a theme may set by hand, in the order they are applied. */
export const OVERRIDE_SLOTS: readonly OverrideSlot[] = [
  { id: 'appBg', group: 'Window', label: 'App background', base: '--bg-app', hint: 'Behind everything else' },
  { id: 'sidebarBg', group: 'Window', label: 'Sidebar & panels', base: '--bg-panel', hint: 'Binder, inspector, input wells' },
  { id: 'chromeBg', group: 'Window', label: 'Toolbar & title bar', base: '--chrome-bg' },
  { id: 'raisedBg', group: 'Window', label: 'Popovers & dialogs', base: '--bg-raised' },
  { id: 'uiText', group: 'Window', label: 'Interface text', base: '--text-primary', hint: 'Secondary and muted tones follow' },
  { id: 'editorBg', group: 'Writing area', label: 'Page background', base: '--editor-bg' },
  { id: 'editorText', group: 'Writing area', label: 'Body text', base: '--editor-text' },
  { id: 'editorHeading', group: 'Writing area', label: 'Headings', base: '--editor-heading' },
  { id: 'caret', group: 'Writing area', label: 'Cursor', base: '--editor-caret' },
  { id: 'selection', group: 'Writing area', label: 'Text selection', base: '--bg-selection' },
  { id: 'accent', group: 'Accents & lines', label: 'Accent', base: '--accent', hint: 'Buttons, focus rings, active rows' },
  { id: 'border', group: 'Accents & lines', label: 'Borders & dividers', base: '--border-default' },
  { id: 'scrollThumb', group: 'Accents & lines', label: 'Scrollbars & handles', base: '--scroll-thumb' },
  { id: 'cardBg', group: 'Cards & status', label: 'Index cards', base: '--card-bg', hint: 'Corkboard and outliner' },
  { id: 'success', group: 'Cards & status', label: 'Success', base: '--success' },
  { id: 'danger', group: 'Cards & status', label: 'Warnings', base: '--danger' },
  { id: 'info', group: 'Cards & status', label: 'Info', base: '--info' }
];

export interface StartingPoint {
  label: string;
  chrome: { seed: string; mode: ThemeMode };
  page: { seed: string; mode: ThemeMode };
  accent: string;
}

export const STARTING_POINTS: readonly StartingPoint[] = [
  { label: 'Studio', chrome: { seed: '#151616', mode: 'dark' }, page: { seed: '#ffffff', mode: 'light' }, accent: '#e8a0b4' },
  { label: 'Atelier', chrome: { seed: '#1d3025', mode: 'dark' }, page: { seed: '#f8f0de', mode: 'light' }, accent: '#c8a45a' },
  { label: 'Slate', chrome: { seed: '#17202c', mode: 'dark' }, page: { seed: '#fcf9f4', mode: 'light' }, accent: '#e0a458' },
  { label: 'Rose', chrome: { seed: '#241a1e', mode: 'dark' }, page: { seed: '#fff8f9', mode: 'light' }, accent: '#e0748f' },
  { label: 'Parchment', chrome: { seed: '#efe6d4', mode: 'light' }, page: { seed: '#fffaf0', mode: 'light' }, accent: '#8a5a2b' },
  { label: 'Nocturne', chrome: { seed: '#14161c', mode: 'dark' }, page: { seed: '#1a1d24', mode: 'dark' }, accent: '#7aa2f7' }
];

// ---------------------------------------------------------------------------
// Colour helpers

const HEX = /^#[0-9a-fA-F]{6}$/;

export function isHex(value: unknown): value is string {
  return typeof value === 'string' && HEX.test(value);
}

function channels(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1, 7), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

function luminance(hex: string): number {
  const [r, g, b] = channels(hex).map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** The WCAG 2 contrast ratio of two "#rrggbb" colours. */
export function contrast(a: string, b: string): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

export function isDark(c: string): boolean {
  return contrast('#ffffff', c) >= contrast('#000000', c);
}

const clampTone = (t: number) => Math.min(100, Math.max(0, Math.round(t)));

export function hct(c: string): Hct {
  return Hct.fromInt(argbFromHex(c));
}

export function toneOf(c: string): number {
  return hct(c).tone;
}

export function palette(hue: number, chroma: number): TonalPalette {
  return TonalPalette.fromHueAndChroma(hue, chroma);
}

export function paletteOf(c: string, chroma?: number): TonalPalette {
  const h = hct(c);
  return palette(h.hue, chroma ?? h.chroma);
}

export function tone(p: TonalPalette, t: number): string {
  return hexFromArgb(p.tone(clampTone(t))).toLowerCase();
}

/** The tone from `start` that reaches `target` against bg, stepping away from bg by 2. */
export function fitTone(p: TonalPalette, bg: string, target: number, start: number): string {
  const dark = isDark(bg);
  const first = clampTone(start);
  const at = tone(p, first);
  if (contrast(at, bg) >= target) return at;
  for (let t = dark ? first + 2 : first - 2; dark ? t <= 100 : t >= 0; t += dark ? 2 : -2) {
    const c = tone(p, t);
    if (contrast(c, bg) >= target) return c;
  }
  return dark ? '#ffffff' : '#000000';
}

export function ensureContrast(c: string, bg: string, target: number): string {
  if (contrast(c, bg) >= target) return c;
  return fitTone(paletteOf(c), bg, target, Math.round(toneOf(c)));
}

export function shiftTone(c: string, d: number): string {
  return tone(paletteOf(c), toneOf(c) + d);
}

export function awayFrom(c: string, d: number): string {
  return shiftTone(c, isDark(c) ? d : -d);
}

export function rgbTriple(c: string): string {
  return channels(c).join(', ');
}

export function rgba(c: string, a: number): string {
  return `rgba(${rgbTriple(c)}, ${a})`;
}

// ---------------------------------------------------------------------------
// Normalising and building

const validMode = (m: unknown): m is ThemeMode => m === 'light' || m === 'dark';

/** Fills missing or invalid values of a stored theme with their defaults. */
export function normalizeCustomTheme(theme: Partial<CustomTheme> | null | undefined): NormalizedTheme {
  const t = theme ?? {};
  const seed = isHex(t.seed) ? t.seed : '#6750a4';
  const mode: ThemeMode = t.mode === 'light' ? 'light' : 'dark';
  const surface = (s: { seed?: unknown; mode?: unknown } | undefined) => ({
    seed: isHex(s?.seed) ? s!.seed : seed,
    mode: validMode(s?.mode) ? s!.mode : mode
  });
  let accent: string;
  if (isHex(t.accent)) accent = t.accent;
  else {
    const h = hct(seed);
    accent = tone(palette(h.hue, Math.max(h.chroma, 24)), mode === 'dark' ? 80 : 40);
  }
  const overrides: Record<string, string> = {};
  for (const slot of OVERRIDE_SLOTS) {
    const value = t.overrides?.[slot.id];
    if (isHex(value)) overrides[slot.id] = value;
  }
  return {
    seed,
    mode,
    chrome: surface(t.chrome),
    page: surface(t.page),
    chromeExplicit: isHex(t.chrome?.seed),
    pageExplicit: isHex(t.page?.seed),
    accent,
    overrides
  };
}

interface Surface {
  S: string[];
  neu: TonalPalette;
  nv: TonalPalette;
  dark: boolean;
  oN: number;
  oNv: number;
  OL: number;
  OLv: number;
}

function surface(seed: string, mode: ThemeMode, explicit: boolean): Surface {
  const h = hct(seed);
  const dark = mode === 'dark';
  const S = palette(h.hue, explicit ? Math.min(h.chroma, 36) : 6);
  const base = explicit ? h.tone : dark ? 10 : 96;
  const offsets = dark ? [-6, 0, 2, 7, 12] : [4, 0, -2, -4, -6];
  const steps = offsets.map((o) => tone(S, base + o));
  if (explicit) steps[1] = seed.toLowerCase();
  return {
    S: steps,
    neu: palette(h.hue, 6),
    nv: palette(h.hue, 8),
    dark,
    oN: dark ? 90 : 10,
    oNv: dark ? 80 : 30,
    OL: dark ? 60 : 50,
    OLv: dark ? 30 : 80
  };
}

/** The theme variables of a custom theme, overrides applied. */
export function buildCustomThemeVars(theme: Partial<CustomTheme> | null | undefined): ThemeVars {
  const n = normalizeCustomTheme(theme);
  const ch = surface(n.chrome.seed, n.chrome.mode, n.chromeExplicit);
  const pg = surface(n.page.seed, n.page.mode, n.pageExplicit);
  const dark = ch.dark;
  const pageDark = pg.dark;

  const A0 = hct(n.accent);
  const s = Math.max(A0.chroma, 24);
  const I = palette((A0.hue + 120) % 360, Math.max(s * 0.75, 18));
  const D = palette(25, 84);
  const U = palette(145, 40);

  const g = ch.S[2];
  const m = ch.S[1];
  const y = ch.S[3];
  const w = ch.S[0];
  const k = n.pageExplicit ? pg.S[1] : pageDark ? pg.S[2] : pg.S[0];
  const C = dark ? ch.S[3] : ch.S[0];

  const E = ensureContrast(n.accent, y, 3);
  const V = paletteOf(E, s);
  const accentText =
    contrast(tone(V, 96), E) > contrast(tone(V, 8), E) ? fitTone(V, E, 4.5, 96) : fitTone(V, E, 4.5, 8);

  const shadow = (a: number) => rgba(tone(ch.neu, 0), a);
  const faintLine = tone(ch.nv, ch.OLv);
  const cardShadow = dark ? `0 0 0 1px ${faintLine}` : `0 2px 8px ${shadow(0.08)}, 0 1px 3px ${shadow(0.05)}`;
  const textPrimary = fitTone(ch.neu, m, 7, ch.oN);
  const codeBg = awayFrom(k, 5);

  const v: ThemeVars = {
    '--bg-app': g,
    '--bg-panel': m,
    '--bg-chrome': y,
    '--bg-chrome-hover': ch.S[4],
    '--bg-raised': w,
    '--bg-input': ch.S[1],
    '--bg-selection': rgba(ensureContrast(E, k, 1.6), 0.28),
    '--bg-raised-rgb': rgbTriple(w),
    '--bg-panel-rgb': rgbTriple(m),
    '--accent-rgb': rgbTriple(E),
    '--danger-rgb': rgbTriple(tone(D, dark ? 80 : 40)),
    '--text-primary-rgb': rgbTriple(textPrimary),
    '--info-rgb': rgbTriple(tone(I, dark ? 80 : 40)),
    '--border-subtle': faintLine,
    '--border-default': fitTone(ch.nv, g, 1.4, dark ? 35 : 75),
    '--border-strong': fitTone(ch.nv, g, 3, ch.OL),
    '--border-focus': E,
    '--text-primary': textPrimary,
    '--text-secondary': fitTone(ch.nv, m, 4.5, ch.oNv),
    '--text-muted': fitTone(ch.nv, m, 4.5, ch.OL),
    '--text-faint': fitTone(ch.nv, m, 3, dark ? 50 : 58),
    '--text-disabled': faintLine,
    '--accent': E,
    '--accent-hover': tone(V, toneOf(E) + (dark ? 8 : -8)),
    '--accent-dim': tone(V, dark ? 30 : 90),
    '--accent-text': accentText,
    '--accent-glow': rgba(E, 0.18),
    '--danger': fitTone(D, m, 4.5, dark ? 80 : 40),
    '--danger-bg': tone(D, dark ? 30 : 90),
    '--success': fitTone(U, m, 4.5, dark ? 80 : 40),
    '--success-bg': tone(U, dark ? 30 : 90),
    '--info': fitTone(I, m, 4.5, dark ? 80 : 40),
    '--info-bg': tone(I, dark ? 30 : 90),
    '--binder-bg': m,
    '--binder-hover': awayFrom(m, 6),
    '--binder-active': tone(V, dark ? 30 : 88),
    '--binder-sys-bg': dark ? ch.S[0] : ch.S[3],
    '--binder-sys-border': faintLine,
    '--chrome-bg': y,
    '--chrome-border': faintLine,
    '--chrome-text': fitTone(ch.neu, y, 7, ch.oN),
    '--chrome-btn-hover': ch.S[4],
    '--editor-bg': k,
    '--editor-text': fitTone(pg.neu, k, 7, pg.oN),
    '--editor-caret': ensureContrast(E, k, 3),
    '--editor-placeholder': fitTone(pg.nv, k, 4.5, pg.OL),
    '--editor-heading': ensureContrast(E, k, 4.5),
    '--editor-h2': fitTone(pg.neu, k, 7, pg.oN),
    '--editor-border': tone(pg.nv, pg.OLv),
    '--editor-code-bg': codeBg,
    '--editor-code-text': fitTone(I, codeBg, 4.5, pageDark ? 80 : 40),
    '--editor-quote-bar': ensureContrast(tone(I, pageDark ? 80 : 40), k, 3),
    '--editor-quote-text': fitTone(pg.nv, k, 4.5, pg.oNv),
    '--toolbar-bg': y,
    '--toolbar-border': faintLine,
    '--toolbar-btn-on': tone(V, dark ? 30 : 88),
    '--card-bg': C,
    '--card-text': fitTone(ch.neu, C, 7, ch.oN),
    '--card-synopsis': fitTone(ch.nv, C, 4.5, ch.oNv),
    '--card-border': faintLine,
    '--card-shadow': cardShadow,
    '--scroll-thumb': faintLine,
    '--scroll-track': 'transparent',
    '--inspector-bg': m,
    '--handle-bg': tone(ch.nv, ch.OL),
    '--handle-hover': E,
    '--shadow-sm': dark ? `0 1px 3px ${shadow(0.5)}` : `0 1px 3px ${shadow(0.08)}, 0 1px 2px ${shadow(0.05)}`,
    '--shadow-md': dark
      ? `0 4px 16px ${shadow(0.65)}, 0 2px 4px ${shadow(0.45)}`
      : `0 4px 14px ${shadow(0.1)}, 0 2px 4px ${shadow(0.07)}`,
    '--shadow-card': cardShadow,
    '--app-bg-image': 'none'
  };
  applyOverrides(v, n.overrides, dark);
  return v;
}

const sign = (bg: string) => (isDark(bg) ? -1 : 1);

const OVERRIDE_RULES: Record<string, (v: ThemeVars, value: string, dark: boolean) => void> = {
  appBg(v, value) {
    v['--bg-app'] = value;
  },
  sidebarBg(v, value) {
    v['--bg-panel'] = v['--binder-bg'] = v['--inspector-bg'] = value;
    const d = isDark(value);
    v['--bg-input'] = shiftTone(value, d ? -3 : 3);
    v['--bg-panel-rgb'] = rgbTriple(value);
    v['--binder-hover'] = awayFrom(value, 6);
    v['--binder-sys-bg'] = shiftTone(value, d ? -4 : 4);
    v['--text-primary'] = ensureContrast(v['--text-primary'], value, 7);
    v['--text-secondary'] = ensureContrast(v['--text-secondary'], value, 4.5);
    v['--text-muted'] = ensureContrast(v['--text-muted'], value, 4.5);
    v['--text-faint'] = ensureContrast(v['--text-faint'], value, 3);
    v['--text-primary-rgb'] = rgbTriple(v['--text-primary']);
  },
  chromeBg(v, value) {
    v['--bg-chrome'] = v['--chrome-bg'] = v['--toolbar-bg'] = value;
    v['--bg-chrome-hover'] = v['--chrome-btn-hover'] = awayFrom(value, 6);
    const text = v['--chrome-text'];
    v['--chrome-text'] = fitTone(paletteOf(text, 6), value, 7, toneOf(text));
  },
  raisedBg(v, value) {
    v['--bg-raised'] = value;
    v['--bg-raised-rgb'] = rgbTriple(value);
  },
  uiText(v, value) {
    const panel = v['--bg-panel'];
    const sg = sign(panel);
    v['--text-primary'] = ensureContrast(value, panel, 4.5);
    v['--text-primary-rgb'] = rgbTriple(v['--text-primary']);
    v['--chrome-text'] = ensureContrast(value, v['--chrome-bg'], 4.5);
    const P = paletteOf(value);
    const t = toneOf(value);
    v['--text-secondary'] = fitTone(P, panel, 4.5, t + sg * 8);
    v['--text-muted'] = fitTone(P, panel, 4.5, t + sg * 16);
    v['--text-faint'] = fitTone(P, panel, 3, t + sg * 26);
    v['--text-disabled'] = tone(P, t + sg * 38);
  },
  editorBg(v, value) {
    v['--editor-bg'] = value;
    v['--editor-code-bg'] = awayFrom(value, 5);
    const targets: Array<[string, number]> = [
      ['--editor-text', 7],
      ['--editor-h2', 7],
      ['--editor-heading', 4.5],
      ['--editor-placeholder', 4.5],
      ['--editor-quote-text', 4.5],
      ['--editor-code-text', 4.5],
      ['--editor-caret', 3],
      ['--editor-quote-bar', 3]
    ];
    for (const [name, target] of targets) v[name] = ensureContrast(v[name], value, target);
  },
  editorText(v, value) {
    const page = v['--editor-bg'];
    const sg = sign(page);
    v['--editor-text'] = v['--editor-h2'] = ensureContrast(value, page, 4.5);
    const P = paletteOf(value);
    const t = toneOf(value);
    v['--editor-placeholder'] = fitTone(P, page, 4.5, t + sg * 22);
    v['--editor-quote-text'] = fitTone(P, page, 4.5, t + sg * 12);
  },
  editorHeading(v, value) {
    v['--editor-heading'] = ensureContrast(value, v['--editor-bg'], 4.5);
  },
  caret(v, value) {
    v['--editor-caret'] = ensureContrast(value, v['--editor-bg'], 3);
  },
  selection(v, value) {
    v['--bg-selection'] = rgba(value, 0.28);
  },
  accent(v, value, dark) {
    const a = ensureContrast(value, v['--chrome-bg'], 3);
    const W = paletteOf(a);
    v['--accent'] = a;
    v['--accent-rgb'] = rgbTriple(a);
    v['--accent-hover'] = tone(W, toneOf(a) + (dark ? 8 : -8));
    v['--accent-dim'] = tone(W, dark ? 30 : 90);
    const start = contrast(tone(W, 100), a) >= contrast(tone(W, 0), a) ? 100 : 0;
    v['--accent-text'] = fitTone(W, a, 4.5, start);
    v['--accent-glow'] = rgba(a, 0.18);
    v['--border-focus'] = v['--handle-hover'] = a;
    v['--binder-active'] = v['--toolbar-btn-on'] = tone(W, dark ? 30 : 88);
  },
  border(v, value) {
    const sg = sign(v['--bg-app']);
    const W = paletteOf(value);
    const t = toneOf(value);
    v['--border-default'] = value;
    v['--border-subtle'] = tone(W, t + sg * 12);
    v['--border-strong'] = tone(W, t - sg * 12);
    for (const name of ['--chrome-border', '--editor-border', '--toolbar-border', '--card-border', '--binder-sys-border'])
      v[name] = value;
  },
  scrollThumb(v, value) {
    v['--scroll-thumb'] = v['--handle-bg'] = value;
  },
  cardBg(v, value) {
    const d = isDark(value);
    v['--card-bg'] = value;
    v['--card-text'] = fitTone(paletteOf(value, 6), value, 7, d ? 90 : 10);
    v['--card-synopsis'] = fitTone(paletteOf(value, 8), value, 4.5, d ? 80 : 30);
    v['--card-border'] = awayFrom(value, 14);
  },
  success: statusRule('--success', false),
  danger: statusRule('--danger', true),
  info: statusRule('--info', true)
};

function statusRule(name: string, withRgb: boolean) {
  return (v: ThemeVars, value: string) => {
    const panel = v['--bg-panel'];
    const c = ensureContrast(value, panel, 4.5);
    v[name] = c;
    v[`${name}-bg`] = tone(paletteOf(value), isDark(panel) ? 30 : 90);
    if (withRgb) v[`${name}-rgb`] = rgbTriple(c);
  };
}

function applyOverrides(v: ThemeVars, overrides: Record<string, string>, dark: boolean): void {
  for (const slot of OVERRIDE_SLOTS) {
    const value = overrides[slot.id];
    if (value) OVERRIDE_RULES[slot.id](v, value.toLowerCase(), dark);
  }
}

// ---------------------------------------------------------------------------
// Legibility

export type ContrastLevel = 'good' | 'ok' | 'poor';

export interface ContrastPair {
  label: string;
  fg: string;
  bg: string;
  target: number;
  ratio: number;
  level: ContrastLevel;
}

const PAIRS: ReadonlyArray<[string, string, string, number]> = [
  ['Body text', '--editor-text', '--editor-bg', 7],
  ['Headings', '--editor-heading', '--editor-bg', 4.5],
  ['Interface text', '--text-primary', '--bg-panel', 7],
  ['Toolbar text', '--chrome-text', '--chrome-bg', 7],
  ['Muted text', '--text-muted', '--bg-panel', 4.5],
  ['Placeholder', '--editor-placeholder', '--editor-bg', 4.5],
  ['Index cards', '--card-text', '--card-bg', 7],
  ['Accent', '--accent', '--chrome-bg', 3],
  ['Cursor', '--editor-caret', '--editor-bg', 3]
];

/** Every text pairing of a theme with its contrast ratio and level. */
export function contrastReport(vars: ThemeVars): ContrastPair[] {
  return PAIRS.map(([label, fgName, bgName, target]) => {
    const fg = vars[fgName];
    const bg = vars[bgName];
    const ratio = isHex(fg) && isHex(bg) ? contrast(fg, bg) : 1;
    const floor = target > 3 ? 4.5 : 3;
    const level: ContrastLevel = ratio >= target ? 'good' : ratio >= floor ? 'ok' : 'poor';
    return { label, fg: fgName, bg: bgName, target, ratio, level };
  });
}
