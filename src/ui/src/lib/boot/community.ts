// The community board of the start screen (behind a local-storage flag):
// events from the maker's web service, cached, and the hourly sprint.

export const WEB_SERVICE = 'https://www.parvel.app';
export const COMMUNITY_PAGE = `${WEB_SERVICE}/world/`;
export const EVENTS_URL = `${WEB_SERVICE}/world/events`;
export const COMMUNITY_FLAG_KEY = 'parvel.world';
export const EVENTS_CACHE_KEY = 'parvel.world.events';
export const COLLAPSED_KEY = 'parvel.world.collapsed';
export const FETCH_EVERY_MS = 15 * 60_000;
export const FETCH_TIMEOUT_MS = 5000;
export const TICK_MS = 10_000;

export const SOCIAL_LINKS = [
  { network: 'Instagram', short: 'IG', url: 'https://www.instagram.com/parvel.app' },
  { network: 'YouTube', short: 'YT', url: 'https://www.youtube.com/@parvelapp' },
  { network: 'TikTok', short: 'TT', url: 'https://www.tiktok.com/@parvel.app' }
] as const;

export interface CommunityEvent {
  id: string;
  title: string;
  start: number;
  minutes: number;
  place: string | null;
  url: string;
}

const isMakerDomain = (host: string) => host === 'parvel.app' || host.endsWith('.parvel.app');

/** The event's link when it is a secure address on the maker's domain, else the community page. */
export function safeEventUrl(raw: unknown): string {
  if (typeof raw !== 'string') return COMMUNITY_PAGE;
  try {
    const url = new URL(raw);
    if (url.protocol === 'https:' && isMakerDomain(url.hostname) && url.username === '' && url.password === '') {
      return url.toString();
    }
  } catch {
    // not an address
  }
  return COMMUNITY_PAGE;
}

/** The address a row opens: "ref=app" added, "/world" completed to "/world/". */
export function withAppRef(link: string): string {
  const url = new URL(link);
  if (url.pathname === '/world') url.pathname = '/world/';
  url.searchParams.set('ref', 'app');
  return url.toString();
}

const clip = (s: string, n: number) => Array.from(s).slice(0, n).join('');

/** The events of a service answer, or null when the answer does not count. */
export function parseEvents(answer: unknown): CommunityEvent[] | null {
  if (!answer || typeof answer !== 'object') return null;
  const a = answer as Record<string, unknown>;
  if (a.ok !== true || !Array.isArray(a.events)) return null;
  const out: CommunityEvent[] = [];
  for (const raw of a.events) {
    if (!raw || typeof raw !== 'object') continue;
    const e = raw as Record<string, unknown>;
    const title = typeof e.title === 'string' ? clip(e.title.replace(/\s+/g, ' ').trim(), 80) : '';
    const start = typeof e.start === 'number' && Number.isFinite(e.start) ? e.start : null;
    if (title === '' || start === null) continue;
    const m = typeof e.minutes === 'number' && Number.isFinite(e.minutes) ? Math.round(e.minutes) : NaN;
    const minutes = m >= 1 && m <= 1440 ? m : 60;
    const id = typeof e.id === 'string' && e.id !== '' ? clip(e.id, 40) : `${start}-${title}`;
    const placeRaw = typeof e.placeName === 'string' && e.placeName.trim() !== '' ? e.placeName : e.place;
    const place = typeof placeRaw === 'string' && placeRaw.trim() !== '' ? clip(placeRaw.trim(), 40) : null;
    out.push({ id, title, start, minutes, place, url: safeEventUrl(e.url) });
  }
  out.sort((x, y) => x.start - y.start);
  return out.slice(0, 20);
}

/** The next three events that have not ended. */
export function upcoming(events: CommunityEvent[], now: number): CommunityEvent[] {
  return events.filter((e) => e.start + e.minutes * 60_000 > now).slice(0, 3);
}

const time = (d: Date) => d.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });

function dayStart(ms: number): number {
  const d = new Date(ms);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
}

/** "On now", "Today, 18:00", "Tomorrow, 9:00" or "Sat 3 Jan, 9:00", then " · " and the place. */
export function eventWhen(event: CommunityEvent, now: number): string {
  const start = new Date(event.start);
  let when: string;
  if (event.start <= now) when = 'On now';
  else {
    const days = Math.round((dayStart(event.start) - dayStart(now)) / 86_400_000);
    if (days === 0) when = `Today, ${time(start)}`;
    else if (days === 1) when = `Tomorrow, ${time(start)}`;
    else {
      const day = start.toLocaleDateString(undefined, { weekday: 'short', day: 'numeric', month: 'short' });
      when = `${day}, ${time(start)}`;
    }
  }
  return event.place ? `${when} · ${event.place}` : when;
}

export interface SprintState {
  on: boolean;
  minutes: number;
}

/** The hourly sprint: 45 minutes from the start of every hour. */
export function sprintState(now: number): SprintState {
  const d = new Date(now);
  const intoHour = d.getMinutes() * 60_000 + d.getSeconds() * 1000 + d.getMilliseconds();
  const sprintMs = 45 * 60_000;
  if (intoHour < sprintMs) return { on: true, minutes: Math.max(1, Math.ceil((sprintMs - intoHour) / 60_000)) };
  return { on: false, minutes: Math.max(1, Math.ceil((3_600_000 - intoHour) / 60_000)) };
}

export function sprintLine(s: SprintState, collapsed: boolean): string {
  if (collapsed) return s.on ? `sprint on now, ${s.minutes} min left` : `next sprint in ${s.minutes} min`;
  return s.on ? `On now, ${s.minutes} min left` : `Starts in ${s.minutes} min`;
}

interface CachedEvents {
  at: number;
  events: CommunityEvent[];
}

export function readCache(): CachedEvents | null {
  try {
    const text = localStorage.getItem(EVENTS_CACHE_KEY);
    if (!text) return null;
    const parsed = JSON.parse(text) as CachedEvents;
    const events = parseEvents({ ok: true, events: parsed?.events });
    if (!events || typeof parsed.at !== 'number') return null;
    return { at: parsed.at, events };
  } catch {
    return null;
  }
}

let lastFetchAt = 0;

/** Test seam: forget when the events were last fetched. */
export function resetCommunityFetchClock(): void {
  lastFetchAt = 0;
}

/**
 * Fetches the events unless they were fetched in the last 15 minutes (in
 * this page or by the cache); answers the new list, or null when nothing
 * new arrived.
 */
export async function refreshEvents(now = Date.now(), fetcher: typeof fetch = fetch): Promise<CommunityEvent[] | null> {
  const cachedAt = readCache()?.at ?? 0;
  if (now - Math.max(lastFetchAt, cachedAt) < FETCH_EVERY_MS) return null;
  lastFetchAt = now;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), FETCH_TIMEOUT_MS);
  try {
    const res = await fetcher(EVENTS_URL, {
      method: 'GET',
      credentials: 'omit',
      referrerPolicy: 'no-referrer',
      cache: 'no-store',
      signal: controller.signal
    });
    if (!res.ok) return null;
    const events = parseEvents(await res.json());
    if (!events) return null;
    try {
      localStorage.setItem(EVENTS_CACHE_KEY, JSON.stringify({ at: now, events }));
    } catch {
      // storage is optional
    }
    return events;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}
