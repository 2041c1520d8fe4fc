// Bug reports and feature requests sent to the maker's feedback service.

export const FEEDBACK_URL = 'https://api.parvel.app/feedback';
export const FEEDBACK_TIMEOUT_MS = 20_000;
export const WEEKLY_LIMIT = 20;
export const WEEK_MS = 10_080 * 60_000;
export const DESCRIPTION_MAX = 4000;
export const TITLE_MAX = 200;
export const EMAIL_KEY = 'parvel_feedback_email';
export const TIMESTAMPS_KEY = 'parvel_feedback_timestamps';

export const TIMEOUT_TEXT = 'Request timed out. Check your connection and try again.';
export const LIMIT_TEXT = 'Limit reached. Try again next week.';

export type FeedbackType = 'bug' | 'feature';

export interface FeedbackReport {
  type: FeedbackType;
  title: string | null;
  email: string | null;
  description: string;
  attachments: string[];
}

export function buildReport(fields: {
  type: FeedbackType;
  title: string;
  email: string;
  description: string;
  attachments: string[];
}): FeedbackReport {
  const title = fields.title.trim();
  const email = fields.email.trim();
  return {
    type: fields.type,
    title: title === '' ? null : title,
    email: email === '' ? null : email,
    description: fields.description.trim(),
    attachments: [...fields.attachments]
  };
}

/** The times of reports sent in the last 7 days. */
export function recentSends(storage: Storage | null, now: number): number[] {
  try {
    const list = JSON.parse(storage?.getItem(TIMESTAMPS_KEY) ?? '[]') as unknown;
    if (!Array.isArray(list)) return [];
    return list.filter((t): t is number => typeof t === 'number' && Number.isFinite(t) && now - t < WEEK_MS);
  } catch {
    return [];
  }
}

export function remainingThisWeek(storage: Storage | null, now: number): number {
  return Math.max(0, WEEKLY_LIMIT - recentSends(storage, now).length);
}

export function footerNote(remaining: number): string {
  if (remaining <= 0) return LIMIT_TEXT;
  if (remaining <= 2) return `${remaining} of ${WEEKLY_LIMIT} remaining this week.`;
  return 'Reports go directly to the Parvel team.';
}

/** The counter under the description: shown above 2000 characters. */
export function counterText(length: number): string | null {
  if (length <= 2000) return null;
  return `${length.toLocaleString()} / ${DESCRIPTION_MAX.toLocaleString()}`;
}

export const nearLimit = (length: number) => length > 3600;

export function limitHint(): string {
  return `Approaching the ${DESCRIPTION_MAX.toLocaleString()}-character limit. If you need more room, send what matters most here and mention there's more — we'll email you back.`;
}

class TimeoutError extends Error {}

/**
 * Sends one report. Resolves when the service took it; rejects with the
 * text to show: the time-out sentence, the answer's body, "HTTP " and the
 * status, or the network error's text.
 */
export async function sendReport(report: FeedbackReport, fetcher: typeof fetch = fetch, timeoutMs = FEEDBACK_TIMEOUT_MS): Promise<void> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | null = null;
  let expired = false;
  const timedOut = new Promise<never>((_, fail) => {
    timer = setTimeout(() => {
      expired = true;
      fail(new TimeoutError());
      controller.abort();
    }, timeoutMs);
  });
  timedOut.catch(() => {});
  try {
    const res = await Promise.race([
      fetcher(FEEDBACK_URL, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(report),
        credentials: 'omit',
        signal: controller.signal
      }),
      timedOut
    ]);
    if (!res.ok) {
      let body = '';
      try {
        body = await Promise.race([res.text(), timedOut]);
      } catch (err) {
        if (err instanceof TimeoutError) throw err;
      }
      throw new Error(body.trim() !== '' ? body : `HTTP ${res.status}`);
    }
  } catch (err) {
    // the aborted request may fail before the time-out itself is seen
    if (err instanceof TimeoutError || expired) throw TIMEOUT_TEXT;
    if (err instanceof Error) throw err.message || 'Something went wrong.';
    throw typeof err === 'string' && err !== '' ? err : 'Something went wrong.';
  } finally {
    if (timer !== null) clearTimeout(timer);
  }
}

/** Records a sent report: its time, and the e-mail when one was given. */
export function recordSent(storage: Storage | null, report: FeedbackReport, now: number): void {
  try {
    const list = recentSends(storage, now);
    list.push(now);
    storage?.setItem(TIMESTAMPS_KEY, JSON.stringify(list));
    if (report.email) storage?.setItem(EMAIL_KEY, report.email);
  } catch {
    // storage is optional
  }
}

export function safeStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}
