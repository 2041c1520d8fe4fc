// The geometry of the tour's popovers: how much of an element shows inside
// its scrolling ancestors, and where a popover goes when it hides the
// element it explains. Pure functions over rectangles.

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

const right = (b: Box) => b.left + b.width;
const bottom = (b: Box) => b.top + b.height;

export function intersection(a: Box, b: Box): Box | null {
  const left = Math.max(a.left, b.left);
  const top = Math.max(a.top, b.top);
  const w = Math.min(right(a), right(b)) - left;
  const h = Math.min(bottom(a), bottom(b)) - top;
  return w > 0 && h > 0 ? { left, top, width: w, height: h } : null;
}

const area = (b: Box | null) => (b ? b.width * b.height : 0);

/** The share (0 to 1) of `element` that shows inside every clip box (window and scrolling ancestors). */
export function visibleFraction(element: Box, clips: Box[]): number {
  const whole = area(element);
  if (whole <= 0) return 1;
  let shown: Box | null = element;
  for (const clip of clips) {
    shown = shown && intersection(shown, clip);
    if (!shown) return 0;
  }
  return area(shown) / whole;
}

export const POPOVER_GAP = 12;
export const WINDOW_MARGIN = 8;

/**
 * Where the popover goes when it covers the element: only for an element
 * that takes at most 40 % of the window and a popover that covers more than
 * 10 % of it, the side of the element with the most free space, 12 px away
 * and at least 8 px inside the window. Null when it may stay where it is.
 */
export function movedPopover(element: Box, popover: Box, view: { width: number; height: number }): { left: number; top: number } | null {
  const windowArea = view.width * view.height;
  if (windowArea <= 0 || area(element) > 0.4 * windowArea) return null;
  if (area(intersection(element, popover)) <= 0.1 * area(element)) return null;
  const free = {
    top: element.top,
    bottom: view.height - bottom(element),
    left: element.left,
    right: view.width - right(element)
  };
  const side = (Object.keys(free) as (keyof typeof free)[]).reduce((a, b) => (free[b] > free[a] ? b : a));
  let left: number;
  let top: number;
  switch (side) {
    case 'top':
      top = element.top - POPOVER_GAP - popover.height;
      left = element.left + element.width / 2 - popover.width / 2;
      break;
    case 'bottom':
      top = bottom(element) + POPOVER_GAP;
      left = element.left + element.width / 2 - popover.width / 2;
      break;
    case 'left':
      left = element.left - POPOVER_GAP - popover.width;
      top = element.top + element.height / 2 - popover.height / 2;
      break;
    default:
      left = right(element) + POPOVER_GAP;
      top = element.top + element.height / 2 - popover.height / 2;
  }
  const clamp = (v: number, size: number, total: number) =>
    Math.max(WINDOW_MARGIN, Math.min(v, total - WINDOW_MARGIN - size));
  return { left: clamp(left, popover.width, view.width), top: clamp(top, popover.height, view.height) };
}

/** Whether a key press belongs to a text field, a select or an editable element. */
export function typingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target.closest('[contenteditable=""], [contenteditable="true"]')) return true;
  const tag = target.tagName;
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (tag !== 'INPUT') return false;
  const type = (target as HTMLInputElement).type;
  return !['button', 'checkbox', 'radio', 'range', 'submit', 'reset', 'color', 'file', 'image'].includes(type);
}
