// Dragging on the timeline: events moved or resized on the board, lanes
// reordered by their grips (the board scrolls near its edges), cards moved
// between story-order cells, and the lane and name-column resizers. A drag
// starts past the drag threshold; the drop is stored by the edits.

import { settings } from '../../stores/settings.svelte';
import { isSpan, NAME_COL_MAX, NAME_COL_MIN, NONE_LANE, nudgeStart, type Lane, type TimelineEvent } from './layout';
import { dropCard, dropEvent, reorderLane } from './edits';
import type { EventDrag, TimelineModel } from './model.svelte';
import { tl } from './timeline.svelte';

const threshold = () => Number(settings.drag_threshold) || 6;

/** Adds pointer listeners to the window until the pointer is released (or `stop` is called). */
function follow(move: (e: PointerEvent) => void, up: (e: PointerEvent) => void, key?: (e: KeyboardEvent) => void): () => void {
  const stop = () => {
    window.removeEventListener('pointermove', move);
    window.removeEventListener('pointerup', onUp);
    if (key) window.removeEventListener('keydown', key);
  };
  const onUp = (e: PointerEvent) => {
    stop();
    up(e);
  };
  window.addEventListener('pointermove', move);
  window.addEventListener('pointerup', onUp);
  if (key) window.addEventListener('keydown', key);
  return stop;
}

// ---------------------------------------------------------------------------
// Events on the board

function laneAtPoint(clientX: number, clientY: number): string | null {
  const el = document.elementsFromPoint(clientX, clientY).find((n) => (n as HTMLElement).dataset?.laneId !== undefined) as HTMLElement | undefined;
  return el?.dataset.laneId ?? null;
}

function placedStart(m: TimelineModel, d: EventDrag, raw: number, laneId: string): number {
  const lane = m.lanes.find((l) => l.id === laneId);
  const others = (lane?.events ?? []).filter((x) => x.id !== d.event.id).map((x) => x.story_sort_key);
  return nudgeStart(raw, others);
}

/** Starts moving an event (`move`) or one end of a span (`start`, `end`). */
export function startEventDrag(m: TimelineModel, e: PointerEvent, ev: TimelineEvent, lane: Lane, kind: EventDrag['kind']): void {
  if (e.button !== 0 || tl.viewMode !== 'time') return;
  e.stopPropagation();
  m.drag = {
    kind,
    event: ev,
    laneId: lane.id,
    startX: e.clientX,
    startY: e.clientY,
    grab: m.trackKeyAt(e.clientX) - ev.story_sort_key,
    active: false,
    newStart: ev.story_sort_key,
    newEnd: ev.end_sort_key,
    targetLane: lane.id
  };
  follow(
    (p) => {
      const drag = m.drag;
      if (!drag) return;
      if (!drag.active) {
        if (Math.hypot(p.clientX - drag.startX, p.clientY - drag.startY) < threshold()) return;
        drag.active = true;
        m.closeHover();
        document.body.style.userSelect = 'none';
      }
      const key = m.trackKeyAt(p.clientX);
      if (drag.kind === 'move') {
        const target = m.effectiveGroup === 'plotline' ? (laneAtPoint(p.clientX, p.clientY) ?? drag.targetLane) : drag.laneId;
        drag.targetLane = target;
        const start = placedStart(m, drag, key - drag.grab, target);
        drag.newStart = start;
        drag.newEnd = isSpan(ev) ? start + (ev.end_sort_key! - ev.story_sort_key) : ev.end_sort_key;
      } else if (drag.kind === 'start') {
        drag.newStart = Math.min(Math.round(key), ev.end_sort_key! - 1);
      } else {
        drag.newEnd = Math.max(Math.round(key), ev.story_sort_key + 1);
      }
    },
    () => {
      document.body.style.userSelect = '';
      const d = m.drag;
      m.drag = null;
      if (!d || !d.active) return;
      m.lastDropAt = Date.now();
      void dropEvent(m, d.event, d.kind, d.newStart, d.newEnd, d.targetLane);
    }
  );
}

// ---------------------------------------------------------------------------
// Lanes by their grips

/** The lane a grip drag at `y` would drop before or after, or null for none. */
function laneTarget(m: TimelineModel, y: number, moving: string): { id: string; after: boolean } | null {
  const rows = [...(m.boardEl?.querySelectorAll<HTMLElement>('.tl-lane') ?? [])];
  let target: { id: string; after: boolean } | null = null;
  for (const row of rows) {
    const r = row.getBoundingClientRect();
    if (y >= r.top && y < r.bottom) {
      const id = row.dataset.laneRow!;
      if (id === moving) target = null;
      else if (id === NONE_LANE) target = { id, after: false };
      else target = { id, after: y > r.top + r.height / 2 };
      break;
    }
  }
  if (rows.length && !target) {
    const first = rows[0].getBoundingClientRect();
    const last = rows[rows.length - 1];
    if (y < first.top) target = { id: rows[0].dataset.laneRow!, after: false };
    else if (y >= last.getBoundingClientRect().bottom) {
      target = last.dataset.laneRow === NONE_LANE ? { id: NONE_LANE, after: false } : { id: last.dataset.laneRow!, after: true };
    }
  }
  return target?.id === moving ? null : target;
}

/** Starts reordering a lane by its grip; Escape gives up. */
export function startLaneDrag(m: TimelineModel, e: PointerEvent, lane: Lane): void {
  if (e.button !== 0) return;
  (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
  m.laneDrag = { lane, startY: e.clientY, active: false, target: null };
  let scroll = 0;
  const scrollLanes = () => {
    if (!m.laneDrag || !scroll || !m.boardEl) return;
    m.boardEl.scrollTop += scroll;
    requestAnimationFrame(scrollLanes);
  };
  const stop = follow(
    (p) => {
      const d = m.laneDrag;
      if (!d) return;
      if (!d.active) {
        if (Math.abs(p.clientY - d.startY) < threshold()) return;
        d.active = true;
        m.closeHover();
      }
      d.target = laneTarget(m, p.clientY, d.lane.id);
      const b = m.boardEl?.getBoundingClientRect();
      scroll = b ? (p.clientY < b.top + 40 ? -12 : p.clientY > b.bottom - 40 ? 12 : 0) : 0;
      if (scroll) requestAnimationFrame(scrollLanes);
    },
    () => {
      scroll = 0;
      const d = m.laneDrag;
      m.laneDrag = null;
      if (!d || !d.active || !d.target) return;
      m.lastDropAt = Date.now();
      void reorderLane(m, d.lane, d.target);
    },
    (k) => {
      if (k.key !== 'Escape') return;
      stop();
      scroll = 0;
      m.laneDrag = null;
    }
  );
}

// ---------------------------------------------------------------------------
// Story-order cards

export function startCardDrag(m: TimelineModel, e: PointerEvent, ev: TimelineEvent, lane: Lane): void {
  if (e.button !== 0) return;
  m.cardDrag = { event: ev, laneId: lane.id, sx: e.clientX, sy: e.clientY, x: e.clientX, y: e.clientY, active: false };
  follow(
    (p) => {
      const d = m.cardDrag;
      if (!d) return;
      if (!d.active && Math.hypot(p.clientX - d.sx, p.clientY - d.sy) < threshold()) return;
      d.active = true;
      d.x = p.clientX;
      d.y = p.clientY;
    },
    (p) => {
      const d = m.cardDrag;
      m.cardDrag = null;
      if (!d || !d.active) return;
      m.lastDropAt = Date.now();
      const cell = document.elementsFromPoint(p.clientX, p.clientY).find((n) => (n as HTMLElement).dataset?.cellLane !== undefined) as HTMLElement | undefined;
      if (cell) void dropCard(m, d.event, d.laneId, cell.dataset.cellLane!, cell.dataset.cellColumn!);
    }
  );
}

// ---------------------------------------------------------------------------
// Resizers

function startResize(e: PointerEvent, apply: (dx: number, dy: number) => void): void {
  e.preventDefault();
  const sx = e.clientX;
  const sy = e.clientY;
  follow(
    (p) => apply(p.clientX - sx, p.clientY - sy),
    () => {}
  );
}

/** Drags a lane's height, never below what its rows need. */
export function resizeLane(e: PointerEvent, laneId: string, current: number, computed: number): void {
  startResize(e, (_dx, dy) => (tl.laneHeights = { ...tl.laneHeights, [laneId]: Math.max(computed, current + dy) }));
}

export function resizeNameCol(e: PointerEvent): void {
  const start = tl.nameCol;
  startResize(e, (dx) => (tl.nameCol = Math.min(NAME_COL_MAX, Math.max(NAME_COL_MIN, start + dx))));
}
