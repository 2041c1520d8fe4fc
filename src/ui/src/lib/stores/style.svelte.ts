// The open project's book style as the interface edits it, with its
// delayed save, and the list of fonts (loaded once per page).

import { invoke } from '../client/transport';

export const styleState = $state({
  config: null as Record<string, unknown> | null,
  loaded: false,
  loadFailed: false,
  saving: false
});

export const fontState = $state({
  fonts: [] as unknown[],
  loaded: false
});

const SAVE_DELAY_MS = 400;
let saveTimer: ReturnType<typeof setTimeout> | null = null;
let baseline: string | null = null;
let pendingRenames: Array<() => Promise<void>> = [];

/** Reads the project's book style; a failure marks it unreadable so it is never overwritten. */
export async function loadProjectStyle(): Promise<void> {
  cancelTimer();
  baseline = null;
  try {
    const config = await invoke<Record<string, unknown>>('get_project_style');
    styleState.config = config ?? {};
    styleState.loadFailed = false;
  } catch (err) {
    console.error('loadProjectStyle:', err);
    styleState.loadFailed = true;
  }
  styleState.loaded = true;
}

export async function saveProjectStyle(): Promise<void> {
  if (styleState.loadFailed) {
    console.warn('saveProjectStyle: refusing to overwrite styling this build could not read');
    return;
  }
  if (!styleState.loaded || !styleState.config) return;
  styleState.saving = true;
  try {
    await invoke('save_project_style', { config: $state.snapshot(styleState.config) });
  } catch (err) {
    console.error('saveProjectStyle:', err);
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
  styleState.config = null;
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

/** Lists the available fonts once per page load. */
export async function loadFonts(): Promise<void> {
  if (fontState.loaded) return;
  try {
    const fonts = await invoke<unknown[]>('get_available_fonts');
    fontState.fonts = Array.isArray(fonts) ? fonts : [];
    fontState.loaded = true;
  } catch (err) {
    console.error('loadFonts:', err);
  }
}
