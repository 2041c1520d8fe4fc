// The open project's book style as the interface edits it, with its
// delayed save, and the list of fonts (loaded once per page).

import { assetUrl, invoke } from '../client/transport';
import { noteWriteFailed } from './refusal.svelte';
import { defaultStyleConfig, type StyleRecord } from './bookStyle';
import { saveGlobalConfig, settings } from './settings.svelte';
import { cssStringText } from '../editor/cssValues';

export * from './bookStyle';

export interface AvailableFont {
  id: string;
  display: string;
  css_stack: string;
  asset_url?: string | null;
  variants?: unknown;
}

export interface CustomFontFamily {
  stem: string;
  display: string;
  variants: string[];
}

const PRESET_COLOUR_KEY = 'parvel.presets.colour';

function readPresetColour(): boolean {
  try {
    return localStorage.getItem(PRESET_COLOUR_KEY) === '1';
  } catch {
    return false;
  }
}

export const styleState = $state({
  config: defaultStyleConfig() as StyleRecord,
  fonts: [] as AvailableFont[],
  fontsLoaded: false,
  customFonts: [] as CustomFontFamily[],
  loaded: false,
  saving: false,
  loadFailed: false,
  uiMode: 'simple' as 'simple' | 'advanced',
  openAt: null as { category: string; page: string } | null,
  proofDismissed: false,
  bookFilter: 'all',
  expandedPages: [] as string[],
  customPresets: [] as StyleRecord[],
  customPresetsLoaded: false,
  activeCustomPresetId: null as string | null,
  presetColour: readPresetColour()
});

const SAVE_DELAY_MS = 400;
let saveTimer: ReturnType<typeof setTimeout> | null = null;
let baseline: string | null = null;
// The style as the book holds it (read, or last stored).
let stored: string | null = null;
let pendingRenames: Array<() => Promise<void>> = [];

let pendingLoad: Promise<void> | null = null;

/** The style load under way, if any (a screen that needs the style waits for it instead of reading twice). */
export function pendingStyleLoad(): Promise<void> | null {
  return pendingLoad;
}

/** Reads the project's book style; a failure marks it unreadable so it is never overwritten. */
export async function loadProjectStyle(): Promise<void> {
  const run = readProjectStyle();
  pendingLoad = run;
  try {
    await run;
  } finally {
    if (pendingLoad === run) pendingLoad = null;
  }
}

async function readProjectStyle(): Promise<void> {
  cancelTimer();
  baseline = null;
  try {
    const config = await invoke<StyleRecord>('get_project_style');
    styleState.config = config ?? defaultStyleConfig();
    stored = config ? JSON.stringify(config) : null;
    styleState.loadFailed = false;
  } catch (err) {
    console.error('loadProjectStyle:', err);
    styleState.config = defaultStyleConfig();
    styleState.loadFailed = true;
  }
  styleState.loaded = true;
}

export async function saveProjectStyle(): Promise<void> {
  if (styleState.loadFailed) {
    console.warn('saveProjectStyle: refusing to overwrite styling this build could not read');
    return;
  }
  if (!styleState.loaded) return;
  const config = $state.snapshot(styleState.config);
  const text = JSON.stringify(config);
  styleState.saving = true;
  try {
    await invoke('save_project_style', { config });
    stored = text;
  } catch (err) {
    console.error('saveProjectStyle:', err);
    // A change refused by the book as a whole is held, with the bar, until
    // it is stored (the style as the book holds it is nothing to keep).
    if (text !== stored) noteWriteFailed({ method: 'saveProjectStyle', command: 'save_project_style', args: { config } }, err);
  } finally {
    styleState.saving = false;
  }
}

function cancelTimer(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
}

export function scheduleProjectStyleSave(): void {
  cancelTimer();
  saveTimer = setTimeout(() => {
    saveTimer = null;
    void saveProjectStyle();
  }, SAVE_DELAY_MS);
}

/** Registers a pending preset rename that a flush must finish first. */
export function addPendingPresetRename(run: () => Promise<void>): void {
  pendingRenames.push(run);
}

/** Saves a scheduled book-style change now. */
export async function flushProjectStyleSave(): Promise<void> {
  cancelTimer();
  const renames = pendingRenames;
  pendingRenames = [];
  for (const run of renames) await run();
  await saveProjectStyle();
}

/** Forgets the loaded style (the project was closed). */
export function clearProjectStyle(): void {
  cancelTimer();
  baseline = null;
  stored = null;
  styleState.config = defaultStyleConfig();
  styleState.loaded = false;
  styleState.loadFailed = false;
}

/**
 * Saves every change of the style 400 ms after the last one. Loading a
 * style sets a new baseline and is never written back. Call inside a
 * component (it creates an effect).
 */
export function watchProjectStyle(): void {
  $effect(() => {
    const text = JSON.stringify(styleState.config);
    if (!styleState.loaded || styleState.loadFailed) return;
    if (baseline === null) {
      baseline = text;
      return;
    }
    if (text !== baseline) {
      baseline = text;
      scheduleProjectStyleSave();
    }
  });
}

// ---------------------------------------------------------------------------
// Fonts

export const FALLBACK_FONT_STACK = "Georgia, 'Times New Roman', Arial, serif";
export const INTERFACE_FONT_FALLBACK = "'Crimson Pro', Georgia, serif";
const CUSTOM_PREFIX = 'custom:';
const VARIANT_ORDER = ['regular', 'bold', 'italic', 'bold-italic'];

/** Lists the available fonts, until that has worked once. */
export async function loadFonts(): Promise<void> {
  if (styleState.fontsLoaded) return;
  try {
    const fonts = await invoke<AvailableFont[]>('get_available_fonts');
    styleState.fonts = Array.isArray(fonts) ? fonts : [];
    styleState.fontsLoaded = true;
  } catch (err) {
    console.error('loadFonts:', err);
  }
}

/** Lists the uploaded font families (again after every upload or deletion). */
export async function loadCustomFonts(): Promise<void> {
  try {
    const fonts = await invoke<CustomFontFamily[]>('get_custom_fonts');
    styleState.customFonts = Array.isArray(fonts) ? fonts : [];
  } catch (err) {
    console.error('loadCustomFonts:', err);
  }
}

const facesAdded = new Set<string>();

function findFont(id: string): AvailableFont | undefined {
  return styleState.fonts.find((f) => f.id === id || f.display === id);
}

function findCustom(id: string): CustomFontFamily | undefined {
  const stem = id.slice(CUSTOM_PREFIX.length);
  return styleState.customFonts.find((f) => f.stem === stem);
}

const quoted = (name: string) => `'${cssStringText(name)}'`;

function appendFace(display: string, url: string): void {
  const style = document.createElement('style');
  style.dataset.fontFace = display;
  const src = url.replace(/["\\\n]/g, encodeURIComponent);
  style.textContent = `@font-face { font-family: ${quoted(display)}; src: url("${src}") format('truetype'); font-display: swap; }`;
  document.head.appendChild(style);
}

async function addCustomFace(family: CustomFontFamily): Promise<void> {
  try {
    const dir = await invoke<string>('get_custom_fonts_dir');
    const have = Array.isArray(family.variants) ? family.variants : [];
    const variant = VARIANT_ORDER.find((v) => have.includes(v)) ?? 'regular';
    appendFace(family.display, assetUrl(`${dir}/${family.stem}-${variant}.ttf`));
  } catch (err) {
    console.warn('[fonts] Could not inject preview font face for custom font:', family.stem, err);
  }
}

/** A CSS font-family value for a font id; adds the font's face to the page once. */
export function ensureFontFaceLoaded(id: string): string {
  if (id.startsWith(CUSTOM_PREFIX)) {
    const family = findCustom(id);
    if (!family) return FALLBACK_FONT_STACK;
    if (!facesAdded.has(id)) {
      facesAdded.add(id);
      void addCustomFace(family);
    }
    return `${quoted(family.display)}, ${FALLBACK_FONT_STACK}`;
  }
  const font = findFont(id);
  if (!font) return FALLBACK_FONT_STACK;
  if (!facesAdded.has(id)) {
    facesAdded.add(id);
    if (font.asset_url) appendFace(font.display, font.asset_url);
  }
  return font.css_stack;
}

/** Adds the face of a book style's body font to the page, so the editors draw in it. */
export function loadBodyFontFace(style: Record<string, unknown> | null | undefined): void {
  const id = style?.body_font;
  if (typeof id === 'string' && id && findFont(id)) ensureFontFaceLoaded(id);
}

export function isKnownFont(id: string): boolean {
  return id.startsWith(CUSTOM_PREFIX) ? findCustom(id) !== undefined : findFont(id) !== undefined;
}

let appliedInterfaceFont: string | null = null;
let appliedWritingFont: string | null = null;

/** Sets "--font-main" from the interface font setting. */
export function applyInterfaceFont(id: unknown, root: HTMLElement = document.documentElement): void {
  const name = typeof id === 'string' ? id : '';
  if (name === appliedInterfaceFont) return;
  if (!isKnownFont(name)) {
    root.style.setProperty('--font-main', INTERFACE_FONT_FALLBACK);
    return;
  }
  appliedInterfaceFont = name;
  root.style.setProperty('--font-main', ensureFontFaceLoaded(name));
}

/** Sets "--editor-font" from the writing font setting; empty follows the interface font. */
export function applyWritingFont(id: unknown, root: HTMLElement = document.documentElement): void {
  const name = typeof id === 'string' ? id : '';
  if (name === appliedWritingFont) return;
  if (name === '') {
    appliedWritingFont = name;
    root.style.removeProperty('--editor-font');
    return;
  }
  if (!isKnownFont(name)) {
    root.style.removeProperty('--editor-font');
    return;
  }
  appliedWritingFont = name;
  root.style.setProperty('--editor-font', ensureFontFaceLoaded(name));
}

/** Takes a deleted custom family out of the settings. */
export async function forgetCustomFont(stem: string): Promise<void> {
  const id = CUSTOM_PREFIX + stem;
  if (settings.writing_font === id) settings.writing_font = '';
  if (settings.editor_font === id) {
    settings.editor_font = 'Crimson Pro';
    try {
      await saveGlobalConfig();
    } catch (err) {
      console.error('forgetCustomFont:', err);
    }
  }
}

/** The font choices of the settings pickers: display name as value and label. */
export function fontOptions(): Array<{ value: string; label: string }> {
  return styleState.fonts.map((f) => ({ value: f.display, label: f.display }));
}

/** Forgets the fonts and added faces (tests). */
export function resetFonts(): void {
  styleState.fonts = [];
  styleState.fontsLoaded = false;
  styleState.customFonts = [];
  facesAdded.clear();
  appliedInterfaceFont = null;
  appliedWritingFont = null;
}
