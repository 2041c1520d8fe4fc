// Laying a saved preset over the book style: the preset's sections replace
// the current ones whole, while the book's details and the writer's own
// pictures (scene-break art, ornament picture, page background, fore-edge
// art) and the cover-title colour and opacity stay as they are.

import type { StyleRecord } from '../../../stores/bookStyle';
import { styleState } from '../../../stores/style.svelte';

export interface SavedPreset {
  id: string;
  name: string;
  config: StyleRecord;
  created_at?: string;
}

/** The user assets that survive a preset: [section, key, kind kept]. */
const KEPT_ASSETS: ReadonlyArray<readonly [string, string, 'string' | 'number']> = [
  ['scene_break', 'custom_path', 'string'],
  ['chapter_header', 'ornament_image', 'string'],
  ['chapter_header', 'bg_cover_text_color', 'string'],
  ['chapter_header', 'bg_cover_image_opacity', 'number'],
  ['page_background', 'image', 'string'],
  ['forced_edge', 'image', 'string']
];

const plain = <T>(value: T): T => (value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T));

const isRecord = (value: unknown): value is StyleRecord =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/**
 * The style that results from laying `preset` over `current` (neither is
 * changed): top-level sections of the preset replace the current ones,
 * then the book details and the kept assets are put back.
 */
export function styleWithPreset(current: StyleRecord, preset: StyleRecord): StyleRecord {
  const before = plain(current) ?? {};
  const next: StyleRecord = { ...before };
  for (const [key, value] of Object.entries(plain(preset) ?? {})) {
    if (value !== undefined) next[key] = value;
  }
  if ('book_metadata' in before) next.book_metadata = before.book_metadata;
  for (const [section, key, kind] of KEPT_ASSETS) {
    const value = isRecord(before[section]) ? before[section][key] : undefined;
    const keep = kind === 'number' ? typeof value === 'number' : typeof value === 'string';
    if (!keep) continue;
    const target = isRecord(next[section]) ? next[section] : { ...(before[section] as StyleRecord) };
    target[key] = value;
    next[section] = target;
  }
  return next;
}

/** Applies a saved preset to the open book style and marks it active; the change watcher saves it. */
export function applyCustomPreset(preset: SavedPreset): void {
  styleState.config = styleWithPreset(styleState.config, preset.config ?? {});
  styleState.activeCustomPresetId = preset.id;
}
