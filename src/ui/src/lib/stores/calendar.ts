// The story calendar: pure functions that tie timeline keys to days of the
// proleptic Gregorian calendar (astronomical years, day 0 = 1970-01-01),
// read free-text story dates and guess a calendar from older date texts.

import { localDateKey } from '../text/dateKeys';

export interface TimelineCalendar {
  enabled: boolean;
  epoch_date: string;
  days_per_unit: number;
  date_field_id: string | null;
}

export const CALENDAR_OFF: TimelineCalendar = { enabled: false, epoch_date: '', days_per_unit: 1, date_field_id: null };

export type Granularity = 'day' | 'month' | 'year';
export type DateOrder = 'dmy' | 'mdy';

export const MONTH_NAMES = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December'
];
export const MONTH_SHORT = MONTH_NAMES.map((m) => m.slice(0, 3));

function floorDiv(a: number, b: number): number {
  return Math.floor(a / b);
}

/** Whole days since 1970-01-01; a day past its month's end rolls into the next month. */
export function ymdToDayNumber(year: number, month: number, day: number): number {
  // Days from civil, over 400-year eras.
  const y = month <= 2 ? year - 1 : year;
  const era = floorDiv(y, 400);
  const yoe = y - era * 400;
  const mp = (month + 9) % 12;
  const doy = floorDiv(153 * mp + 2, 5) + 1 - 1;
  const doe = yoe * 365 + floorDiv(yoe, 4) - floorDiv(yoe, 100) + doy;
  return era * 146097 + doe - 719468 + (day - 1);
}

export function dayNumberToYmd(dayNumber: number): { year: number; month: number; day: number } {
  const z = Math.round(dayNumber) + 719468;
  const era = floorDiv(z, 146097);
  const doe = z - era * 146097;
  const yoe = floorDiv(doe - floorDiv(doe, 1460) + floorDiv(doe, 36524) - floorDiv(doe, 146096), 365);
  const doy = doe - (365 * yoe + floorDiv(yoe, 4) - floorDiv(yoe, 100));
  const mp = floorDiv(5 * doy + 2, 153);
  const day = doy - floorDiv(153 * mp + 2, 5) + 1;
  const month = mp < 10 ? mp + 3 : mp - 9;
  const year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return { year, month, day };
}

const ISO = /^(-?)(\d{1,6})-(\d{1,2})-(\d{1,2})$/;

export function isoToDayNumber(text: string | null | undefined): number | null {
  const m = ISO.exec(String(text ?? '').trim());
  if (!m) return null;
  const year = Number(m[2]) * (m[1] ? -1 : 1);
  const month = Number(m[3]);
  const day = Number(m[4]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  return ymdToDayNumber(year, month, day);
}

export function dayNumberToIso(dayNumber: number): string {
  const { year, month, day } = dayNumberToYmd(dayNumber);
  const y = year < 0 ? `-${String(-year).padStart(4, '0')}` : String(year).padStart(4, '0');
  return `${y}-${String(month).padStart(2, '0')}-${String(day).padStart(2, '0')}`;
}

function usable(calendar: TimelineCalendar | null | undefined): { epoch: number; dpu: number } | null {
  if (!calendar || !calendar.enabled) return null;
  const epoch = isoToDayNumber(calendar.epoch_date);
  const dpu = Number(calendar.days_per_unit);
  if (epoch === null || !Number.isFinite(dpu) || dpu === 0) return null;
  return { epoch, dpu };
}

/** Whether keys map to days under this calendar. */
export function calendarMapsDays(calendar: TimelineCalendar | null | undefined): boolean {
  return usable(calendar) !== null;
}

export function keyToDayNumber(key: number, calendar: TimelineCalendar | null | undefined): number | null {
  const c = usable(calendar);
  if (!c) return null;
  const day = Math.round(c.epoch + key * c.dpu);
  return Number.isFinite(day) ? day : null;
}

export function dayNumberToKey(day: number, calendar: TimelineCalendar | null | undefined): number | null {
  const c = usable(calendar);
  if (!c) return null;
  const key = (day - c.epoch) / c.dpu;
  return Number.isFinite(key) ? key : null;
}

export function daysPerStep(step: number, calendar: TimelineCalendar | null | undefined): number {
  const dpu = Number(calendar?.days_per_unit);
  return Math.abs(step * (dpu && Number.isFinite(dpu) ? dpu : 1));
}

export function granularityForStep(days: number): Granularity {
  if (days < 45) return 'day';
  if (days < 730) return 'month';
  return 'year';
}

/** A year as written: astronomical year 0 is "1 BC". */
export function yearText(year: number): string {
  return year <= 0 ? `${1 - year} BC` : String(year);
}

export function formatDayNumber(day: number, granularity: Granularity): string {
  const { year, month, day: d } = dayNumberToYmd(day);
  if (granularity === 'year') return yearText(year);
  if (granularity === 'month') return `${MONTH_SHORT[month - 1]} ${yearText(year)}`;
  return `${d} ${MONTH_SHORT[month - 1]} ${yearText(year)}`;
}

export function formatKeyAsDate(key: number, calendar: TimelineCalendar | null | undefined, granularity: Granularity = 'day'): string | null {
  const day = keyToDayNumber(key, calendar);
  return day === null ? null : formatDayNumber(day, granularity);
}

function counted(n: number, unit: string): string {
  return `${n} ${unit}${n === 1 ? '' : 's'}`;
}

export function formatDaySpan(days: number): string {
  if (days === 0) return '0 days';
  if (days < 1) return counted(Math.round(days * 24), 'hour');
  if (days < 14) return counted(Math.round(days), 'day');
  if (days < 61) return counted(Math.round(days / 7), 'week');
  if (days < 730) return counted(Math.round(days / 30.44), 'month');
  return counted(Math.round(days / 365.25), 'year');
}

export function formatElapsed(keys: number, calendar: TimelineCalendar | null | undefined): string | null {
  if (!calendar || !calendar.enabled) return null;
  const dpu = Number(calendar.days_per_unit);
  if (!Number.isFinite(dpu) || dpu === 0) return null;
  return formatDaySpan(Math.abs(keys * dpu));
}

export function pluralizeUnit(label: string | null | undefined, n: number): string {
  const word = String(label ?? '').trim().toLowerCase() || 'unit';
  if (Math.abs(n) === 1) return word;
  if (/[^aeiou]y$/.test(word)) return `${word.slice(0, -1)}ies`;
  if (/(epoch|monarch|stomach)$/.test(word)) return `${word}s`;
  if (/(s|x|z|ch|sh)$/.test(word)) return `${word}es`;
  return `${word}s`;
}

export function localDateOrder(): DateOrder {
  try {
    const lang = String(globalThis.navigator?.language ?? '');
    return lang.toLowerCase().startsWith('en-us') ? 'mdy' : 'dmy';
  } catch {
    return 'dmy';
  }
}

function monthFromName(word: string): number | null {
  const w = word.toLowerCase().replace(/\.$/, '');
  for (let i = 0; i < 12; i++) {
    const full = MONTH_NAMES[i].toLowerCase();
    if (w === full || w === full.slice(0, 3)) return i + 1;
  }
  return null;
}

function validYmd(y: number, m: number, d: number): number | null {
  if (m < 1 || m > 12 || d < 1 || d > 31) return null;
  return ymdToDayNumber(y, m, d);
}

/** Reads a free-text story date into a day number; none when it does not read. */
export function parseStoryDate(text: string | null | undefined, order: DateOrder | null = null): number | null {
  const t = String(text ?? '')
    .trim()
    .replace(/,/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  if (!t) return null;
  const iso = isoToDayNumber(t);
  if (iso !== null) return iso;
  let m = /^(\d{4})[/.](\d{1,2})[/.](\d{1,2})$/.exec(t);
  if (m) {
    const v = validYmd(Number(m[1]), Number(m[2]), Number(m[3]));
    if (v !== null) return v;
  }
  m = /^(\d{1,2})[-/.](\d{1,2})[-/.](\d{4})$/.exec(t);
  if (m) {
    const a = Number(m[1]);
    const b = Number(m[2]);
    let day: number;
    let month: number;
    if (a > 12) [day, month] = [a, b];
    else if (b > 12) [day, month] = [b, a];
    else if (order === 'mdy') [month, day] = [a, b];
    else if (order === 'dmy') [day, month] = [a, b];
    else return null;
    return validYmd(Number(m[3]), month, day);
  }
  const words = t.split(' ');
  if (words.length === 3) {
    const [w0, w1, w2] = words;
    if (/^\d{1,2}$/.test(w0) && /^\d{4}$/.test(w2)) {
      const month = monthFromName(w1);
      if (month !== null) return validYmd(Number(w2), month, Number(w0));
    }
    if (/^\d{1,2}$/.test(w1) && /^\d{4}$/.test(w2)) {
      const month = monthFromName(w0);
      if (month !== null) return validYmd(Number(w2), month, Number(w1));
    }
  }
  if (words.length === 2 && /^\d{4}$/.test(words[1])) {
    const month = monthFromName(words[0]);
    if (month !== null) return ymdToDayNumber(Number(words[1]), month, 1);
  }
  if (/^\d{4}$/.test(t)) return ymdToDayNumber(Number(t), 1, 1);
  return null;
}

/** Guesses a calendar from events' older date texts by a least-squares line. */
export function detectCalendar(
  events: readonly { story_date_label?: string | null; story_sort_key?: number | null }[]
): { calendar: TimelineCalendar | null; matched: number } {
  const points: [number, number][] = [];
  for (const e of events) {
    const day = parseStoryDate(e.story_date_label ?? '', null);
    const key = Number(e.story_sort_key);
    if (day !== null && e.story_sort_key !== null && e.story_sort_key !== undefined && Number.isFinite(key)) points.push([key, day]);
  }
  if (points.length === 0) return { calendar: null, matched: 0 };
  const keys = new Set(points.map((p) => p[0]));
  if (keys.size < 2) {
    const [key, day] = points[0];
    return {
      calendar: { enabled: true, epoch_date: dayNumberToIso(day - key), days_per_unit: 1, date_field_id: null },
      matched: points.length
    };
  }
  const mk = points.reduce((s, p) => s + p[0], 0) / points.length;
  const md = points.reduce((s, p) => s + p[1], 0) / points.length;
  let num = 0;
  let den = 0;
  for (const [k, d] of points) {
    num += (k - mk) * (d - md);
    den += (k - mk) * (k - mk);
  }
  let slope = den === 0 ? 1 : num / den;
  if (!Number.isFinite(slope) || slope <= 0) slope = 1;
  slope = Math.round(slope * 10000) / 10000;
  const intercept = md - slope * mk;
  return {
    calendar: { enabled: true, epoch_date: dayNumberToIso(Math.round(intercept)), days_per_unit: slope, date_field_id: null },
    matched: points.length
  };
}

/** Today's local date as ISO text. */
export function todayIso(now = new Date()): string {
  return localDateKey(now);
}
