// The settings dialog's lists, number rules and theme-list edits, apart
// from the screen so they can be tested alone.

import type { CustomTheme } from '../themes/customTheme';

export interface Option<T = string> {
  value: T;
  label: string;
  note?: string;
}

export const SETTINGS_TABS: ReadonlyArray<{ id: string; label: string }> = [
  { id: 'appearance', label: 'Appearance' },
  { id: 'editor', label: 'Editor' },
  { id: 'backup', label: 'Backup' },
  { id: 'account', label: 'Account' },
  { id: 'whatsnew', label: "What's New" },
  { id: 'report', label: 'Report' }
];

export const ZOOM_OPTIONS: Option<number>[] = [
  { value: 0.75, label: '75%' },
  { value: 0.875, label: '88%' },
  { value: 1, label: '100%' },
  { value: 1.125, label: '113%' },
  { value: 1.25, label: '125%' },
  { value: 1.5, label: '150%' }
];

export const DENSITY_OPTIONS: Option[] = [
  { value: 'comfortable', label: 'Comfortable' },
  { value: 'compact', label: 'Compact' }
];

export const WIDTH_OPTIONS: Option[] = [
  { value: 'S', label: 'Narrow', note: '520 px' },
  { value: 'N', label: 'Normal', note: '720 px' },
  { value: 'W', label: 'Wide', note: '900 px' },
  { value: 'F', label: 'Full', note: 'No limit' }
];

export const LINE_HEIGHT_OPTIONS: Option<number>[] = [
  { value: 1.4, label: 'Tight', note: '1.4×' },
  { value: 1.6, label: 'Compact', note: '1.6×' },
  { value: 1.85, label: 'Normal', note: '1.85×' },
  { value: 2.1, label: 'Relaxed', note: '2.1×' },
  { value: 2.5, label: 'Double', note: '2.5×' }
];

export const ALIGN_OPTIONS: Option[] = [
  { value: 'left', label: 'Left' },
  { value: 'center', label: 'Center' },
  { value: 'right', label: 'Right' },
  { value: 'justify', label: 'Justified' }
];

export const FOCUS_WIDTH_OPTIONS: Option<number>[] = [
  { value: 45, label: '45%', note: 'Narrow' },
  { value: 60, label: '60%', note: 'Normal' },
  { value: 75, label: '75%', note: 'Wide' },
  { value: 90, label: '90%', note: 'X-Wide' },
  { value: 100, label: '100%', note: 'Full' }
];

export const FOCUS_EXIT_OPTIONS: Option[] = [
  { value: 'both', label: 'Esc or the × button' },
  { value: 'button', label: 'The × button only' },
  { value: 'escape', label: 'Esc only (hide the ×)' }
];

export const FOCUS_DIMMING_OPTIONS: Option[] = [
  { value: 'off', label: 'Off' },
  { value: 'paragraph', label: 'Current paragraph' },
  { value: 'sentence', label: 'Current sentence' }
];

/** "Normal (720 px)" for an option with a description. */
export function optionLabel(o: Option<unknown>): string {
  return o.note ? `${o.label} (${o.note})` : o.label;
}

export const SIZE_MARKS: ReadonlyArray<{ label: string; px: number }> = [
  { label: 'S', px: 14 },
  { label: 'N', px: 17 },
  { label: 'L', px: 21 },
  { label: 'XL', px: 26 },
  { label: 'XXL', px: 32 }
];

/** Where a size mark sits under the 12..32 slider, matching the thumb's centre. */
export function markPosition(px: number): string {
  const p = ((px - 12) / 20) * 100;
  return `calc(${p.toFixed(2)}% + ${(8 - (16 * p) / 100).toFixed(2)}px)`;
}

/** A number box value rounded and held within its range; empty or 0 gives the default. */
export function clampSetting(value: unknown, min: number, max: number, fallback: number): number {
  const n = typeof value === 'number' ? value : Number(String(value ?? '').trim());
  if (!Number.isFinite(n) || n === 0 || String(value ?? '').trim() === '') return fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

export const clampBackupCount = (v: unknown) => clampSetting(v, 3, 100, 20);
export const clampWordThreshold = (v: unknown) => clampSetting(v, 100, 5000, 500);

export const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'gif', 'avif', 'heic', 'heif'];

export const UNREADABLE_BACKGROUND =
  "This image can't be read any more — it was set from a file outside Parvel that has since moved or become unavailable. Choose it again and Parvel will keep its own copy.";

export const APP_FONT_SAMPLE =
  'The quick brown fox jumps over the lazy dog, its paws barely touching the frost-dusted grass beneath the pale morning sky. ' +
  'Somewhere beyond the hedgerow a kettle began to sing, and the whole house stirred toward breakfast — slippers on stone, ' +
  'a drawer pulled open, the radio murmuring the weather. 0123456789 “Quotes”, ‘apostrophes’ and ellipses…';

export const SAME_AS_APP_FONT = '__app__';

// ---------------------------------------------------------------------------
// The custom theme list

/** The first free name: the name itself, else with " (2)", " (3)" … after it. */
export function freeThemeName(name: string, taken: readonly CustomTheme[]): string {
  const names = new Set(taken.map((t) => t.name));
  if (!names.has(name)) return name;
  for (let n = 2; ; n++) {
    const candidate = `${name} (${n})`;
    if (!names.has(candidate)) return candidate;
  }
}

/** Replaces the theme with the same id, or appends it. */
export function upsertTheme(themes: readonly CustomTheme[], theme: CustomTheme): CustomTheme[] {
  const at = themes.findIndex((t) => t.id === theme.id);
  if (at < 0) return [...themes, theme];
  return themes.map((t, i) => (i === at ? theme : t));
}

/** Removes a theme; the current theme falls back to "manuscript-dark" when it was the one removed. */
export function removeTheme(
  themes: readonly CustomTheme[],
  id: string,
  current: string
): { themes: CustomTheme[]; theme: string } {
  return {
    themes: themes.filter((t) => t.id !== id),
    theme: current === `custom:${id}` ? 'manuscript-dark' : current
  };
}

export function newId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (ch) => {
    const r = (Math.random() * 16) | 0;
    return (ch === 'x' ? r : (r & 0x3) | 0x8).toString(16);
  });
}
