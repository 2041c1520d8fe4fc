// Writing bursts of this window. The changes of each successful save gather
// per document into a burst, sent to the writing log after 45 s without a
// saved change, when another document is edited, or when the window or
// project closes.

import { api } from '../client/api';
import { resetGoalMemory } from '../stores/goals';
import { localDateKey, localTimeKey } from '../text/dateKeys';

export const BURST_IDLE_MS = 45_000;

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

const pad = (n: number) => String(n).padStart(2, '0');

/** Local time as "YYYY-MM-DDTHH:MM:SS+HH:MM". */
export function localTimestamp(d: Date = new Date()): string {
  const off = -d.getTimezoneOffset();
  const sign = off >= 0 ? '+' : '-';
  const a = Math.abs(off);
  return (
`${localDateKey(d)}T${localTimeKey(d)}${sign}${pad(Math.floor(a / 60))}:${pad(a % 60)}`
  );
}

export { localDateKey };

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

// Active minutes are counted by the goal module, which the workspace clock
// drives; they are named here as well for the editor's callers.
export { flushActiveMinutes, pendingActiveSeconds, tickActiveSecond, tickIfActive } from '../stores/goals';

/** Forgets the bursts and seconds (tests). */
export function resetBursts(): void {
  for (const t of idleTimers.values()) clearTimeout(t);
  idleTimers.clear();
  bursts.clear();
  resetGoalMemory();
}
