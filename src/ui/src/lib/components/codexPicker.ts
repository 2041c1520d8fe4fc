// Where the codex entry picker's panel goes: 4 px below its button, or
// above when less than 220 px remain below and more above; at least 120 px
// and at most 60 % of the window high; the button's width within 240..340
// px; its left edge kept 8 px inside the window.

export interface PickerPlace {
  /** Distance from the window's top (panel below the button) or null. */
  top: number | null;
  /** Distance from the window's bottom (panel above the button) or null. */
  bottom: number | null;
  left: number;
  width: number;
  maxHeight: number;
}

export function pickerPlacement(
  button: { top: number; bottom: number; left: number; width: number },
  windowWidth: number,
  windowHeight: number
): PickerPlace {
  const width = Math.min(340, Math.max(240, button.width));
  const below = windowHeight - button.bottom - 4;
  const above = button.top - 4;
  const cap = windowHeight * 0.6;
  const up = below < 220 && above > below;
  const maxHeight = Math.max(120, Math.min(cap, (up ? above : below) - 8));
  const left = Math.max(8, Math.min(button.left, windowWidth - width - 8));
  if (up) return { top: null, bottom: windowHeight - button.top + 4, left, width, maxHeight };
  return { top: button.bottom + 4, bottom: null, left, width, maxHeight };
}
