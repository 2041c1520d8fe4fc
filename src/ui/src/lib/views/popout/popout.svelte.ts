// The state and the messages of a pop-out editor window: the document the
// main window hands over, the whole text sent back after each pause in
// typing, and the answers to the main window's sync and flush requests. The
// window keeps no project of its own; the main window stores everything.

import type { Schema } from '@tiptap/pm/model';
import { emit, listen, type Unlisten } from '../../client/transport';
import {
  MSG,
  provideDocEvent,
  type DocumentCounted,
  type DocumentNotSaved,
  type PopoutSearchNavigate,
  type PopoutUpdate,
  type ProvideDoc
} from '../../client/windowMessages';
import { normalizeLoadedDoc, parseStoredContent, type JsonNode } from '../../editor/content';

export type PopoutSaveStatus = 'idle' | 'saving' | 'saved' | 'error';

/**
 * Stored text as editor content: HTML (old documents) unchanged, document
 * JSON parsed and normalised as the editor pane loads it, anything that does
 * not parse (and no text at all) an empty document.
 */
export function editorContent(content: string | null | undefined, schema: Schema): string | JsonNode {
  const text = content ?? '';
  if (text.trimStart().startsWith('<')) return text;
  if (!text.trim()) return { type: 'doc', content: [{ type: 'paragraph' }] };
  try {
    JSON.parse(text);
  } catch {
    return { type: 'doc', content: [{ type: 'paragraph' }] };
  }
  return normalizeLoadedDoc(parseStoredContent(text, schema));
}

/** The word count of the toolbar: "12 of 340 words" with a selection, else "340 words". */
export function wordCountText(total: number, selection: number | null, locale?: string): string {
  const n = (v: number) => v.toLocaleString(locale);
  return selection === null ? `${n(total)} words` : `${n(selection)} of ${n(total)} words`;
}

/**
 * Messages leave one at a time, in the order they were made: the main
 * window must see a pop-out's last text before its answer to a collection.
 */
export class MessageQueue {
  private last: Promise<void> = Promise.resolve();

  send(event: string, payload?: unknown): Promise<void> {
    const next = this.last.then(() => emit(event, payload)).catch((err) => console.error(`[popout] sending ${event} failed:`, err));
    this.last = next;
    return next;
  }
}

/**
 * The whole text of the document goes to the main window the autosave delay
 * after the last change, with the words and characters pasted since the
 * previous send.
 */
export class PopoutSender {
  status = $state<PopoutSaveStatus>('idle');
  private timer: ReturnType<typeof setTimeout> | null = null;
  private idleTimer: ReturnType<typeof setTimeout> | null = null;
  private pastedWords = 0;
  private pastedChars = 0;

  constructor(
    private o: {
      docId: string;
      queue: MessageQueue;
      /** The editor's document JSON text at the moment of sending (null: no editor). */
      content: () => string | null;
      delay: () => number;
    }
  ) {}

  addPasted(words: number, chars: number): void {
    this.pastedWords += words;
    this.pastedChars += chars;
  }

  /** A change: the send waits for a pause of the autosave delay. */
  schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.status = 'saving';
    this.timer = setTimeout(() => void this.send(), this.o.delay());
  }

  get pending(): boolean {
    return this.timer !== null;
  }

  /** Sends a change still waiting for its pause now (nothing when none waits). */
  async flush(): Promise<void> {
    if (this.timer === null) return;
    await this.send();
  }

  private async send(): Promise<void> {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    const content = this.o.content();
    if (content === null) return;
    const payload: PopoutUpdate = {
      docId: this.o.docId,
      content,
      pastedWords: this.pastedWords,
      pastedChars: this.pastedChars
    };
    this.pastedWords = 0;
    this.pastedChars = 0;
    const sent = this.o.queue.send(MSG.popoutUpdate, payload);
    this.status = 'saved';
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      if (this.status === 'saved') this.status = 'idle';
    }, 2000);
    await sent;
  }

  /** The main window could not store the text sent: it stays here, and the status says so until the next change. */
  notSaved(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
    this.status = 'error';
  }

  /** Drops the timers (the page goes away; a pending change was flushed before). */
  dispose(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.timer = null;
    this.idleTimer = null;
  }
}

export interface PopoutReceivers {
  /** The main window handed over the document (first load or a replaced text). */
  provided(doc: ProvideDoc): void;
  counted(words: number): void;
  /** The main window could not store this window's text (the message says why and what to do). */
  notSaved?(message: string): void;
  searchNavigate(hit: PopoutSearchNavigate): void;
  /** Flushes this window's writing bursts. */
  flushBursts(): Promise<void>;
}

/**
 * Listens for the main window's messages about this document, then asks for
 * the document. Answers a function that stops every listener.
 */
export async function startPopoutMessages(
  docId: string,
  sender: PopoutSender,
  queue: MessageQueue,
  on: PopoutReceivers
): Promise<Unlisten> {
  const stops: Unlisten[] = [];
  const stopAll = () => stops.splice(0).forEach((stop) => stop());
  try {
    stops.push(
      await listen<ProvideDoc>(provideDocEvent(docId), (m) => {
        if (m.payload && typeof m.payload === 'object') on.provided(m.payload);
      })
    );
    await queue.send(MSG.requestDocData, { docId });
    stops.push(
      await listen<Partial<DocumentCounted>>(MSG.documentCounted, (m) => {
        if (m.payload?.id === docId && typeof m.payload.words === 'number') on.counted(m.payload.words);
      }),
      await listen<Partial<DocumentNotSaved>>(MSG.documentNotSaved, (m) => {
        if (m.payload?.docId === docId && typeof m.payload.message === 'string') on.notSaved?.(m.payload.message);
      }),
      await listen(MSG.flushWritingSessions, async () => {
        await on.flushBursts().catch((err) => console.error('[popout] flushing the writing bursts failed:', err));
        await queue.send(MSG.writingSessionsFlushed, { docId });
      }),
      await listen(MSG.syncPopoutContent, async () => {
        await sender.flush();
        await queue.send(MSG.popoutContentSynced, { docId });
      }),
      await listen<PopoutSearchNavigate>(MSG.popoutSearchNavigate, (m) => {
        if (m.payload?.docId === docId) on.searchNavigate(m.payload);
      })
    );
  } catch (err) {
    console.error('[popout] cannot listen to the main window:', err);
  }
  return stopAll;
}
