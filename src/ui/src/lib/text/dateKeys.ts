// Date keys the program stores and compares ("2026-12-27"). Each is built
// by hand from the date's own fields, never through the browser's locale,
// so that every engine makes the same key for the same day.

const pad = (n: number) => String(n).padStart(2, '0');

/** The local calendar date of `d` as "YYYY-MM-DD". */
export function localDateKey(d: Date = new Date()): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** The UTC calendar date of `d` as "YYYY-MM-DD". */
export function utcDateKey(d: Date = new Date()): string {
  return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}`;
}

/** The local time of day of `d` as "HH:MM:SS". */
export function localTimeKey(d: Date = new Date()): string {
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}
