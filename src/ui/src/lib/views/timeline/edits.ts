// What the timeline changes in the book: events moved, resized and undone;
// plotlines added, renamed, recoloured, reordered and deleted; codex entries
// reordered through their lanes; periods, shifts, the background picture,
// older story-date texts and events laid on from existing chapters.

import { tick } from 'svelte';
import { api } from '../../client/api';
import { confirm, openOne } from '../../client/shell';
import { appState, showToast } from '../../stores/app.svelte';
import { formatKeyAsDate } from '../../stores/calendar';
import {
  isSpan,
  NONE_LANE,
  NOT_IN_BOOK,
  nudgeStart,
  PALETTE,
  PALETTE_VALUES,
  sortEntries,
  type CodexEntry,
  type Lane,
  type TimelineEvent,
  type TimelineMarker,
  type TimelinePlotline
} from './layout';
import type { TimelineModel } from './model.svelte';
import { flashSaved, reloadEvents, reloadMarkers, reloadPlotlines, tl, trackSave } from './timeline.svelte';
import type { UndoStep } from './undo';

function fieldsOf(e: TimelineEvent) {
  return {
    title: e.title,
    description: e.description,
    storyDateLabel: e.story_date_label,
    storySortKey: e.story_sort_key,
    plotlineId: e.plotline_id,
    documentId: e.document_id,
    endSortKey: e.end_sort_key,
    linkedEntryIds: e.linked_entry_ids
  };
}

function pushUndo(m: TimelineModel, step: UndoStep) {
  m.undo.push(step);
  tl.undoVersion++;
}

function replaceLocal(next: TimelineEvent) {
  tl.events = tl.events.map((e) => (e.id === next.id ? next : e));
}

export function plotlineName(id: string | null): string | null {
  return id ? (tl.plotlines.find((p) => p.id === id)?.name ?? null) : null;
}

// ---------------------------------------------------------------------------
// Undo

export async function undoLast(m: TimelineModel): Promise<void> {
  const step = m.undo.pop();
  tl.undoVersion++;
  if (!step) return;
  try {
    if (step.kind === 'restore') {
      replaceLocal(step.event);
      await api.updateTimelineEvent(step.event.id, fieldsOf(step.event));
      await reloadEvents();
    } else if (step.kind === 'plotlineOrder') {
      const kept = new Map(step.positions.map((p) => [p.id, p.position]));
      await savePlotlineOrder(tl.plotlines.map((p) => ({ ...p, position: kept.get(p.id) ?? p.position })));
    } else if (step.kind === 'entryOrder') {
      await moveEntry(m, step.entryId, step.entryType, step.index);
    } else {
      await api.shiftTimelineEvents(-step.delta, { ids: step.ids, markerIds: step.markerIds });
      await Promise.all([reloadEvents(), reloadMarkers()]);
    }
  } catch (err) {
    showToast(String(err));
    await reloadEvents();
  }
}

// ---------------------------------------------------------------------------
// Events on the board

/** Stores an event moved (to `targetLane` when lanes are plotlines) or resized, with its undo step. */
export async function dropEvent(
  m: TimelineModel,
  ev: TimelineEvent,
  kind: 'move' | 'start' | 'end',
  start: number,
  end: number | null,
  targetLane: string
): Promise<void> {
  if (kind === 'move') {
    const plotline = m.effectiveGroup === 'plotline' ? (targetLane === NONE_LANE ? null : targetLane) : ev.plotline_id;
    if (start === ev.story_sort_key && plotline === ev.plotline_id) return;
    pushUndo(m, { kind: 'restore', label: `Move ${ev.title}`, event: { ...ev } });
    const next = { ...ev, story_sort_key: start, end_sort_key: end, plotline_id: plotline };
    replaceLocal(next);
    try {
      if (plotline !== ev.plotline_id) await api.updateTimelineEvent(ev.id, fieldsOf(next));
      else await api.updateTimelineEventSortKey(ev.id, start, end);
    } catch {
      await reloadEvents();
    }
    return;
  }
  if (start === ev.story_sort_key && end === ev.end_sort_key) return;
  pushUndo(m, { kind: 'restore', label: `Resize ${ev.title}`, event: { ...ev } });
  replaceLocal({ ...ev, story_sort_key: start, end_sort_key: end });
  try {
    await api.updateTimelineEventSortKey(ev.id, start, end);
  } catch {
    await reloadEvents();
  }
}

/** Moves an event one key left or right within its lane (the keyboard's drag), keeping the focus on it. */
export function nudgeEvent(m: TimelineModel, ev: TimelineEvent, lane: Lane, step: number): void {
  const others = lane.events.filter((x) => x.id !== ev.id).map((x) => x.story_sort_key);
  const start = nudgeStart(ev.story_sort_key + step, others);
  const end = isSpan(ev) ? start + (ev.end_sort_key! - ev.story_sort_key) : ev.end_sort_key;
  void dropEvent(m, ev, 'move', start, end, lane.kind === 'plotline' ? lane.id : (ev.plotline_id ?? NONE_LANE)).then(() =>
    tick().then(() => (document.querySelector(`.tl-event[data-event-id="${CSS.escape(ev.id)}"]`) as HTMLElement | null)?.focus())
  );
}

/**
 * Stores a story-order card dropped on the cell of `laneId` and `columnId`:
 * its plotline (when lanes are plotlines) and its chapter; an event named
 * after its old chapter takes the new chapter's name.
 */
export async function dropCard(m: TimelineModel, ev: TimelineEvent, fromLane: string, laneId: string, columnId: string): Promise<void> {
  const column = m.grid.columns.find((c) => c.id === columnId);
  const own = m.grid.columnOf.get(ev.id);
  if (m.effectiveGroup !== 'plotline' && laneId !== fromLane) return;
  if (column?.linked && columnId !== own) return;
  const plotline = m.effectiveGroup === 'plotline' ? (laneId === NONE_LANE ? null : laneId) : ev.plotline_id;
  const documentId = columnId === own ? ev.document_id : columnId === NOT_IN_BOOK ? null : (column?.docId ?? ev.document_id);
  if (plotline === ev.plotline_id && documentId === ev.document_id) return;
  let title = ev.title;
  const oldDoc = ev.document_id ? m.docById.get(ev.document_id) : undefined;
  const newDoc = documentId ? m.docById.get(documentId) : undefined;
  if (oldDoc && title === oldDoc.name && newDoc && newDoc.id !== oldDoc.id) title = newDoc.name;
  pushUndo(m, { kind: 'restore', label: `Move ${ev.title}`, event: { ...ev } });
  const next = { ...ev, plotline_id: plotline, document_id: documentId, title };
  replaceLocal(next);
  try {
    await api.updateTimelineEvent(ev.id, fieldsOf(next));
  } catch (err) {
    showToast(String(err));
  }
  await reloadEvents();
}

// ---------------------------------------------------------------------------
// Plotlines and entry lanes

export async function addPlotline(): Promise<void> {
  let made: TimelinePlotline;
  try {
    made = (await api.createTimelinePlotline('New Plotline', PALETTE_VALUES[tl.plotlines.length % 7], null)) as TimelinePlotline;
    tl.plotlines = [...tl.plotlines, made];
    tl.groupBy = 'plotline';
  } catch (err) {
    showToast(String(err));
    return;
  }
  await startRenamingPlotline(made.id);
}

/** Puts the focus in a new plotline's name with all of it selected, once its lane is drawn. */
async function startRenamingPlotline(id: string): Promise<void> {
  await tick();
  for (let frame = 0; frame < 30; frame++) {
    const field = document.querySelector<HTMLInputElement>(`input.tl-name[data-plotline-id="${CSS.escape(id)}"]`);
    if (field) {
      field.focus();
      field.select();
      return;
    }
    await new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));
  }
}

const renameTimers = new Map<string, ReturnType<typeof setTimeout>>();

/** Renames at once on the board; stores the name 500 ms after the last keystroke. */
export function renamePlotline(id: string, name: string): void {
  tl.plotlines = tl.plotlines.map((p) => (p.id === id ? { ...p, name } : p));
  const old = renameTimers.get(id);
  if (old) clearTimeout(old);
  renameTimers.set(
    id,
    setTimeout(() => {
      renameTimers.delete(id);
      const p = tl.plotlines.find((x) => x.id === id);
      if (p) api.updateTimelinePlotline(p.id, p.name, p.color, p.position, p.codex_entry_id).catch((err: unknown) => showToast(String(err)));
    }, 500)
  );
}

export function recolour(p: TimelinePlotline, color: string): void {
  tl.plotlines = tl.plotlines.map((x) => (x.id === p.id ? { ...x, color } : x));
  tl.laneMenu = null;
  api.updateTimelinePlotline(p.id, p.name, color, p.position, p.codex_entry_id).catch((err: unknown) => showToast(String(err)));
}

export async function deletePlotline(p: TimelinePlotline): Promise<void> {
  tl.laneMenu = null;
  const ok = await confirm(`Delete the plotline "${p.name}"? Its events stay on the timeline, under "No plotline".`);
  if (!ok) return;
  try {
    await api.deleteTimelinePlotline(p.id);
    tl.plotlines = tl.plotlines.filter((x) => x.id !== p.id);
    tl.events = tl.events.map((e) => (e.plotline_id === p.id ? { ...e, plotline_id: null } : e));
  } catch (err) {
    showToast(String(err));
  }
}

/** Opens a plotline's menu under the button pressed. */
export function openLaneMenu(e: MouseEvent, p: TimelinePlotline): void {
  const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
  tl.laneMenu = { plotline: p, top: Math.min(r.bottom + 6, window.innerHeight - 190), left: Math.min(r.left, window.innerWidth - 230) };
}

async function savePlotlineOrder(next: TimelinePlotline[]) {
  const before = new Map(tl.plotlines.map((p) => [p.id, p.position]));
  tl.plotlines = next;
  try {
    for (const p of next) if (before.get(p.id) !== p.position) await api.updateTimelinePlotline(p.id, p.name, p.color, p.position, p.codex_entry_id);
  } catch (err) {
    console.error('savePlotlineOrder:', err);
    await reloadPlotlines();
  }
}

async function moveEntry(m: TimelineModel, entryId: string, entryType: string, index: number) {
  const list = sortEntries(m.entries.filter((e) => e.entry_type === entryType)).filter((e) => e.id !== entryId);
  const moved = m.entries.find((e) => e.id === entryId);
  if (!moved) return;
  list.splice(Math.min(index, list.length), 0, moved);
  const pos = new Map(list.map((e, i) => [e.id, i]));
  appState.codexEntries = (appState.codexEntries as CodexEntry[]).map((e) => (pos.has(e.id) ? { ...e, position: pos.get(e.id)! } : e));
  try {
    await api.moveCodexEntry(entryId, entryType, index);
  } catch (err) {
    console.error('moveCodexEntry:', err);
    appState.codexEntries = ((await api.getCodexEntries()) as CodexEntry[]) ?? appState.codexEntries;
  }
}

/** Stores a lane dropped before or after the lane `target.id` (at the end for "No plotline"), with its undo step. */
export async function reorderLane(m: TimelineModel, lane: Lane, target: { id: string; after: boolean }): Promise<void> {
  if (lane.kind === 'plotline') {
    const sorted = [...tl.plotlines].sort((a, b) => a.position - b.position || a.name.localeCompare(b.name));
    const moving = sorted.find((p) => p.id === lane.id)!;
    const rest = sorted.filter((p) => p.id !== lane.id);
    let at = target.id === NONE_LANE ? rest.length : rest.findIndex((p) => p.id === target.id) + (target.after ? 1 : 0);
    if (at < 0) at = rest.length;
    rest.splice(at, 0, moving);
    if (rest.every((p, i) => p.id === sorted[i].id && p.position === i)) return;
    pushUndo(m, { kind: 'plotlineOrder', label: `Move ${lane.name}`, positions: tl.plotlines.map((p) => ({ id: p.id, position: p.position })) });
    await savePlotlineOrder(rest.map((p, i) => ({ ...p, position: i })));
  } else if (lane.kind === 'entry' && lane.entryId) {
    const entry = m.entryById.get(lane.entryId);
    if (!entry) return;
    const sorted = sortEntries(m.entries.filter((e) => e.entry_type === entry.entry_type));
    const oldIndex = sorted.findIndex((e) => e.id === entry.id);
    const rest = sorted.filter((e) => e.id !== entry.id);
    let at = target.id === NONE_LANE ? rest.length : rest.findIndex((e) => e.id === target.id) + (target.after ? 1 : 0);
    if (at < 0) at = rest.length;
    if (at === oldIndex) return;
    pushUndo(m, { kind: 'entryOrder', label: `Move ${lane.name}`, entryId: entry.id, entryType: entry.entry_type, index: oldIndex });
    await moveEntry(m, entry.id, entry.entry_type, at);
  }
}

// ---------------------------------------------------------------------------
// Periods, shifts, the background (offered to the settings)

export function periodDates(m: TimelineMarker): string {
  const one = (k: number) => formatKeyAsDate(k, tl.calendar, 'day') ?? String(k);
  return m.end_key !== null && m.end_key !== undefined ? `${one(m.start_key)} – ${one(m.end_key)}` : one(m.start_key);
}

async function saveMarker(m: TimelineMarker) {
  tl.markers = tl.markers.map((x) => (x.id === m.id ? m : x));
  try {
    await trackSave(api.updateTimelineMarker(m.id, m.label, m.start_key, m.end_key, m.color));
    flashSaved();
  } catch (err) {
    showToast(String(err));
  }
}

export function periodOps(m: TimelineModel) {
  return {
    async add() {
      const { dataMin, dataMax } = m.axis;
      try {
        const made = (await api.createTimelineMarker('New period', Math.round(dataMin + (dataMax - dataMin) / 2), null, PALETTE[1].value)) as TimelineMarker;
        tl.markers = [...tl.markers, made];
      } catch (err) {
        showToast(String(err));
      }
    },
    rename: (p: TimelineMarker, label: string) => saveMarker({ ...p, label }),
    range: (p: TimelineMarker, start: number, end: number | null) => {
      const e = end !== null && end > start ? end : null;
      return saveMarker({ ...p, start_key: start, end_key: e, draw_band: e !== null });
    },
    colour: (p: TimelineMarker, color: string) => saveMarker({ ...p, color }),
    async remove(p: TimelineMarker) {
      const name = p.label.trim() ? `"${p.label}"` : 'this period';
      const ok = await confirm(`Delete the period ${name}? Events aren't affected.`);
      if (!ok) return;
      tl.markers = tl.markers.filter((x) => x.id !== p.id);
      await api.deleteTimelineMarker(p.id).catch((err: unknown) => showToast(String(err)));
    },
    dates: periodDates
  };
}

/** Shifts every event and period from `fromKey` on by `delta`; answers how many events moved. */
export async function shiftFrom(m: TimelineModel, fromKey: number, delta: number): Promise<number> {
  const ids = tl.events.filter((e) => e.story_sort_key >= fromKey).map((e) => e.id);
  const markerIds = tl.markers.filter((p) => p.start_key >= fromKey).map((p) => p.id);
  const moved = Number(await api.shiftTimelineEvents(delta, { fromKey })) || 0;
  if (moved > 0) {
    pushUndo(m, { kind: 'shift', label: `Shift from ${fromKey}`, delta, ids, markerIds });
    await Promise.all([reloadEvents(), reloadMarkers()]);
  }
  return moved;
}

/** Asks for a background picture and stores it with the book; answers an error text, or null. */
export async function chooseBackground(): Promise<string | null> {
  const path = await openOne({ filters: [{ name: 'Pictures', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif', 'heic', 'heif'] }] });
  if (!path) return null;
  try {
    const file = String(await api.uploadImage(path));
    tl.background = { file, dim: tl.background?.dim ?? 55, blur: tl.background?.blur ?? 0 };
    return null;
  } catch (err) {
    return `That picture couldn't be used: ${err instanceof Error ? err.message : String(err)}`;
  }
}

/** Turns the older story-date texts into periods, or clears them. */
export async function convertDates(intoPeriods: boolean): Promise<void> {
  tl.converting = true;
  try {
    const n = Number(await api.convertStoryDates(intoPeriods, PALETTE_VALUES)) || 0;
    tl.storyDateNotice = intoPeriods ? `Turned ${n} story date${n === 1 ? '' : 's'} into periods.` : `Cleared ${n} story date${n === 1 ? '' : 's'}.`;
    tl.storyDateCount = 0;
    await Promise.all([reloadEvents(), reloadMarkers()]);
  } catch (err) {
    tl.storyDateNotice = String(err);
  } finally {
    tl.converting = false;
  }
}

// ---------------------------------------------------------------------------
// Laying existing chapters onto a plotline

/** The chapters already on `p` (with their keys), on another plotline (with its name), and under no plotline. */
export function bulkInputs(p: TimelinePlotline) {
  const existing = new Map<string, number>();
  const elsewhere = new Map<string, string>();
  const unplaced = new Map<string, TimelineEvent>();
  const ids = new Set(tl.plotlines.map((x) => x.id));
  for (const e of tl.events) if (e.document_id && e.plotline_id === p.id) existing.set(e.document_id, e.story_sort_key);
  for (const e of tl.events) {
    if (!e.document_id || existing.has(e.document_id)) continue;
    if (e.plotline_id && ids.has(e.plotline_id)) {
      if (!elsewhere.has(e.document_id)) elsewhere.set(e.document_id, plotlineName(e.plotline_id) ?? '');
    } else if (!unplaced.has(e.document_id)) unplaced.set(e.document_id, e);
  }
  return { existing, elsewhere, unplaced };
}

export async function bulkDone(m: TimelineModel, moved: TimelineEvent[], created: TimelineEvent[]): Promise<void> {
  const byId = new Map(moved.map((x) => [x.id, x]));
  tl.events = [...tl.events.map((e) => byId.get(e.id) ?? e), ...created];
  tl.bulkFor = null;
  await tick();
  await m.fit();
}
