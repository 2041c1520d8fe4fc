// The computations behind the timeline board, apart from the view: lanes,
// the axis and its pixels, label widths, row packing, gap labels, lane
// heights, ruler ticks, period rows, nudging a drop, clashes, people's ages,
// and the story-order grid's columns. Every function here is pure.

import {
  calendarMapsDays,
  dayNumberToKey,
  dayNumberToYmd,
  formatElapsed,
  formatKeyAsDate,
  isoToDayNumber,
  keyToDayNumber,
  MONTH_NAMES,
  MONTH_SHORT,
  parseStoryDate,
  pluralizeUnit,
  ymdToDayNumber,
  yearText,
  type TimelineCalendar
} from '../../stores/calendar';

// ---------------------------------------------------------------------------
// Records

export interface TimelineEvent {
  id: string;
  title: string;
  description: string;
  story_date_label: string;
  story_sort_key: number;
  plotline_id: string | null;
  document_id: string | null;
  created_at?: string;
  updated_at?: string;
  end_sort_key: number | null;
  linked_entry_ids: string;
  title_follows_doc?: boolean;
}

export interface TimelinePlotline {
  id: string;
  name: string;
  color: string;
  position: number;
  codex_entry_id: string | null;
  created_at?: string;
}

export interface TimelineMarker {
  id: string;
  label: string;
  start_key: number;
  end_key: number | null;
  color: string;
  draw_band?: boolean;
  created_at?: string;
}

export interface CodexEntry {
  id: string;
  entry_type: string;
  name: string;
  fields?: string | null;
  portrait_path?: string | null;
  position?: number | null;
  aliases?: string | null;
}

export interface DocumentLike {
  id: string;
  parent_id?: string | null;
  name: string;
  doc_type: string;
  position?: number | null;
  synopsis?: string | null;
  [key: string]: unknown;
}

export const PALETTE: readonly { name: string; value: string }[] = [
  { name: 'Clay', value: '#8a7a63' },
  { name: 'Amber', value: '#d4a853' },
  { name: 'Rose', value: '#c9566b' },
  { name: 'Sage', value: '#5a8c6e' },
  { name: 'Slate', value: '#5a7a94' },
  { name: 'Lavender', value: '#8b7db8' },
  { name: 'Terracotta', value: '#b06840' }
];
export const PALETTE_VALUES = PALETTE.map((c) => c.value);
export const NONE_LANE = '__none__';
export const NONE_COLOR = '#8a8f98';

export type Density = 'compact' | 'comfortable' | 'detailed';
export const DENSITIES: readonly Density[] = ['compact', 'comfortable', 'detailed'];

export interface DensityMetrics {
  rowH: number;
  dot: number;
  barH: number;
  minBar: number;
  maxLabel: number;
  labelTop: number;
}

export const DENSITY: Record<Density, DensityMetrics> = {
  compact: { rowH: 34, dot: 9, barH: 6, minBar: 18, maxLabel: 220, labelTop: 13 },
  comfortable: { rowH: 52, dot: 9, barH: 7, minBar: 20, maxLabel: 260, labelTop: 14 },
  detailed: { rowH: 92, dot: 10, barH: 8, minBar: 22, maxLabel: 300, labelTop: 15 }
};

export const centreLine = (m: DensityMetrics) => Math.round((m.labelTop - 4) / 2);
export const handleWidth = (barWidth: number) => Math.max(3, Math.min(8, Math.round((barWidth - 14) / 2)));

export const LANE_PAD_TOP = 12;
export const LANE_PAD_BOTTOM = 4;
export const MIN_LANE_H = 60;
export const LABEL_GAP = 14;
export const SPARE_ROWS = 2;
export const MIN_PX = 0.02;
export const MAX_PX = 240;
export const START_PX = 24;
export const NAME_COL = 200;
export const NAME_COL_MIN = 140;
export const NAME_COL_MAX = 420;

export const FONTS = {
  title: '600 12.5px',
  date: '400 11.5px',
  major: '700 12px',
  minor: '400 11px',
  period: '600 11px'
} as const;

export const NICE_STEPS = [1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000];

export const clampPx = (p: number) => Math.min(MAX_PX, Math.max(MIN_PX, p));
export const round = (n: number, places: number) => {
  const f = 10 ** places;
  return Math.round(n * f) / f;
};

// ---------------------------------------------------------------------------
// Measuring text

export type Measure = (text: string, font: string) => number;

/** Width at 6.8 px per character, used without a drawing surface. */
export const charMeasure: Measure = (text) => text.length * 6.8;

let measureContext: CanvasRenderingContext2D | null | undefined;
const measured = new Map<string, number>();

function bodyFontFamily(): string {
  try {
    const family = getComputedStyle(document.body).fontFamily;
    return family || 'sans-serif';
  } catch {
    return 'sans-serif';
  }
}

/** Measures with the page's body font (cached per text); 6.8 px per character without a canvas. */
export const pageMeasure: Measure = (text, font) => {
  const key = `${font}|${text}`;
  const hit = measured.get(key);
  if (hit !== undefined) return hit;
  if (measureContext === undefined) {
    measureContext = null;
    try {
      if (typeof document !== 'undefined' && !/jsdom/i.test(globalThis.navigator?.userAgent ?? '')) {
        measureContext = document.createElement('canvas').getContext('2d');
      }
    } catch {
      measureContext = null;
    }
  }
  let width: number;
  if (measureContext) {
    measureContext.font = `${font} ${bodyFontFamily()}`;
    width = measureContext.measureText(text).width;
  } else {
    width = charMeasure(text, font);
  }
  measured.set(key, width);
  return width;
};

// ---------------------------------------------------------------------------
// Small readers

export function linkedIds(event: Pick<TimelineEvent, 'linked_entry_ids'>): string[] {
  try {
    const v = JSON.parse(event.linked_entry_ids || '[]');
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

export function isSpan(e: Pick<TimelineEvent, 'story_sort_key' | 'end_sort_key'>): boolean {
  return e.end_sort_key !== null && e.end_sort_key !== undefined && e.end_sort_key > e.story_sort_key;
}

/** The date text of a key: a day with the calendar on, else the unit and the number. */
export function keyText(key: number, calendar: TimelineCalendar, unitLabel: string): string {
  const date = formatKeyAsDate(key, calendar, 'day');
  if (date !== null) return date;
  return `${unitLabel.trim() || 'Day'} ${round(key, 2)}`;
}

export function dateLine(e: TimelineEvent, calendar: TimelineCalendar, unitLabel: string): string {
  const start = keyText(e.story_sort_key, calendar, unitLabel);
  return isSpan(e) ? `${start} – ${keyText(e.end_sort_key!, calendar, unitLabel)}` : start;
}

export function notesLine(description: string): string {
  const flat = String(description ?? '').replace(/\s+/g, ' ').trim();
  return flat.length > 70 ? `${flat.slice(0, 68)}…` : flat;
}

// ---------------------------------------------------------------------------
// Codex helpers used by lanes and people

const ROLE_KEY: Record<string, string> = { character: 'role', location: 'loc_type', item: 'item_type' };
const ROLE_LIST: Record<string, string> = { character: 'character_role', location: 'location_type', item: 'item_type' };
const BUILT_IN_COLOURS: Record<string, Record<string, string>> = {
  character_role: { Protagonist: '#5a8c6e', Antagonist: '#b45050', Supporting: '#5a7aa0', Minor: '#8a7a63' },
  location_type: { City: '#5a7a94', Building: '#8a7a63', Room: '#b06840', Country: '#5a8c6e', Wilderness: '#5a8c6e', Other: '#8b7db8' },
  item_type: { Object: '#8a7a63', Weapon: '#b45050', Artifact: '#8b7db8', Spell: '#5a7aa0', Relic: '#d4a853', Other: '#8a7a63' }
};

export function entryFieldValues(entry: Pick<CodexEntry, 'fields'>): Record<string, string> {
  try {
    const v = JSON.parse(entry.fields || '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, string>) : {};
  } catch {
    return {};
  }
}

/** The colour of an entry's role (or type or category value), if any. */
export function roleColour(entry: CodexEntry, typeOptions: Record<string, { name: string; color?: string | null }[]> = {}): string | null {
  const fields = entryFieldValues(entry);
  const key = ROLE_KEY[entry.entry_type] ?? 'category';
  const value = String(fields[key] ?? '').trim();
  if (!value) return null;
  const list = ROLE_LIST[entry.entry_type] ?? `custom_category:${entry.entry_type}`;
  const built = BUILT_IN_COLOURS[list]?.[value];
  if (built) return built;
  const option = (typeOptions[list] ?? []).find((o) => o.name === value);
  return option?.color ?? null;
}

export function sortEntries<E extends CodexEntry>(entries: readonly E[]): E[] {
  return [...entries].sort((a, b) => (a.position ?? 0) - (b.position ?? 0) || a.name.localeCompare(b.name));
}

// ---------------------------------------------------------------------------
// Lanes

export interface Lane {
  id: string;
  name: string;
  color: string;
  kind: 'plotline' | 'entry' | 'none';
  plotlineId: string | null;
  entryId: string | null;
  events: TimelineEvent[];
}

const byStart = (a: TimelineEvent, b: TimelineEvent) => a.story_sort_key - b.story_sort_key;

export function buildLanes(
  events: readonly TimelineEvent[],
  plotlines: readonly TimelinePlotline[],
  groupBy: string,
  entries: readonly CodexEntry[] = [],
  colourOf: (entry: CodexEntry) => string | null = () => null
): Lane[] {
  const lanes: Lane[] = [];
  const none: TimelineEvent[] = [];
  if (groupBy === 'plotline') {
    const byId = new Map<string, Lane>();
    for (const p of [...plotlines].sort((a, b) => a.position - b.position)) {
      const lane: Lane = { id: p.id, name: p.name, color: p.color, kind: 'plotline', plotlineId: p.id, entryId: null, events: [] };
      byId.set(p.id, lane);
      lanes.push(lane);
    }
    for (const e of events) {
      const lane = e.plotline_id ? byId.get(e.plotline_id) : undefined;
      (lane ? lane.events : none).push(e);
    }
    if (none.length) lanes.push({ id: NONE_LANE, name: 'No plotline', color: NONE_COLOR, kind: 'none', plotlineId: null, entryId: null, events: none });
  } else {
    const category = sortEntries(entries.filter((en) => en.entry_type === groupBy));
    const ids = new Set(category.map((c) => c.id));
    const held = new Map<string, TimelineEvent[]>();
    for (const e of events) {
      const mine = [...new Set(linkedIds(e).filter((id) => ids.has(id)))];
      if (mine.length === 0) none.push(e);
      for (const id of mine) {
        if (!held.has(id)) held.set(id, []);
        held.get(id)!.push(e);
      }
    }
    for (const entry of category) {
      const list = held.get(entry.id);
      if (!list) continue;
      const color = colourOf(entry) ?? PALETTE_VALUES[lanes.length % 7];
      lanes.push({ id: entry.id, name: entry.name, color, kind: 'entry', plotlineId: null, entryId: entry.id, events: list });
    }
    if (none.length) lanes.push({ id: NONE_LANE, name: 'Not tagged', color: NONE_COLOR, kind: 'none', plotlineId: null, entryId: null, events: none });
  }
  for (const lane of lanes) lane.events.sort(byStart);
  return lanes;
}

// ---------------------------------------------------------------------------
// Axis

export interface Axis {
  dataMin: number;
  dataMax: number;
  start: number;
  end: number;
}

export function computeAxis(events: readonly TimelineEvent[], markers: readonly TimelineMarker[]): Axis {
  const keys: number[] = [];
  for (const e of events) {
    keys.push(e.story_sort_key);
    if (e.end_sort_key !== null && e.end_sort_key !== undefined) keys.push(e.end_sort_key);
  }
  for (const m of markers) {
    keys.push(m.start_key);
    if (m.end_key !== null && m.end_key !== undefined) keys.push(m.end_key);
  }
  const finite = keys.filter(Number.isFinite);
  let dataMin = finite.length ? Math.min(...finite) : 0;
  let dataMax = finite.length ? Math.max(...finite) : 10;
  if (dataMax - dataMin < 1) dataMax = dataMin + 1;
  const pad = Math.max(1, (dataMax - dataMin) * 0.04);
  return { dataMin, dataMax, start: dataMin - pad, end: dataMax + pad };
}

export const keyToX = (axis: Axis, px: number, key: number) => (key - axis.start) * px;
export const xToKey = (axis: Axis, px: number, x: number) => axis.start + x / px;

// ---------------------------------------------------------------------------
// Label widths and row packing

export interface LabelOptions {
  density: Density;
  calendar: TimelineCalendar;
  unitLabel: string;
  measure: Measure;
  readingNumber?: (e: TimelineEvent) => number | null;
  clashes?: (e: TimelineEvent) => boolean;
  peopleCount?: (e: TimelineEvent) => number;
}

export function labelWidth(e: TimelineEvent, o: LabelOptions): number {
  const m = DENSITY[o.density];
  let w = o.measure(e.title || 'Untitled', FONTS.title);
  if (o.readingNumber && o.readingNumber(e) !== null) w += 24;
  if (o.clashes && o.clashes(e)) w += 18;
  if (o.density !== 'compact') w = Math.max(w, o.measure(dateLine(e, o.calendar, o.unitLabel), FONTS.date));
  if (o.density === 'detailed') {
    const people = o.peopleCount ? o.peopleCount(e) : 0;
    w = Math.max(w, Math.min(people, 5) * 21 + (people > 5 ? 26 : 0));
    const notes = notesLine(e.description);
    if (notes) w = Math.max(w, o.measure(notes, FONTS.date));
  }
  return Math.min(m.maxLabel, Math.ceil(w) + 6);
}

export interface PlacedItem {
  id: string;
  x: number;
  width: number | null;
  labelLeft: number;
  labelWidth: number;
  left: number;
  right: number;
  row: number;
  event: TimelineEvent;
}

/** Packs items (sorted by left) into rows; answers the row of each. */
export function packRows(items: readonly { left: number; right: number }[]): number[] {
  const fits = (end: number | undefined, left: number) => end === undefined || end <= left - LABEL_GAP;
  const first: number[] = [];
  for (const it of items) {
    const r = first.findIndex((end) => end <= it.left - LABEL_GAP);
    if (r >= 0) first[r] = it.right;
    else first.push(it.right);
  }
  const budget = first.length + SPARE_ROWS;
  const ends: (number | undefined)[] = [];
  let last = -1;
  const rows: number[] = [];
  for (const it of items) {
    let row = -1;
    const used = ends.filter((e) => e !== undefined) as number[];
    if (used.every((end) => end <= it.left - LABEL_GAP)) row = 0;
    else {
      for (let r = last + 1; r < budget && row < 0; r++) if (fits(ends[r], it.left)) row = r;
      for (let r = 0; r <= last && row < 0; r++) if (fits(ends[r], it.left)) row = r;
      if (row < 0) row = ends.length;
    }
    ends[row] = it.right;
    last = row;
    rows.push(row);
  }
  return rows;
}

export function placeLane(events: readonly TimelineEvent[], axis: Axis, px: number, o: LabelOptions): { items: PlacedItem[]; rows: number } {
  const m = DENSITY[o.density];
  const items: PlacedItem[] = events.map((e) => {
    const x = keyToX(axis, px, e.story_sort_key);
    const lw = labelWidth(e, o);
    if (isSpan(e)) {
      const width = Math.max(m.minBar, keyToX(axis, px, e.end_sort_key!) - x);
      return { id: e.id, x, width, labelLeft: x, labelWidth: lw, left: x, right: Math.max(x + width, x + lw), row: 0, event: e };
    }
    const left = x - m.dot / 2;
    return { id: e.id, x, width: null, labelLeft: left, labelWidth: lw, left, right: Math.max(x + m.dot / 2, left + lw), row: 0, event: e };
  });
  items.sort((a, b) => a.x - b.x || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const rows = packRows(items);
  items.forEach((it, i) => (it.row = rows[i]));
  return { items, rows: Math.max(1, ...rows.map((r) => r + 1)) };
}

export interface GapLabel {
  row: number;
  x: number;
  text: string;
}

export function gapLabels(
  items: readonly PlacedItem[],
  calendar: TimelineCalendar,
  unitLabel: string,
  measure: Measure
): GapLabel[] {
  const out: GapLabel[] = [];
  const rows = new Map<number, PlacedItem[]>();
  for (const it of items) {
    if (!rows.has(it.row)) rows.set(it.row, []);
    rows.get(it.row)!.push(it);
  }
  for (const [row, list] of rows) {
    list.sort((a, b) => a.x - b.x);
    for (let i = 0; i + 1 < list.length; i++) {
      const a = list[i].event;
      const b = list[i + 1].event;
      const from = isSpan(a) ? a.end_sort_key! : a.story_sort_key;
      const time = b.story_sort_key - from;
      if (round(time, 2) <= 0) continue;
      const elapsed = calendarMapsDays(calendar) ? formatElapsed(time, calendar) : null;
      const text = elapsed !== null ? `+${elapsed}` : `+${round(time, 2)} ${pluralizeUnit(unitLabel || 'Day', round(time, 2))}`;
      const room = list[i + 1].left - list[i].right;
      if (room < measure(text, FONTS.date) + 16) continue;
      out.push({ row, x: list[i].right + room / 2, text });
    }
  }
  return out;
}

export function laneHeight(rows: number, rowH: number, byHand?: number | null): number {
  const computed = Math.max(MIN_LANE_H, LANE_PAD_TOP + rows * rowH + LANE_PAD_BOTTOM);
  return byHand && byHand > computed ? byHand : computed;
}

export function contentWidth(axis: Axis, px: number, trackViewport: number, rightmost: number): number {
  return Math.max(trackViewport, (axis.end - axis.start) * px, rightmost + 48);
}

export const trackViewport = (boardWidth: number, nameCol: number) => Math.max(200, boardWidth - nameCol);

/** Px per key that fits the story into the track viewport (before the content-width passes). */
export function fitPx(axis: Axis, viewport: number): number {
  const span = Math.max(1, axis.dataMax - axis.dataMin);
  return clampPx(Math.max(200, viewport - 180) / (span * 1.12));
}

/** The scroll that keeps `key` under `anchor` px at the new scale. */
export function zoomScroll(axis: Axis, key: number, px: number, anchor: number): number {
  return Math.max(0, (key - axis.start) * px - anchor);
}

// ---------------------------------------------------------------------------
// Ruler ticks

export interface Tick {
  key: number;
  label: string;
}

export interface Ticks {
  majors: Tick[];
  minors: Tick[];
}

const MAX_TICKS = 1500;

function niceStep(min: number, steps = NICE_STEPS): number {
  return steps.find((s) => s >= min) ?? steps[steps.length - 1];
}

export function rulerTicks(axis: Axis, px: number, calendar: TimelineCalendar, unitLabel: string): Ticks {
  const majors: Tick[] = [];
  const minors: Tick[] = [];
  const d0 = keyToDayNumber(axis.start, calendar);
  const d1 = keyToDayNumber(axis.end, calendar);
  if (d0 !== null && d1 !== null) {
    const dpu = Math.abs(Number(calendar.days_per_unit));
    const p = dpu === 0 ? px : px / dpu;
    const lo = Math.min(d0, d1);
    const hi = Math.max(d0, d1);
    const key = (day: number) => dayNumberToKey(day, calendar)!;
    const startYmd = dayNumberToYmd(lo);
    const endYmd = dayNumberToYmd(hi);
    const inRange = (day: number) => day >= lo && day <= hi;
    const addMajor = (day: number, label: string) => majors.length < MAX_TICKS && majors.push({ key: key(day), label });
    const addMinor = (day: number, label: string) => minors.length < MAX_TICKS && minors.push({ key: key(day), label });
    if (p * 28 >= 64) {
      const s = [1, 2, 7].find((v) => v * p >= 26) ?? 14;
      for (let y = startYmd.year, mo = startYmd.month; y < endYmd.year || (y === endYmd.year && mo <= endYmd.month); ) {
        const first = ymdToDayNumber(y, mo, 1);
        if (inRange(first)) addMajor(first, `${MONTH_NAMES[mo - 1]} ${yearText(y)}`);
        const next = mo === 12 ? ymdToDayNumber(y + 1, 1, 1) : ymdToDayNumber(y, mo + 1, 1);
        const days = s === 14 ? [first, first + 14] : Array.from({ length: Math.ceil((next - first) / s) }, (_, i) => first + i * s);
        for (const d of days) if (d < next && inRange(d)) addMinor(d, String(dayNumberToYmd(d).day));
        if (majors.length >= MAX_TICKS && minors.length >= MAX_TICKS) break;
        if (mo === 12) {
          y++;
          mo = 1;
        } else mo++;
      }
      if (majors.length === 0 || majors[0].key > axis.start) {
        majors.unshift({ key: axis.start, label: `${MONTH_NAMES[startYmd.month - 1]} ${yearText(startYmd.year)}` });
      }
    } else if (p * 30.44 >= 18) {
      const s = [1, 2, 3, 6].find((v) => v * 30.44 * p >= 40) ?? 6;
      for (let y = startYmd.year; y <= endYmd.year; y++) {
        const jan = ymdToDayNumber(y, 1, 1);
        if (inRange(jan)) addMajor(jan, yearText(y));
        for (let mo = 1; mo <= 12; mo += s) {
          const d = ymdToDayNumber(y, mo, 1);
          if (inRange(d)) addMinor(d, MONTH_SHORT[mo - 1]);
        }
        if (majors.length >= MAX_TICKS && minors.length >= MAX_TICKS) break;
      }
      if (majors.length === 0 || majors[0].key > axis.start) majors.unshift({ key: axis.start, label: yearText(startYmd.year) });
    } else {
      const perYear = p * 365.2425;
      const step = niceStep(44 / perYear);
      const firstYear = Math.ceil(startYmd.year / step) * step;
      for (let y = firstYear; y <= endYmd.year; y += step) {
        const d = ymdToDayNumber(y, 1, 1);
        if (!inRange(d)) continue;
        if (y % (10 * step) === 0) addMajor(d, `${yearText(y)}s`);
        addMinor(d, yearText(y));
        if (minors.length >= MAX_TICKS) break;
      }
    }
    const order = (a: Tick, b: Tick) => a.key - b.key;
    majors.sort(order);
    minors.sort(order);
    return { majors, minors };
  }
  const l = niceStep(56 / px);
  const unit = unitLabel.trim() || 'Day';
  for (let k = Math.ceil(axis.start / l) * l; k <= axis.end && minors.length < MAX_TICKS; k += l) {
    minors.push({ key: k + 0, label: String(round(k, 3)) });
  }
  const big = 5 * l;
  for (let k = Math.ceil(axis.start / big) * big; k <= axis.end && majors.length < MAX_TICKS; k += big) {
    majors.push({ key: k + 0, label: `${unit} ${round(k, 3)}` });
  }
  return { majors, minors };
}

/** Which tick labels show: majors with room to the next, minors inside the content and apart. */
export function visibleTickLabels(
  ticks: Ticks,
  x: (key: number) => number,
  width: number,
  measure: Measure
): { majors: boolean[]; minors: boolean[] } {
  const majors = ticks.majors.map((t, i) => {
    const next = i + 1 < ticks.majors.length ? x(ticks.majors[i + 1].key) : width;
    return next - x(t.key) >= measure(t.label, FONTS.major) + 12;
  });
  let lastEnd = -Infinity;
  const minors = ticks.minors.map((t) => {
    const w = measure(t.label, FONTS.minor);
    const left = x(t.key) - w / 2;
    const right = left + w;
    if (left < -2 || right > width + 2 || left < lastEnd + 8) return false;
    lastEnd = right;
    return true;
  });
  return { majors, minors };
}

export const zeroLine = (axis: Axis, calendar: TimelineCalendar) => !calendarMapsDays(calendar) && axis.start < 0 && axis.end > 0;

// ---------------------------------------------------------------------------
// Periods on the ruler

export interface PlacedPeriod {
  marker: TimelineMarker;
  left: number;
  right: number;
  width: number | null;
  row: number;
  labelWidth: number;
}

export function placePeriods(
  markers: readonly TimelineMarker[],
  x: (key: number) => number,
  width: number,
  measure: Measure
): { periods: PlacedPeriod[]; rows: number; rulerHeight: number } {
  const spans = markers.map((m) => {
    const left = x(m.start_key);
    const isSpanMarker = m.end_key !== null && m.end_key !== undefined && m.end_key > m.start_key;
    const w = isSpanMarker ? Math.max(16, x(m.end_key!) - left) : null;
    const right = w !== null ? left + w : left + measure(m.label, FONTS.period) + 18;
    return { marker: m, left, right, width: w, row: 0, labelWidth: 0 };
  });
  spans.sort((a, b) => a.left - b.left || (a.marker.id < b.marker.id ? -1 : a.marker.id > b.marker.id ? 1 : 0));
  const ends: number[] = [];
  for (const s of spans) {
    let r = ends.findIndex((end) => end <= s.left + 0.5);
    if (r < 0) {
      r = ends.length;
      ends.push(s.right);
    } else ends[r] = s.right;
    s.row = r;
  }
  for (const s of spans) {
    const inner = s.right - s.left - 14;
    const text = measure(s.marker.label, FONTS.period);
    if (text + 2 <= inner) s.labelWidth = inner;
    else {
      const next = spans.find((o) => o.row === s.row && o.left > s.left);
      const room = (next ? next.left : width) - s.left - 15;
      s.labelWidth = Math.max(inner, Math.min(text, room));
    }
  }
  const rows = ends.length;
  return { periods: spans, rows, rulerHeight: 42 + 24 * rows + (rows > 0 ? 6 : 0) };
}

// ---------------------------------------------------------------------------
// Nudging a drop

/** The start a drop lands on: a whole key, or halfway to the neighbour when taken. */
export function nudgeStart(start: number, otherStarts: readonly number[]): number {
  const k = Math.round(start);
  if (!otherStarts.includes(k)) return k;
  const d = start >= k ? 1 : -1;
  const beyond = otherStarts.filter((s) => (s - k) * d > 0);
  if (beyond.length === 0) return k + d * 0.5;
  const nearest = beyond.reduce((a, b) => (Math.abs(b - k) < Math.abs(a - k) ? b : a));
  return (k + nearest) / 2;
}

// ---------------------------------------------------------------------------
// Clashes

export interface Clash {
  other: string;
  who: string;
}

export function findClashes(events: readonly TimelineEvent[], entries: readonly CodexEntry[]): Map<string, Clash[]> {
  const byEntry = new Map<string, TimelineEvent[]>();
  for (const e of events) {
    for (const id of new Set(linkedIds(e))) {
      if (!byEntry.has(id)) byEntry.set(id, []);
      byEntry.get(id)!.push(e);
    }
  }
  const names = new Map(entries.map((e) => [e.id, e.name]));
  const out = new Map<string, Clash[]>();
  const note = (id: string, c: Clash) => {
    if (!out.has(id)) out.set(id, []);
    out.get(id)!.push(c);
  };
  for (const [entryId, list] of byEntry) {
    if (list.length < 2) continue;
    const sorted = [...list].sort(byStart);
    const who = names.get(entryId) ?? 'someone';
    for (let i = 0; i < sorted.length; i++) {
      const a = sorted[i];
      const end = a.end_sort_key ?? a.story_sort_key;
      for (let j = i + 1; j < sorted.length; j++) {
        const b = sorted[j];
        if (b.story_sort_key > end) continue;
        note(a.id, { other: b.title, who });
        note(b.id, { other: a.title, who });
      }
    }
  }
  return out;
}

export function clashText(clashes: readonly Clash[]): string {
  if (clashes.length === 0) return '';
  const first = clashes[0];
  const more = clashes.length > 1 ? ` (and ${clashes.length - 1} more)` : '';
  return `${first.who} is also in "${first.other}" at this time${more}`;
}

// ---------------------------------------------------------------------------
// People and ages

const BIRTH_LABELS = new Set(['born', 'birth', 'birth date', 'birthdate', 'date of birth', 'birthday', 'dob', 'd.o.b', 'd.o.b.']);

/** The key someone is born at, by the first birth field that reads. */
export function birthKey(
  entry: CodexEntry,
  fieldLabels: ReadonlyMap<string, string>,
  calendar: TimelineCalendar
): { key: number | null; raw: string | null } {
  const fields = entryFieldValues(entry);
  let raw: string | null = null;
  for (const [id, value] of Object.entries(fields)) {
    const label = (fieldLabels.get(id) ?? id).trim().toLowerCase();
    if (!BIRTH_LABELS.has(label)) continue;
    const text = String(value ?? '').trim();
    if (!text) continue;
    raw ??= text;
    if (calendarMapsDays(calendar)) {
      const day = parseStoryDate(text, null) ?? isoToDayNumber(text);
      if (day === null) continue;
      return { key: dayNumberToKey(day, calendar), raw: text };
    }
    const m = /^(?:[A-Za-z]+\s*)?\s*(-?\d+(?:\.\d+)?)$/.exec(text);
    if (m) return { key: Number(m[1]), raw: text };
  }
  return { key: null, raw };
}

export function ageText(at: number, born: number, calendar: TimelineCalendar, unitLabel: string): string | null {
  if (at < born) return null;
  const dk = keyToDayNumber(at, calendar);
  const db = keyToDayNumber(born, calendar);
  if (dk !== null && db !== null) {
    const a = dayNumberToYmd(dk);
    const b = dayNumberToYmd(db);
    let years = a.year - b.year;
    if (a.month < b.month || (a.month === b.month && a.day < b.day)) years--;
    if (years >= 1) return String(years);
    let months = (a.year - b.year) * 12 + (a.month - b.month);
    if (a.day < b.day) months--;
    if (months >= 1) return `${months} month${months === 1 ? '' : 's'}`;
    const days = dk - db;
    return `${days} day${days === 1 ? '' : 's'}`;
  }
  const n = Math.floor(at - born);
  return `${n} ${pluralizeUnit(unitLabel || 'Day', n)}`;
}

export interface Person {
  id: string;
  name: string;
  portrait: string | null;
  color: string;
  age: string | null;
}

export function peopleOf(
  event: TimelineEvent,
  entries: ReadonlyMap<string, CodexEntry>,
  fieldLabels: ReadonlyMap<string, string>,
  calendar: TimelineCalendar,
  unitLabel: string,
  colourOf: (entry: CodexEntry) => string | null = () => null
): Person[] {
  const out: Person[] = [];
  linkedIds(event).forEach((id, i) => {
    const entry = entries.get(id);
    if (!entry) return;
    const born = birthKey(entry, fieldLabels, calendar).key;
    out.push({
      id,
      name: entry.name,
      portrait: entry.portrait_path ?? null,
      color: colourOf(entry) ?? PALETTE_VALUES[i % 7],
      age: born === null ? null : ageText(event.story_sort_key, born, calendar, unitLabel)
    });
  });
  return out;
}

// ---------------------------------------------------------------------------
// The book's chapters and the story-order grid

export interface Folders {
  draftId: string | null;
  researchId: string | null;
  notesId: string | null;
  trashId: string | null;
}

export interface BookDoc {
  doc: DocumentLike;
  chapterId: string | null;
}

function childrenOf(docs: readonly DocumentLike[]): Map<string, DocumentLike[]> {
  const map = new Map<string, DocumentLike[]>();
  for (const d of docs) {
    const p = d.parent_id ?? '';
    if (!map.has(p)) map.set(p, []);
    map.get(p)!.push(d);
  }
  for (const list of map.values()) list.sort((a, b) => (a.position ?? 0) - (b.position ?? 0));
  return map;
}

export function inTrash(doc: DocumentLike | undefined, byId: ReadonlyMap<string, DocumentLike>, trashId: string | null): boolean {
  if (!trashId) return false;
  let d = doc;
  for (let i = 0; d && i < 1000; i++) {
    if (d.id === trashId || d.parent_id === trashId) return true;
    d = d.parent_id ? byId.get(d.parent_id) : undefined;
  }
  return false;
}

/** Chapters and scenes under the Draft in reading order, each with its nearest chapter. */
export function bookDocs(docs: readonly DocumentLike[], folders: Folders): BookDoc[] {
  const out: BookDoc[] = [];
  if (!folders.draftId) return out;
  const kids = childrenOf(docs);
  const walk = (parent: string, chapter: string | null, depth: number) => {
    if (depth > 1000) return;
    for (const d of kids.get(parent) ?? []) {
      if (d.id === folders.trashId) continue;
      const isChapter = d.doc_type === 'chapter';
      const here = isChapter ? d.id : chapter;
      if (isChapter || d.doc_type === 'scene') out.push({ doc: d, chapterId: here });
      walk(d.id, here, depth + 1);
    }
  };
  walk(folders.draftId, null, 0);
  return out;
}

/**
 * The 1-based place of each chapter or scene in reading order, and the
 * number of each chapter as the book prints it: a chapter set as a prologue
 * or an epilogue has none and is not counted.
 */
export function readingNumbers(book: readonly BookDoc[]): { reading: Map<string, number>; chapter: Map<string, number> } {
  const reading = new Map<string, number>();
  const chapter = new Map<string, number>();
  book.forEach((b, i) => {
    reading.set(b.doc.id, i + 1);
    if (b.doc.doc_type === 'chapter' && !b.doc.chapter_kind) chapter.set(b.doc.id, chapter.size + 1);
  });
  return { reading, chapter };
}

/** Where a document lives: under the Draft, Research, Notes, or elsewhere. */
export function docPlace(doc: DocumentLike | undefined, byId: ReadonlyMap<string, DocumentLike>, folders: Folders): 'draft' | 'research' | 'notes' | 'other' {
  let d = doc;
  for (let i = 0; d && i < 1000; i++) {
    if (d.parent_id === folders.draftId || d.id === folders.draftId) return 'draft';
    if (d.parent_id === folders.researchId || d.id === folders.researchId) return 'research';
    if (d.parent_id === folders.notesId || d.id === folders.notesId) return 'notes';
    d = d.parent_id ? byId.get(d.parent_id) : undefined;
  }
  return 'other';
}

export function chapterAbove(doc: DocumentLike | undefined, byId: ReadonlyMap<string, DocumentLike>): DocumentLike | null {
  let d = doc;
  for (let i = 0; d && i < 1000; i++) {
    if (d.doc_type === 'chapter') return d;
    d = d.parent_id ? byId.get(d.parent_id) : undefined;
  }
  return null;
}

/** "Chapter 2 · Name › Scene", or the name with its folder prefix. */
export function chapterLine(
  doc: DocumentLike | undefined,
  byId: ReadonlyMap<string, DocumentLike>,
  chapterNumbers: ReadonlyMap<string, number>,
  folders: Folders
): string {
  if (!doc) return '';
  const chapter = chapterAbove(doc, byId);
  const n = chapter ? chapterNumbers.get(chapter.id) : undefined;
  if (chapter && n !== undefined) {
    return chapter.id === doc.id ? `Chapter ${n} · ${chapter.name}` : `Chapter ${n} · ${chapter.name} › ${doc.name}`;
  }
  const place = docPlace(doc, byId, folders);
  const prefix = place === 'research' ? 'Research › ' : place === 'notes' ? 'Notes › ' : '';
  if (chapter && chapter.id !== doc.id) return `${prefix}${chapter.name} › ${doc.name}`;
  return `${prefix}${doc.name}`;
}

export interface GridColumn {
  id: string;
  label: string;
  number: number | null;
  scene: boolean;
  linked: boolean;
  docId: string | null;
}

export const NOT_IN_BOOK = '__not-in-book__';
export const IN_RESEARCH = '__in-research__';
export const IN_NOTES = '__in-notes__';

export function eventColumnId(
  e: TimelineEvent,
  byId: ReadonlyMap<string, DocumentLike>,
  book: readonly BookDoc[],
  folders: Folders
): string {
  const doc = e.document_id ? byId.get(e.document_id) : undefined;
  if (!doc) return NOT_IN_BOOK;
  const listed = new Set(book.filter((b) => b.doc.doc_type === 'chapter' || b.chapterId === null).map((b) => b.doc.id));
  let column = chapterAbove(doc, byId)?.id ?? null;
  if (!column) {
    let d: DocumentLike | undefined = doc;
    for (let i = 0; d && i < 1000; i++) {
      if (listed.has(d.id)) column = d.id;
      d = d.parent_id ? byId.get(d.parent_id) : undefined;
    }
  }
  if (column && listed.has(column)) return column;
  const place = docPlace(doc, byId, folders);
  if (place === 'research') return IN_RESEARCH;
  if (place === 'notes') return IN_NOTES;
  return NOT_IN_BOOK;
}

export function gridColumns(
  events: readonly TimelineEvent[],
  byId: ReadonlyMap<string, DocumentLike>,
  book: readonly BookDoc[],
  folders: Folders
): { columns: GridColumn[]; columnOf: Map<string, string> } {
  const columns: GridColumn[] = [];
  let n = 0;
  for (const b of book) {
    if (b.doc.doc_type === 'chapter') columns.push({ id: b.doc.id, label: b.doc.name, number: ++n, scene: false, linked: false, docId: b.doc.id });
    else if (b.chapterId === null) columns.push({ id: b.doc.id, label: b.doc.name, number: null, scene: true, linked: false, docId: b.doc.id });
  }
  const columnOf = new Map<string, string>();
  for (const e of events) columnOf.set(e.id, eventColumnId(e, byId, book, folders));
  const used = new Set(columnOf.values());
  if (used.has(IN_RESEARCH)) columns.push({ id: IN_RESEARCH, label: 'In Research', number: null, scene: false, linked: true, docId: null });
  if (used.has(IN_NOTES)) columns.push({ id: IN_NOTES, label: 'In Notes', number: null, scene: false, linked: true, docId: null });
  if (used.has(NOT_IN_BOOK)) columns.push({ id: NOT_IN_BOOK, label: 'Not in a chapter', number: null, scene: false, linked: false, docId: null });
  return { columns, columnOf };
}

// ---------------------------------------------------------------------------
// Search

export function searchEvents(events: readonly TimelineEvent[], text: string): TimelineEvent[] {
  const q = text.trim().toLowerCase();
  if (!q) return [];
  const scored: { e: TimelineEvent; s: number }[] = [];
  for (const e of events) {
    const title = (e.title ?? '').toLowerCase();
    let s = -1;
    if (title.startsWith(q)) s = 3;
    else if (title.split(/[^a-z0-9']+/).some((w) => w.startsWith(q))) s = 2;
    else if (title.includes(q)) s = 1;
    else if ((e.description ?? '').toLowerCase().includes(q)) s = 0;
    if (s >= 0) scored.push({ e, s });
  }
  scored.sort((a, b) => b.s - a.s || a.e.story_sort_key - b.e.story_sort_key);
  return scored.slice(0, 8).map((x) => x.e);
}
