// Writing bursts and active minutes of this window. The changes of each
// successful save gather per document into a burst, sent to the writing log
// after 45 s without a saved change, when another document is edited, or
// when the window or project closes. Every second with typing in the last
// 90 s is an active second; each full minute of them is recorded.

import { api } from '../client/api';
import { appState } from '../stores/app.svelte';

export const BURST_IDLE_MS = 45_000;
export const ACTIVE_WINDOW_MS = 90_000;

export interface WritingBurstDraft {
  docId: string;
  docName: string;
  startedAt: string;
  wordsAdded: number;
  wordsRemoved: number;
  charsAdded: number;
  charsRemoved: number;
  pastedWords: number;
  pastedChars: number;
}

const bursts = new Map<string, WritingBurstDraft>();
const idleTimers = new Map<string, ReturnType<typeof setTimeout>>();
let activeSeconds = 0;

const pad = (n: number) => String(n).padStart(2, '0');

/** Local time as "YYYY-MM-DDTHH:MM:SS+HH:MM". */
export function localTimestamp(d: Date = new Date()): string {
  const off = -d.getTimezoneOffset();
  const sign = off >= 0 ? '+' : '-';
  const a = Math.abs(off);
  return (
    `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}` +
    `T${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}` +
    `${sign}${pad(Math.floor(a / 60))}:${pad(a % 60)}`
  );
}

export function localDateKey(d: Date = new Date()): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

export function addToWritingBurst(
  docId: string,
  docName: string,
  wordsDelta: number,
  charsDelta: number,
  pastedWords = 0,
  pastedChars = 0
): void {
  if (!docId || (wordsDelta === 0 && charsDelta === 0)) return;
  for (const other of [...bursts.keys()]) if (other !== docId) void flushWritingBurst(other);
  let b = bursts.get(docId);
  if (!b) {
    b = {
      docId,
      docName: '',
      startedAt: localTimestamp(),
      wordsAdded: 0,
      wordsRemoved: 0,
      charsAdded: 0,
      charsRemoved: 0,
      pastedWords: 0,
      pastedChars: 0
    };
    bursts.set(docId, b);
  }
  if (docName) b.docName = docName;
  if (wordsDelta > 0) b.wordsAdded += wordsDelta;
  else b.wordsRemoved += -wordsDelta;
  if (charsDelta > 0) b.charsAdded += charsDelta;
  else b.charsRemoved += -charsDelta;
  if (pastedWords > 0) b.pastedWords += pastedWords;
  if (pastedChars > 0) b.pastedChars += pastedChars;
  const t = idleTimers.get(docId);
  if (t !== undefined) clearTimeout(t);
  idleTimers.set(
    docId,
    setTimeout(() => void flushWritingBurst(docId), BURST_IDLE_MS)
  );
}

/** The record the writing log takes. */
export function burstRecord(b: WritingBurstDraft): Record<string, unknown> {
  return {
    at: b.startedAt,
    doc_id: b.docId,
    doc_name: b.docName,
    kind: 'edit',
    words_added: b.wordsAdded,
    words_removed: b.wordsRemoved,
    chars_added: b.charsAdded,
    chars_removed: b.charsRemoved,
    pasted_words: Math.min(b.pastedWords, b.wordsAdded),
    pasted_chars: Math.min(b.pastedChars, b.charsAdded)
  };
}

/** Sends and forgets one document's burst; failures are dropped. */
export async function flushWritingBurst(docId: string): Promise<void> {
  const t = idleTimers.get(docId);
  if (t !== undefined) clearTimeout(t);
  idleTimers.delete(docId);
  const b = bursts.get(docId);
  if (!b) return;
  bursts.delete(docId);
  await api.recordWritingBurst(burstRecord(b));
}

/** Sends every open burst of this window. */
export async function flushAllBursts(): Promise<void> {
  await Promise.all([...bursts.keys()].map((id) => flushWritingBurst(id)));
}

export function openBurst(docId: string): WritingBurstDraft | undefined {
  return bursts.get(docId);
}

// ---------------------------------------------------------------------------
// Active minutes

export function pendingActiveSeconds(): number {
  return activeSeconds;
}

export function tickActiveSecond(): void {
  activeSeconds += 1;
  if (activeSeconds >= 60) void flushActiveMinutes();
}

/** The workspace's one-second tick: counts the second when there was typing in the last 90 s. */
export function tickIfActive(now: number = Date.now()): void {
  const last = appState.lastEditTimestamp;
  if (last !== 0 && now - last <= ACTIVE_WINDOW_MS) tickActiveSecond();
}

export async function flushActiveMinutes(): Promise<void> {
  const m = Math.floor(activeSeconds / 60);
  if (m === 0) return;
  activeSeconds -= m * 60;
  try {
    await api.recordWritingMinutes(m);
  } catch {
    // bookkeeping only; the minutes are not counted again
  }
  const key = localDateKey();
  const activity = { ...(appState.projectTimeActivity ?? {}) };
  activity[key] = (activity[key] ?? 0) + m;
  appState.projectTimeActivity = activity;
  if (appState.goalMode === 'minutes') {
    const target = appState.goalPeriod === 'weekly' ? appState.goalMinutesPerWeek : appState.goalMinutesPerDay;
    if (target > 0) {
      const reached = periodMinutes(activity);
      if (reached >= 2 * target) appState.celebration = { tier: 'double', id: Date.now() };
      else if (reached >= target) appState.celebration = { tier: 'goal', id: Date.now() };
    }
  }
}

function periodMinutes(activity: Record<string, number>): number {
  const today = new Date();
  if (appState.goalPeriod !== 'weekly') return activity[localDateKey(today)] ?? 0;
  // A week runs from its Sunday.
  const start = new Date(today);
  start.setDate(today.getDate() - today.getDay());
  let sum = 0;
  for (let d = new Date(start); d <= today; d.setDate(d.getDate() + 1)) sum += activity[localDateKey(d)] ?? 0;
  return sum;
}

/** Forgets the bursts and seconds (tests). */
export function resetBursts(): void {
  for (const t of idleTimers.values()) clearTimeout(t);
  idleTimers.clear();
  bursts.clear();
  activeSeconds = 0;
}
