// The writer's saved ("custom") presets: named copies of the book style kept
// by the backend, with the delayed rename, the active preset and the
// ".parvelpreset" exchange files.

import { api } from '../../../client/api';
import { invoke } from '../../../client/transport';
import { showToast } from '../../../stores/app.svelte';
import type { StyleRecord } from '../../../stores/bookStyle';
import { addPendingPresetRename, styleState } from '../../../stores/style.svelte';
import { applyCustomPreset } from '../presetActions.svelte';

/** A preset the writer saved, as the backend keeps it. */
export interface SavedPreset {
  id: string;
  name: string;
  config: StyleRecord;
  created_at?: string;
}

export const RENAME_DELAY_MS = 500;
export const BASE_PRESET_NAME = 'New Preset';

const plain = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

function presets(): SavedPreset[] {
  return styleState.customPresets as SavedPreset[];
}

function findPreset(id: string): SavedPreset | undefined {
  return presets().find((p) => p.id === id);
}

/** "New Preset", or the first of "New Preset 2", "New Preset 3" … no saved preset uses. */
export function nextPresetName(taken: Iterable<string>): string {
  const used = new Set(taken);
  if (!used.has(BASE_PRESET_NAME)) return BASE_PRESET_NAME;
  for (let n = 2; ; n++) {
    const name = `${BASE_PRESET_NAME} ${n}`;
    if (!used.has(name)) return name;
  }
}

/** Fetches the saved presets once; a failure gives an empty list. */
export async function loadCustomPresets(): Promise<void> {
  if (styleState.customPresetsLoaded) return;
  let list: unknown;
  try {
    list = await invoke('get_style_presets');
  } catch (err) {
    console.warn('[presets] Could not load the saved presets:', err);
    list = [];
  }
  styleState.customPresets = Array.isArray(list) ? (list as StyleRecord[]) : [];
  styleState.customPresetsLoaded = true;
}

/** Saves the current style as a new preset under `name`; it becomes the active one. */
export async function saveAsNewPreset(name: string, config: StyleRecord = styleState.config): Promise<SavedPreset> {
  const preset = await invoke<SavedPreset>('create_style_preset', { name, config: plain(config) });
  styleState.customPresets.push(preset);
  styleState.activeCustomPresetId = preset.id;
  return preset;
}

/** The footer's "Save As Custom Preset": the next free "New Preset" name; false on failure (told in a toast). */
export async function saveCurrentAsCustomPreset(config: StyleRecord = styleState.config): Promise<boolean> {
  try {
    await saveAsNewPreset(nextPresetName(presets().map((p) => p.name)), config);
    return true;
  } catch (err) {
    console.error('[presets] Saving the preset failed:', err);
    showToast(`Could not save the preset: ${String(err)}`);
    return false;
  }
}

// ---------------------------------------------------------------------------
// Renaming: the name changes in the list at once and is sent 500 ms after
// the last keystroke for that preset; a flush sends it at once.

const renameTimers = new Map<string, ReturnType<typeof setTimeout>>();
/** The name the backend holds for each preset renamed in this session. */
const storedNames = new Map<string, string>();

async function sendRename(id: string): Promise<void> {
  const timer = renameTimers.get(id);
  if (timer === undefined) return;
  clearTimeout(timer);
  renameTimers.delete(id);
  const preset = findPreset(id);
  if (!preset) return;
  const name = preset.name;
  try {
    await invoke('update_style_preset', { id, name, config: plain(preset.config) });
    storedNames.set(id, name);
  } catch (err) {
    console.error('[presets] Renaming the preset failed:', err);
    // Give the list back the name the backend still holds, unless the writer typed on.
    const current = findPreset(id);
    if (current && current.name === name && !renameTimers.has(id) && storedNames.has(id)) {
      current.name = storedNames.get(id)!;
    }
  }
}

export function renameCustomPreset(id: string, name: string): void {
  const preset = findPreset(id);
  if (!preset) return;
  if (!storedNames.has(id)) storedNames.set(id, preset.name);
  preset.name = name;
  const earlier = renameTimers.get(id);
  if (earlier !== undefined) clearTimeout(earlier);
  else addPendingPresetRename(() => sendRename(id));
  renameTimers.set(
    id,
    setTimeout(() => void sendRename(id), RENAME_DELAY_MS)
  );
}

/** Sends every pending rename now. */
export async function flushPresetRenames(): Promise<void> {
  await Promise.all([...renameTimers.keys()].map((id) => sendRename(id)));
}

/** Whether a rename of the preset waits to be sent. */
export function renamePending(id: string): boolean {
  return renameTimers.has(id);
}

// ---------------------------------------------------------------------------

/** Stores the current style in the active preset; errors reach the caller. */
export async function updateActiveCustomPreset(current: StyleRecord = styleState.config): Promise<void> {
  const id = styleState.activeCustomPresetId;
  const preset = id ? findPreset(id) : undefined;
  if (!preset) return;
  const config = plain(current);
  await invoke('update_style_preset', { id: preset.id, name: preset.name, config });
  preset.config = config;
}

export async function deleteCustomPreset(id: string): Promise<void> {
  await invoke('delete_style_preset', { id });
  const timer = renameTimers.get(id);
  if (timer !== undefined) clearTimeout(timer);
  renameTimers.delete(id);
  storedNames.delete(id);
  styleState.customPresets = presets().filter((p) => p.id !== id);
  if (styleState.activeCustomPresetId === id) styleState.activeCustomPresetId = null;
}

/** Save dialog, then the export; cancelling does nothing. */
export function exportCustomPreset(preset: SavedPreset): Promise<boolean> {
  return api.exportStylePreset(preset.id, preset.name);
}

/** Open dialog, then the import; the preset is added and applied. Answers whether one was imported. */
export async function importCustomPresetFromFile(): Promise<boolean> {
  const preset = (await api.importStylePresetFromFile()) as SavedPreset | null;
  if (!preset) return false;
  styleState.customPresets.push(preset);
  applyCustomPreset(preset);
  return true;
}

/** Forgets pending renames without sending them (tests). */
export function resetPresetRenames(): void {
  for (const timer of renameTimers.values()) clearTimeout(timer);
  renameTimers.clear();
  storedNames.clear();
}
