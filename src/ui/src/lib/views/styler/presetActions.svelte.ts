// Applying designs to the book style being edited: built-in designs in
// colour or black and white, saved presets, and the colour switch.

import { styleState, type StyleRecord } from '../../stores/style.svelte';
import { PRESETS, presetStyle, styleWithPreset } from './presets';

const PRESET_COLOUR_KEY = 'parvel.presets.colour';

function current(): StyleRecord {
  return $state.snapshot(styleState.config) as StyleRecord;
}

/** Applies a built-in design; an unknown name does nothing. */
export function applyPreset(name: string): void {
  const preset = presetStyle(name, styleState.presetColour);
  if (!preset) return;
  styleState.config = styleWithPreset(current(), preset);
  styleState.activeCustomPresetId = null;
}

/** Applies a saved preset and marks it as the active one. */
export function applyCustomPreset(preset: { id: string; config: StyleRecord }): void {
  if (!preset || typeof preset.config !== 'object' || preset.config === null) return;
  styleState.config = styleWithPreset(current(), structuredClone($state.snapshot(preset.config) as StyleRecord));
  styleState.activeCustomPresetId = preset.id;
}

/**
 * Turns the designs' own colours on or off; with a built-in design named,
 * only its page, text and drop-cap colours are put into the style.
 */
export function setPresetColour(on: boolean, presetName: string | null): void {
  styleState.presetColour = on;
  try {
    localStorage.setItem(PRESET_COLOUR_KEY, on ? '1' : '0');
  } catch {
    // storage may be unavailable; the switch still works for this session
  }
  if (!presetName || !PRESETS[presetName]) return;
  const preset = presetStyle(presetName, on)!;
  styleState.config.colors = preset.colors;
  if (styleState.config.drop_cap && typeof styleState.config.drop_cap === 'object') {
    styleState.config.drop_cap.color = preset.drop_cap.color;
  } else {
    styleState.config.drop_cap = { color: preset.drop_cap.color };
  }
}
