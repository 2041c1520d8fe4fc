// The timeline view's state: what was read from the book (events, plotlines,
// periods, the unit label and the calendar), the stored view record
// (density, lanes, layout, background), and what lives while the view is
// shown (zoom, filters, search, notices, open menus and dialogs). Loading
// and the saving of the view record, unit label and calendar live here too.

import { api } from '../../client/api';
import { currentProjectGeneration, projectGenerationIsStale } from '../../stores/app.svelte';
import { withHeldEvents } from '../../stores/refusal.svelte';
import { CALENDAR_OFF, detectCalendar, todayIso, type TimelineCalendar } from '../../stores/calendar';
import { DENSITIES, NAME_COL, START_PX, type Density, type Lane, type TimelineEvent, type TimelineMarker, type TimelinePlotline } from './layout';

export type Background = { file: string; dim: number; blur: number };

function initial() {
  return {
    // Read from the book
    loading: true,
    events: [] as TimelineEvent[],
    plotlines: [] as TimelinePlotline[],
    markers: [] as TimelineMarker[],
    unitLabel: 'Day',
    calendar: { ...CALENDAR_OFF } as TimelineCalendar,
    // The stored view record
    density: 'comfortable' as Density,
    groupBy: 'plotline',
    viewMode: 'time' as 'time' | 'story',
    background: null as Background | null,
    savedFlash: false,
    // While the view is shown
    filterPlotline: null as string | null,
    filterEntry: null as string | null,
    searchText: '',
    searchIndex: 0,
    searchOpen: false,
    showReading: false,
    showClashes: true,
    undoVersion: 0,
    laneHeights: {} as Record<string, number>,
    nameCol: NAME_COL,
    px: START_PX,
    storyDateCount: 0,
    storyDateNotice: null as string | null,
    storyDateHidden: false,
    converting: false,
    unplacedDismissed: false,
    exporting: false,
    exportError: null as string | null,
    exportMenu: false,
    flashId: null as string | null,
    settingsOpen: null as string | null,
    bulkFor: null as TimelinePlotline | null,
    laneMenu: null as { plotline: TimelinePlotline; top: number; left: number } | null,
    hover: null as { event: TimelineEvent; lane: Lane | null; x: number; y: number } | null
  };
}

export const tl = $state(initial());

let viewLoaded = false;
let savedViewText = '';
const timers: Record<'view' | 'flash' | 'unit' | 'calendar', ReturnType<typeof setTimeout> | null> = {
  view: null,
  flash: null,
  unit: null,
  calendar: null
};

function stopTimer(name: keyof typeof timers): void {
  if (timers[name]) clearTimeout(timers[name]!);
  timers[name] = null;
}

function restart(name: keyof typeof timers, ms: number, run: () => void): void {
  stopTimer(name);
  timers[name] = setTimeout(() => {
    timers[name] = null;
    run();
  }, ms);
}

type SaveName = 'view' | 'unit' | 'calendar';

// The saves waiting out their pause, each sent only to the book it was
// made in, and the saves on their way to the backend.
const waiting: Partial<Record<SaveName, () => Promise<unknown>>> = {};
const sending = new Set<Promise<unknown>>();

/** Keeps a save on its way in sight, so that a way out of the book waits for it. */
export function trackSave<T>(save: Promise<T>): Promise<T> {
  sending.add(save);
  const done = () => sending.delete(save);
  save.then(done, done);
  return save;
}

function sendWaiting(name: SaveName): void {
  const send = waiting[name];
  delete waiting[name];
  if (send) void trackSave(send().then(flashSaved, () => {}));
}

/** Sends `send` `ms` after the last call for `name`, if the book is still the one it was made in. */
function saveAfterPause(name: SaveName, ms: number, send: () => Promise<unknown>): void {
  const made = currentProjectGeneration();
  waiting[name] = () => (projectGenerationIsStale(made) ? Promise.resolve() : send());
  restart(name, ms, () => sendWaiting(name));
}

/** Sends every save still waiting out its pause now, and waits for every save on its way. */
export async function flushTimelineSaves(): Promise<void> {
  for (const name of Object.keys(waiting) as SaveName[]) {
    stopTimer(name);
    sendWaiting(name);
  }
  await Promise.all([...sending]);
}

/** Back to a view that shows nothing yet (the view opens anew); what was changed is sent first. */
export function resetTimeline(): void {
  void flushTimelineSaves();
  stopTimer('flash');
  viewLoaded = false;
  savedViewText = '';
  Object.assign(tl, initial());
}

export function isViewLoaded(): boolean {
  return viewLoaded;
}

/** The "Saved" flash, 1500 ms. */
export function flashSaved(): void {
  tl.savedFlash = true;
  restart('flash', 1500, () => (tl.savedFlash = false));
}

/** The stored view record, as read: unknown or out-of-range values keep the current ones. */
export function applyView(v: Record<string, unknown> | null | undefined): void {
  if (!v) return;
  if (typeof v.density === 'string' && (DENSITIES as readonly string[]).includes(v.density)) tl.density = v.density as Density;
  if (typeof v.groupBy === 'string' && v.groupBy !== '') tl.groupBy = v.groupBy;
  if (v.viewMode === 'time' || v.viewMode === 'story') tl.viewMode = v.viewMode;
  const bg = v.background as Record<string, unknown> | null | undefined;
  if (bg && typeof bg === 'object' && typeof bg.file === 'string' && bg.file !== '') {
    const dim = Number(bg.dim);
    const blur = Number(bg.blur);
    tl.background = {
      file: bg.file,
      dim: Number.isFinite(dim) ? Math.min(90, Math.max(0, dim)) : 55,
      blur: Number.isFinite(blur) ? Math.min(16, Math.max(0, blur)) : 0
    };
  }
}

export function viewRecordText(): string {
  return JSON.stringify({ density: tl.density, groupBy: tl.groupBy, viewMode: tl.viewMode, background: tl.background });
}

/** Saves the view record 300 ms after it last changed, once the first load has been applied. */
export function viewRecordChanged(text: string): void {
  if (!viewLoaded || text === savedViewText) return;
  saveAfterPause('view', 300, () => {
    savedViewText = text;
    return api.setTimelineView(JSON.parse(text));
  });
}

export async function reloadEvents(): Promise<void> {
  tl.events = withHeldEvents(((await api.getTimelineEvents()) as TimelineEvent[]) ?? []);
}
export async function reloadMarkers(): Promise<void> {
  tl.markers = ((await api.getTimelineMarkers()) as TimelineMarker[]) ?? [];
}
export async function reloadPlotlines(): Promise<void> {
  tl.plotlines = ((await api.getTimelinePlotlines()) as TimelinePlotline[]) ?? [];
}

/** Reads everything the view shows; the view record is then watched for saving. */
export async function loadTimeline(): Promise<void> {
  tl.loading = true;
  await api.syncTimelineEventTitles();
  const [ev, pl, mk, unit, cal, view] = await Promise.all([
    api.getTimelineEvents(),
    api.getTimelinePlotlines(),
    api.getTimelineMarkers(),
    api.getTimelineUnitLabel(),
    api.getTimelineCalendar(),
    api.getTimelineView()
  ]);
  tl.events = withHeldEvents((ev as TimelineEvent[]) ?? []);
  tl.plotlines = (pl as TimelinePlotline[]) ?? [];
  tl.markers = (mk as TimelineMarker[]) ?? [];
  tl.unitLabel = typeof unit === 'string' ? unit : 'Day';
  tl.calendar = { ...CALENDAR_OFF, ...((cal as TimelineCalendar) ?? {}) };
  applyView(view as Record<string, unknown>);
  savedViewText = viewRecordText();
  tl.loading = false;
  viewLoaded = true;
  tl.storyDateCount = Number(await api.storyDateLabelCount()) || 0;
}

/** The unit label, saved 500 ms after the last change. */
export function setUnit(label: string): void {
  tl.unitLabel = label;
  saveAfterPause('unit', 500, () => api.setTimelineUnitLabel(label.trim() || 'Day'));
}

/** The calendar, saved 500 ms after the last change; switching it on first guesses its start from the events. */
export function setCalendar(next: TimelineCalendar): void {
  if (next.enabled && !tl.calendar.enabled && !next.epoch_date) {
    const guess = detectCalendar(tl.events).calendar;
    next = guess ? { ...guess, date_field_id: next.date_field_id } : { ...next, epoch_date: todayIso(), days_per_unit: 1 };
  }
  tl.calendar = next;
  saveAfterPause('calendar', 500, () => api.setTimelineCalendar(next));
}
