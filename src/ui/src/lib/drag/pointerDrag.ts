// Dragging a list's rows with pointer events, as the binder and the
// outliner's table do. A press turns into a drag once the pointer has moved
// the drag threshold; the drag then shows a ghost of the row beside the
// pointer, scrolls the list while the pointer is near its top or bottom
// edge, and asks its owner for the target under the pointer on every move.
// On release the owner's drag state is cleared first and its drop then gets
// the last target. Where a row may land and what a drop does stay with the
// owner.

import { settings } from '../stores/settings.svelte';

/** Where the pointer went down; owners add what they need to know of the row. */
export interface Press {
  x: number;
  y: number;
}

export interface PointerDragOptions<P extends Press, T> {
  /** The list that scrolls near its edges. */
  scroller: () => HTMLElement | null | undefined;
  /** Whether dragging this press scrolls the list near its edges (default: always). */
  edgeScroll?: (press: P) => boolean;
  /** The ghost's distance right of the pointer (px); it is centred on the pointer's height. */
  ghostOffset: number;
  /** The body's cursor while dragging (default: left as it is). */
  cursor?: string;
  /** The drag begins: the owner marks the dragged row. */
  start: (press: P) => void;
  /** The ghost of the pressed row, styled by its owner; the drag adds it to the page and places it. */
  ghost: (press: P) => HTMLElement;
  /** The target under the pointer, worked out by the owner on every move of a drag. */
  target: (press: P, x: number, y: number) => T | null;
  /** Clears the owner's drag state (after a drop, a cancel, or when the list goes). */
  end: () => void;
  /** What a released drag does, with the last target (null where there was none). */
  drop: (press: P, target: T | null) => void;
}

/** Edges closer than this to the pointer scroll the list (px). */
const EDGE = 60;
/** The scroll per frame with the pointer right at an edge (px). */
const EDGE_SPEED = 14;

export function dragThreshold(): number {
  return Number(settings.drag_threshold) || 6;
}

export class PointerDrag<P extends Press, T> {
  private pressed: P | null = null;
  private dragging = false;
  private ghostEl: HTMLElement | null = null;
  private last: T | null = null;
  private x = 0;
  private y = 0;
  private frame: number | null = null;

  constructor(private o: PointerDragOptions<P, T>) {}

  /** Whether a drag (not only a press) is under way. */
  get active(): boolean {
    return this.dragging;
  }

  /**
   * Arms a drag at a press. With the pointer event, the pressed element
   * captures the pointer (where it cannot, the window's listeners still
   * follow it).
   */
  press(press: P, e?: PointerEvent): void {
    this.pressed = press;
    if (!e) return;
    try {
      (e.currentTarget as Element).setPointerCapture(e.pointerId);
    } catch {
      // the window listeners follow the pointer anyway
    }
  }

  /** The window's pointer move. */
  move(e: PointerEvent): void {
    const press = this.pressed;
    if (!press) return;
    this.x = e.clientX;
    this.y = e.clientY;
    if (!this.dragging) {
      if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < dragThreshold()) return;
      this.begin(press);
    }
    if (this.ghostEl) {
      this.ghostEl.style.left = `${this.x + this.o.ghostOffset}px`;
      this.ghostEl.style.top = `${this.y - this.ghostEl.offsetHeight / 2}px`;
    }
    this.last = this.o.target(press, this.x, this.y);
  }

  /** The window's pointer release: a drag drops, a mere press is forgotten. */
  up(): void {
    const press = this.pressed;
    if (!press) return;
    this.pressed = null;
    if (!this.dragging) return;
    const target = this.last;
    this.finish();
    this.o.drop(press, target);
  }

  /** Forgets the press and clears everything without a drop. */
  cancel(): void {
    this.pressed = null;
    this.finish();
  }

  /** The list goes: a drag under way is cleared. */
  dispose(): void {
    if (this.dragging) this.finish();
  }

  private begin(press: P): void {
    this.dragging = true;
    this.o.start(press);
    document.body.style.userSelect = 'none';
    if (this.o.cursor) document.body.style.cursor = this.o.cursor;
    const g = this.o.ghost(press);
    document.body.appendChild(g);
    this.ghostEl = g;
    if (this.o.edgeScroll?.(press) ?? true) this.frame = requestAnimationFrame(this.edgeScroll);
  }

  private edgeScroll = (): void => {
    this.frame = null;
    const el = this.o.scroller();
    if (!this.dragging || !el) return;
    const r = el.getBoundingClientRect();
    const dTop = this.y - r.top;
    const dBottom = r.bottom - this.y;
    if (dTop >= 0 && dTop < EDGE) el.scrollTop -= EDGE_SPEED * (1 - dTop / EDGE);
    else if (dBottom >= 0 && dBottom < EDGE) el.scrollTop += EDGE_SPEED * (1 - dBottom / EDGE);
    this.frame = requestAnimationFrame(this.edgeScroll);
  };

  private finish(): void {
    this.ghostEl?.remove();
    this.ghostEl = null;
    document.body.style.userSelect = '';
    if (this.o.cursor) document.body.style.cursor = '';
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
    this.last = null;
    this.o.end();
    this.dragging = false;
  }
}
