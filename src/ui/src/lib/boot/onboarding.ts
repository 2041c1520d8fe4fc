// The first-run setup's tables and the rules behind its choices; the dialog
// (views/Onboarding.svelte) writes every choice into the settings store.

import type { Config } from '../stores/settings.svelte';
import { editorFontPx } from '../stores/settings.svelte';
import { activeSpellLocales, spellLocaleOptions } from '../spell/locales';

export const STEPS = ['Welcome', 'Look', 'Writing', 'Interface', 'Spelling', 'Backups', 'Your book'] as const;

/** Swatches of the built-in looks: side panel, page and accent. */
export const THEME_SWATCHES = [
  { id: 'manuscript-dark', panel: '#231f17', page: '#18140e', accent: '#d4896a' },
  { id: 'manuscript-light', panel: '#e8d4b8', page: '#f2e3cf', accent: '#8a3418' },
  { id: 'ink-quill', panel: '#efecea', page: '#ffffff', accent: '#051125' },
  { id: 'midnight', panel: '#0f1d2d', page: '#05111e', accent: '#cbc7b5' },
  { id: 'library', panel: '#f5ecd2', page: '#fff9ed', accent: '#775a19' },
  { id: 'sanctuary', panel: '#201c15', page: '#14100b', accent: '#e9c349' },
  { id: 'studio', panel: '#151616', page: '#ffffff', accent: '#e8a0b4' },
  { id: 'atelier', panel: '#1d3025', page: '#f8f0de', accent: '#c8a45a' },
  { id: 'slate', panel: '#17202c', page: '#fcf9f4', accent: '#e0a458' }
] as const;

export const FONT_GROUPS = [
  { label: 'Book type', fonts: ['Crimson Pro', 'EB Garamond', 'Lora', 'Libre Baskerville', 'Source Serif 4', 'Spectral'] },
  { label: 'Clean', fonts: ['Inter', 'Work Sans'] },
  { label: 'Easier on the eyes', fonts: ['Atkinson Hyperlegible', 'OpenDyslexic'] },
  { label: 'Typewriter', fonts: ['JetBrains Mono'] }
] as const;

export const LINE_SPACINGS = [
  { label: 'Tight', value: 1.4 },
  { label: 'Compact', value: 1.6 },
  { label: 'Normal', value: 1.85 },
  { label: 'Relaxed', value: 2.1 },
  { label: 'Double', value: 2.5 }
] as const;

export const PAGE_WIDTHS = [
  { label: 'Narrow', value: 'S', percent: 62 },
  { label: 'Normal', value: 'N', percent: 80 },
  { label: 'Wide', value: 'W', percent: 94 },
  { label: 'Full', value: 'F', percent: 100 }
] as const;

export const APP_SIZES = [
  { label: 'Small', value: 0.875 },
  { label: 'Normal', value: 1 },
  { label: 'Large', value: 1.125 },
  { label: 'Larger', value: 1.25 },
  { label: 'Largest', value: 1.5 }
] as const;

export const DENSITIES = [
  { label: 'Roomy', value: 'comfortable' },
  { label: 'Compact', value: 'compact' }
] as const;

export const BACKUP_THRESHOLDS = [250, 500, 1000] as const;
export const BACKUP_COUNTS = [10, 20, 50] as const;

/** The spell-check languages offered: the locales with a shipped dictionary. */
export const SPELLCHECK_LANGUAGES = spellLocaleOptions.map((o) => ({ locale: o.value, label: o.label }));

export const FALLBACK_MENU_FONT = 'Crimson Pro';

const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The writing font chip that shows as chosen. */
export function currentWritingFont(config: Config): string {
  return text(config.writing_font) || text(config.editor_font);
}

/** The text size in px that the slider shows. */
export function textSizePx(config: Config): number {
  return editorFontPx(config.editor_font_scale);
}

/** Stores a text size: rounded, kept between 12 and 32, as text. */
export function setTextSize(config: Config, px: number): void {
  const n = Number.isFinite(px) ? Math.round(px) : 17;
  config.editor_font_scale = String(Math.min(32, Math.max(12, n)));
}

/** Whether menus use the writing font. */
export function menusUseWritingFont(config: Config): boolean {
  const writing = text(config.writing_font);
  return writing !== '' && writing === text(config.editor_font);
}

/** Picks a writing font; the menus follow while they use the writing font. */
export function chooseWritingFont(config: Config, font: string): void {
  const follow = menusUseWritingFont(config);
  config.writing_font = font;
  if (follow) config.editor_font = font;
}

/**
 * Turns the menu-font switch on or off. On: remembers the menu font and
 * gives the menus the writing font. Off: gives back the remembered font (or
 * the default menu font when that was the writing font). Answers what to
 * remember next.
 */
export function setMenusUseWritingFont(config: Config, on: boolean, remembered: string | null): string | null {
  const writing = currentWritingFont(config);
  if (on) {
    const keep = text(config.editor_font);
    config.writing_font = writing;
    config.editor_font = writing;
    return keep;
  }
  const back = remembered && remembered !== writing ? remembered : FALLBACK_MENU_FONT;
  config.editor_font = back;
  return null;
}

/** The first active spell-check locale. */
export function firstSpellLocale(config: Config): string {
  return activeSpellLocales(config)[0];
}

export function lastFolderName(path: string): string {
  return path.split(/[\\/]/).filter((s) => s !== '').pop() ?? '';
}

function parentFolderName(path: string): string {
  const parts = path.split(/[\\/]/).filter((s) => s !== '');
  return parts.length >= 2 ? parts[parts.length - 2] : '';
}

/** The text of the backup box: the chosen folder, or where backups go by default. */
export function backupBoxText(backupDir: unknown, effectiveDir: string): string {
  if (typeof backupDir === 'string' && backupDir.trim() !== '') return lastFolderName(backupDir);
  return `${parentFolderName(effectiveDir) || 'Downloads'}, a Backups folder for each book`;
}

/** The page width of the preview in percent. */
export function previewWidthPercent(width: unknown): number {
  return PAGE_WIDTHS.find((w) => w.value === width)?.percent ?? 80;
}

export type BookChoice = 'import' | 'new' | null;

export function finishLabel(choice: BookChoice, file: string, busy: boolean): string {
  if (busy) return 'Working…';
  if (choice === 'new') return 'Create my book';
  if (choice === 'import' && file !== '') return 'Bring it in';
  return 'Choose my file…';
}
