// The numbers and shapes behind the statistics view: chart ranges and
// buckets with their labels, chart scales, the year heat map, the session
// log's day groups and time-zone text, and the word-target field's rules.
// Pure functions over day keys and records; the view supplies the store.

import { addDays, dayDiff, keyToDate, startOfWeek } from '../../stores/goals';

export type RangeChoice = '30' | '90' | 'year' | 'all' | 'custom';
export type Unit = 'days' | 'weeks' | 'months';
export interface Range {
  start: string;
  end: string;
}

export const RANGE_LABELS: Record<RangeChoice, string> = {
  '30': 'in the last 30 days',
  '90': 'in the last 90 days',
  year: 'this year',
  all: 'in all',
  custom: 'in this range'
};

export const RANGE_OPTIONS: [RangeChoice, string][] = [
  ['30', 'Last 30 days'],
  ['90', 'Last 90 days'],
  ['year', 'This year'],
  ['all', 'All time'],
  ['custom', 'Custom range…']
];

const COMPARED: Record<RangeChoice, string> = {
  '30': '30 days',
  '90': '90 days',
  year: 'same stretch of last year',
  all: 'same length of time',
  custom: 'same length of time'
};

export function chartRange(
  choice: RangeChoice,
  today: string,
  customStart: string | null,
  customEnd: string | null,
  firstWithWords: string | null
): Range | null {
  if (choice === '30') return { start: addDays(today, -29), end: today };
  if (choice === '90') return { start: addDays(today, -89), end: today };
  if (choice === 'year') return { start: `${today.slice(0, 4)}-01-01`, end: today };
  if (choice === 'all') return null;
  if (!customStart && !customEnd) return null;
  const end = customEnd ?? today;
  const start = customStart ?? (firstWithWords && firstWithWords < end ? firstWithWords : end);
  return start <= end ? { start, end } : { start: end, end: start };
}

export function daysOf(range: Range): string[] {
  const n = dayDiff(range.start, range.end);
  return Array.from({ length: Math.max(0, n + 1) }, (_, i) => addDays(range.start, i));
}

/** Total and average over the days with words; all days when there is no range. */
export function rangeTotals(words: (key: string) => number, keys: string[]): { total: number; days: number; average: number } {
  let total = 0;
  let days = 0;
  for (const k of keys) {
    const w = words(k);
    if (w > 0) {
      total += w;
      days += 1;
    }
  }
  return { total, days, average: days > 0 ? Math.round(total / days) : 0 };
}

export interface Trend {
  text: string;
  direction: 'up' | 'down' | 'flat' | 'none';
  note: string;
}

export function trendOf(choice: RangeChoice, range: Range, words: (key: string) => number): Trend {
  const length = dayDiff(range.start, range.end) + 1;
  const before = { start: addDays(range.start, -length), end: addDays(range.start, -1) };
  const current = rangeTotals(words, daysOf(range)).total;
  const previous = rangeTotals(words, daysOf(before)).total;
  if (previous === 0) {
    return current > 0
      ? { text: 'New', direction: 'up', note: 'no earlier period to compare with' }
      : { text: 'N/A', direction: 'none', note: 'no earlier period to compare with' };
  }
  const pct = Math.round(((current - previous) / previous) * 100);
  return {
    text: pct > 0 ? `+${pct}%` : `${pct}%`,
    direction: pct > 0 ? 'up' : pct < 0 ? 'down' : 'flat',
    note: `compared with the ${COMPARED[choice]} before`
  };
}

// ---------------------------------------------------------------------------
// Buckets and labels

export interface Bucket {
  key: string;
  words: number;
  long: string;
  short: string;
}

const shortDay = (key: string, locale?: string) =>
  keyToDate(key).toLocaleDateString(locale, { month: 'short', day: 'numeric' });

export function bucketLabels(key: string, unit: Unit, locale?: string): { long: string; short: string } {
  if (unit === 'months') {
    const d = keyToDate(`${key}-01`);
    return {
      long: d.toLocaleDateString(locale, { month: 'long', year: 'numeric' }),
      short: d.toLocaleDateString(locale, { month: 'short' })
    };
  }
  if (unit === 'weeks') {
    const saturday = addDays(key, 6);
    return {
      long: `${shortDay(key, locale)} – ${shortDay(saturday, locale)}, ${saturday.slice(0, 4)}`,
      short: shortDay(key, locale)
    };
  }
  return {
    long: keyToDate(key).toLocaleDateString(locale, { weekday: 'short', month: 'short', day: 'numeric', year: 'numeric' }),
    short: shortDay(key, locale)
  };
}

export function bucketKey(day: string, unit: Unit): string {
  if (unit === 'weeks') return startOfWeek(day);
  if (unit === 'months') return day.slice(0, 7);
  return day;
}

/** Every day of the range (zero days included) gathered into buckets in time order. */
export function chartSeries(days: string[], words: (key: string) => number, unit: Unit, locale?: string): Bucket[] {
  const out: Bucket[] = [];
  for (const day of days) {
    const key = bucketKey(day, unit);
    let last = out[out.length - 1];
    if (!last || last.key !== key) {
      last = { key, words: 0, ...bucketLabels(key, unit, locale) };
      out.push(last);
    }
    last.words += words(day);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Chart scales

/** 1, 2, 5 or 10 times a power of ten: the smallest at least the value. */
export function niceCeiling(value: number): number {
  const v = Math.max(1, value);
  const p = Math.pow(10, Math.floor(Math.log10(v)));
  for (const m of [1, 2, 5, 10]) if (m * p >= v - 1e-9) return m * p;
  return 10 * p;
}

export function formatTick(n: number, locale?: string): string {
  if (n >= 10_000) {
    return new Intl.NumberFormat(locale, { notation: 'compact', maximumFractionDigits: 1 }).format(n);
  }
  return Math.round(n).toLocaleString(locale);
}

export function yTicks(max: number): number[] {
  return max % 2 === 0 ? [0, max / 2, max] : [0, max];
}

/** Bucket positions that carry an x label: at most six, spread evenly. */
export function xTickPositions(buckets: number): number[] {
  if (buckets <= 0) return [];
  if (buckets === 1) return [0];
  const k = Math.min(6, buckets);
  const out: number[] = [];
  for (let j = 0; j < k; j++) {
    const p = Math.round((j / (k - 1)) * (buckets - 1));
    if (!out.includes(p)) out.push(p);
  }
  return out;
}

export const WORDS_CHART = { width: 800, height: 220, left: 44, right: 12, top: 12, bottom: 26 };
export const CHAPTER_CHART = { width: 800, height: 200, left: 44, right: 12, top: 14, bottom: 30 };

export function wordsChartLayout(buckets: Bucket[], goal: number) {
  const c = WORDS_CHART;
  const plotW = c.width - c.left - c.right;
  const plotH = c.height - c.top - c.bottom;
  const largest = buckets.reduce((m, b) => Math.max(m, b.words), 0);
  const max = niceCeiling(Math.max(1, largest, goal));
  const slot = plotW / Math.max(1, buckets.length);
  const barWidth = Math.max(1.5, Math.min(28, slot * 0.64));
  const y = (v: number) => c.top + plotH - (v / max) * plotH;
  const points = buckets.map((b, i) => ({ x: c.left + slot * (i + 0.5), y: y(b.words), bucket: b }));
  return { max, slot, barWidth, radius: Math.min(3, barWidth / 3), y, points, baseline: c.top + plotH };
}

export function chapterStep(largest: number): number {
  if (largest > 8000) return 2000;
  if (largest > 3000) return 1000;
  if (largest > 800) return 500;
  return 100;
}

export function chapterChartLayout(chapters: { name: string; words: number }[]) {
  const c = CHAPTER_CHART;
  const plotW = c.width - c.left - c.right;
  const plotH = c.height - c.top - c.bottom;
  const largest = Math.max(1, ...chapters.map((ch) => ch.words));
  const step = chapterStep(largest);
  const max = Math.max(step, Math.ceil(largest / step) * step);
  const total = chapters.reduce((s, ch) => s + ch.words, 0);
  const average = chapters.length > 0 ? Math.round(total / chapters.length) : 0;
  const slot = plotW / Math.max(1, chapters.length);
  const barWidth = Math.max(2, Math.min(34, slot * 0.72));
  const every = Math.ceil(chapters.length / 20) || 1;
  const bars = chapters.map((ch, i) => {
    const h = ch.words > 0 ? Math.max(1.5, (ch.words / max) * plotH) : 0;
    return {
      ...ch,
      number: i + 1,
      x: c.left + slot * i + (slot - barWidth) / 2,
      y: c.top + plotH - h,
      height: h,
      labelled: i % every === 0
    };
  });
  const ticks = [0, Math.round(max / 2), max];
  const y = (v: number) => c.top + plotH - (v / max) * plotH;
  return { max, step, average, slot, barWidth, bars, ticks, y, baseline: c.top + plotH };
}

// ---------------------------------------------------------------------------
// The year heat map

export interface HeatCell {
  key: string;
  words: number;
  level: number;
  future: boolean;
  outlined: boolean;
  active: boolean;
}

export const ENGLISH_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

export function englishDate(key: string): string {
  const [y, m, d] = key.split('-').map(Number);
  return `${ENGLISH_MONTHS[m - 1]} ${d}, ${y}`;
}

export interface HeatInput {
  today: string;
  words: (key: string) => number;
  allWords: number[];
  active: (key: string) => boolean;
  /** Whether a day reached the daily goal; null when days are not outlined. */
  atGoal: ((key: string) => boolean) | null;
}

export function heatMap(input: HeatInput) {
  const lastSaturday = addDays(startOfWeek(input.today), 6);
  const first = addDays(lastSaturday, -370);
  const largest = Math.max(1, ...input.allWords);
  const columns: HeatCell[][] = [];
  const months: { column: number; label: string }[] = [];
  let written = 0;
  let reached = 0;
  for (let c = 0; c < 53; c++) {
    const column: HeatCell[] = [];
    for (let r = 0; r < 7; r++) {
      const key = addDays(first, c * 7 + r);
      const future = key > input.today;
      const words = future ? 0 : input.words(key);
      const outlined = !future && !!input.atGoal && input.atGoal(key);
      const active = !future && input.active(key);
      if (active) written += 1;
      if (outlined) reached += 1;
      column.push({ key, words, future, outlined, active, level: future || words <= 0 ? 0 : Math.ceil((words / largest) * 4) });
      if (key.endsWith('-01') && c <= 51) months.push({ column: c, label: ENGLISH_MONTHS[Number(key.slice(5, 7)) - 1] });
    }
    columns.push(column);
  }
  const outlining = input.atGoal !== null;
  const plural = (n: number) => (n === 1 ? 'day' : 'days');
  const caption =
    'Each square is a day; darker means more words' +
    (outlining ? ', and outlined days reached your goal' : '') +
    '.' +
    ` You wrote on ${written} ${plural(written)} in the last year` +
    (outlining ? `, ${reached} of them at your goal` : '') +
    '.';
  return { columns, months, caption, written, reached };
}

export function heatCellTitle(cell: HeatCell, locale?: string): string {
  if (cell.future) return 'No day';
  return `${cell.words.toLocaleString(locale)} words on ${englishDate(cell.key)}${cell.outlined ? ', goal met' : ''}`;
}

// ---------------------------------------------------------------------------
// The session log

export interface Session {
  at: string;
  doc_name?: string | null;
  place?: string | null;
  words_added: number;
  words_removed: number;
  chars_added: number;
  chars_removed: number;
  pasted_words: number;
  pasted_chars: number;
}

export const PLACE_NAMES: Record<string, string> = { research: 'Research', notes: 'Notes', trash: 'Trash' };

export function placeOf(s: Session): string {
  return s.place || 'draft';
}

export interface DayGroup {
  date: string;
  sessions: Session[];
  complete: boolean;
  counted: number;
  documents: number;
  added: number;
  removed: number;
  pasted: number;
  outside: number;
}

/** Groups in the order answered (newest first); the last is incomplete while older sessions remain. */
export function groupSessions(sessions: Session[], moreRemain: boolean): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const s of sessions) {
    const date = String(s.at ?? '').slice(0, 10);
    let g = groups[groups.length - 1];
    if (!g || g.date !== date) {
      g = { date, sessions: [], complete: true, counted: 0, documents: 0, added: 0, removed: 0, pasted: 0, outside: 0 };
      groups.push(g);
    }
    g.sessions.push(s);
  }
  for (const g of groups) {
    const counted = g.sessions.filter((s) => placeOf(s) === 'draft');
    g.counted = counted.length;
    g.documents = new Set(counted.map((s) => s.doc_name ?? '')).size;
    g.added = counted.reduce((n, s) => n + (s.words_added || 0), 0);
    g.removed = counted.reduce((n, s) => n + (s.words_removed || 0), 0);
    g.pasted = counted.reduce((n, s) => n + (s.pasted_words || 0), 0);
    g.outside = g.sessions.length - counted.length;
  }
  if (moreRemain && groups.length > 0) groups[groups.length - 1].complete = false;
  return groups;
}

/** "UTC", or "UTC+5:30", "UTC−8" from the offset of a recorded time; the raw text when it does not fit. */
export function zoneText(at: string): string {
  const m = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(Z|([+-])(\d{2}):?(\d{2}))$/.exec(at);
  if (!m) return at;
  if (m[1] === 'Z') return 'UTC';
  const sign = m[2] === '-' ? '−' : '+';
  return `UTC${sign}${Number(m[3])}${m[4] === '00' ? '' : `:${m[4]}`}`;
}

export function longDate(key: string, locale?: string): string {
  return keyToDate(key).toLocaleDateString(locale, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' });
}

export function shortDate(key: string, locale?: string): string {
  return keyToDate(key).toLocaleDateString(locale, { month: 'short', day: 'numeric', year: 'numeric' });
}

// ---------------------------------------------------------------------------
// Word targets of documents

export const TARGET_LIMIT = 10_000_000;

/** The words typed into the target field, or the error to show. */
export function parseTargetWords(text: string, someHaveTarget: boolean, locale?: string): { words: number } | { error: string } {
  const plain = text.replace(/[,\s]/g, '');
  const n = /^\d+(\.\d+)?$/.test(plain) ? Math.round(Number(plain)) : NaN;
  if (Number.isFinite(n) && n >= 1 && n <= TARGET_LIMIT) return { words: n };
  if (Number.isFinite(n) && n > TARGET_LIMIT) return { error: `Enter up to ${TARGET_LIMIT.toLocaleString(locale)} words.` };
  return {
    error: someHaveTarget ? 'Enter a number of words, or Clear to remove the target.' : 'Enter a number of words.'
  };
}
