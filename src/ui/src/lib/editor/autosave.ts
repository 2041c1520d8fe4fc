// The autosave of one editor: a save the autosave delay after the last
// change (with the project generation of that change), and at the latest a
// second after the first change not yet sent, however fast the keys come
// (a page whose web process ends loses no more than that), sent at once when
// the editor goes away or the project or window closes. A save that failed
// stays pending until a save of that document succeeds, so closing the
// window or switching projects sends it again even when nothing was typed
// since.

import { api, type SaveAnswer } from '../client/api';
import { appState, currentProjectGeneration, findDoc, projectGenerationIsStale } from '../stores/app.svelte';
import { registerPendingSave } from '../stores/hooks';
import { addToWritingBurst } from './bursts';
import { QuietTimer } from './quietTimer';

export interface AutosaveHost {
  docId: string;
  /** The document's name for its writing burst. */
  docName(): string;
  /** The text to send; null when there is nothing to save (no editor). */
  content(): string | null;
  /** The autosave delay in milliseconds. */
  delay(): number;
  /** The console line of a failed save (default "[editor] save failed:"). */
  failureLog?: string;
}

let savedTimer: ReturnType<typeof setTimeout> | null = null;

function markSaved(): void {
  appState.saveStatus = 'saved';
  if (savedTimer !== null) clearTimeout(savedTimer);
  savedTimer = setTimeout(() => {
    savedTimer = null;
    if (appState.saveStatus === 'saved') appState.saveStatus = 'idle';
  }, 2000);
}

// Saves that failed after their editor went away, by document id.
const failed = new Map<string, () => void>();

function clearFailed(id: string): void {
  failed.get(id)?.();
  failed.delete(id);
}

function keepFailed(
  id: string,
  name: string,
  generation: number,
  lastContent: string,
  pasted: { words: number; chars: number }
): void {
  clearFailed(id);
  const unregister = registerPendingSave(async () => {
    if (projectGenerationIsStale(generation)) {
      clearFailed(id);
      return;
    }
    // The store holds the newest text (another window may have written it since).
    const content = findDoc(id)?.content ?? lastContent;
    const r = await api.updateDocumentContent(id, content, pasted.words);
    clearFailed(id);
    addToWritingBurst(id, name, r?.wordsDelta ?? 0, r?.charsDelta ?? 0, pasted.words, pasted.chars);
  });
  failed.set(id, unregister);
}

/** Whether a failed save of the document still waits to be sent again. */
export function hasFailedSave(id: string): boolean {
  return failed.has(id);
}

// The autosaves of the editors shown now.
const live = new Set<Autosave>();

/**
 * Whether the document has a change not yet in the book: one an editor has
 * not sent yet, or a save that failed. A text only read and shown has none.
 */
export function hasUnsentText(id: string): boolean {
  if (failed.has(id)) return true;
  for (const saver of live) if (saver.docId === id && saver.isPending) return true;
  return false;
}

/** Every change is sent within this long of being made (ms), whatever the autosave delay. */
export const SAVE_AT_LATEST_MS = 1000;

export class Autosave {
  private wait = new QuietTimer(() => void this.send().catch(() => {}));
  private pending: { generation: number } | null = null;
  /** When the first change not yet sent was made (ms). */
  private firstUnsent = 0;
  private everScheduled = false;
  private lastGeneration = 0;
  private pasted = { words: 0, chars: 0 };
  private unregister: () => void;

  constructor(private host: AutosaveHost) {
    this.unregister = registerPendingSave(() => (this.pending ? this.send() : undefined));
    live.add(this);
  }

  get docId(): string {
    return this.host.docId;
  }

  addPasted(words: number, chars: number): void {
    this.pasted = { words: this.pasted.words + words, chars: this.pasted.chars + chars };
  }

  /** A change: the save waits for the delay again, but not past a second after the first change not yet sent. */
  schedule(): void {
    this.everScheduled = true;
    this.lastGeneration = currentProjectGeneration();
    const now = Date.now();
    if (this.pending === null) this.firstUnsent = now;
    this.pending = { generation: this.lastGeneration };
    this.wait.restart(Math.min(this.host.delay(), Math.max(0, this.firstUnsent + SAVE_AT_LATEST_MS - now)));
  }

  get isPending(): boolean {
    return this.pending !== null;
  }

  /** Sends the pending save now. */
  async send(): Promise<SaveAnswer | undefined> {
    this.wait.cancel();
    const job = this.pending;
    this.pending = null;
    if (!job || projectGenerationIsStale(job.generation)) return undefined;
    const content = this.host.content();
    if (content == null) return undefined;
    const counts = this.pasted;
    appState.saveStatus = 'saving';
    try {
      const r = await api.updateDocumentContent(this.host.docId, content, counts.words);
      this.pasted = { words: this.pasted.words - counts.words, chars: this.pasted.chars - counts.chars };
      clearFailed(this.host.docId);
      markSaved();
      addToWritingBurst(this.host.docId, this.host.docName(), r?.wordsDelta ?? 0, r?.charsDelta ?? 0, counts.words, counts.chars);
      return r;
    } catch (err) {
      appState.saveStatus = 'error';
      // Still pending: the next change, a project switch or the close flow
      // sends it again; the text stays in the editor, and the refusal's
      // bar says why it is not in the book.
      if (!this.pending) this.pending = job;
      console.error(this.host.failureLog ?? '[editor] save failed:', err);
      throw err;
    }
  }

  /**
   * The editor goes away: a save scheduled at any time is sent now (with
   * `onlyPending`, only one not sent yet or failed); one that fails stays pending.
   */
  async teardown(onlyPending = false): Promise<void> {
    this.unregister();
    live.delete(this);
    this.wait.cancel();
    if (!this.everScheduled || projectGenerationIsStale(this.lastGeneration)) return;
    if (onlyPending && !this.pending) return;
    this.pending = { generation: this.lastGeneration };
    const name = this.host.docName();
    const content = this.host.content();
    try {
      await this.send();
    } catch {
      if (content != null) keepFailed(this.host.docId, name, this.lastGeneration, content, this.pasted);
    }
  }
}
