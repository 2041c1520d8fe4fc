// What the saved-preset screens plug into the designer: loading the saved
// presets when it opens, and its footer's "Save As Custom Preset".

export const stylerHooks: {
  loadCustomPresets?: () => Promise<void> | void;
  saveAsCustomPreset?: () => Promise<void> | void;
  /** True while a saved preset is being written (the footer button waits). */
  savingCustomPreset?: () => boolean;
} = {};
