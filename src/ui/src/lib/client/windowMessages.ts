// The messages the main window and its pop-out editor windows exchange.
// Every message is a broadcast: it reaches every window, and each receiver
// picks what concerns it by the document id in the payload or the name.
// Both sides import the names and payloads from here.

import { emit, listen, type Unlisten } from './transport';

export const MSG = {
  /** pop-out → main: the pop-out page has mounted and wants its document. */
  requestDocData: 'request-doc-data',
  /** main → all: a relayed save of a pop-out's text succeeded. */
  documentCounted: 'document-counted',
  /** main → all: a pop-out's text could not be stored; the pop-out tells the writer and keeps it. */
  documentNotSaved: 'document-not-saved',
  /** pop-out → main: the whole text after a pause in typing, a sync request or a close request. */
  popoutUpdate: 'popout-update',
  popoutRename: 'popout-rename',
  popoutTitleImage: 'popout-title-image',
  /** main → all pop-outs: send what is not sent yet, then answer. */
  syncPopoutContent: 'sync-popout-content',
  popoutContentSynced: 'popout-content-synced',
  /** main → all pop-outs: flush the writing bursts, then answer. */
  flushWritingSessions: 'flush-writing-sessions',
  writingSessionsFlushed: 'writing-sessions-flushed',
  /** main → the pop-out of a document: show a project-search hit. */
  popoutSearchNavigate: 'popout-search-navigate',
  /** pop-out → main: an internal link was followed (no effect in the main window). */
  navigateToDocMain: 'navigate-to-doc-main'
} as const;

/** main → the pop-out of one document: its content, on request and after a rewrite. */
export function provideDocEvent(docId: string): string {
  return `provide-doc-${docId}`;
}

export interface RequestDocData {
  docId: string;
}
export interface ProvideDoc {
  id: string;
  name: string;
  content: string;
  doc_type: string;
  title_image_path: string | null;
}
export interface PopoutUpdate {
  docId: string;
  content: string;
  pastedWords?: number;
  pastedChars?: number;
}
export interface PopoutRename {
  docId: string;
  name: string;
  /** The book's sentence when it refused the new name (the main window then holds it with its refusals). */
  refused?: string;
}
export interface PopoutTitleImage {
  docId: string;
  titleImagePath: string | null;
}
export interface DocumentCounted {
  id: string;
  words: number;
}
export interface DocumentNotSaved {
  docId: string;
  message: string;
}
export interface PopoutAnswer {
  docId: string;
}
export interface PopoutSearchNavigate {
  docId: string;
  term: string;
  matchIndex: number;
  matchCase: boolean;
  wholeWord: boolean;
  focus: boolean;
}

/** How long the main window waits for the pop-outs' answers to a collection. */
export const POPOUT_ANSWER_MS = 1000;

/**
 * Sends `request` to every pop-out and waits until each of `waiting`
 * answered with `answer` {docId}, or `POPOUT_ANSWER_MS` passed.
 */
export async function collectPopoutAnswers(
  request: string,
  answer: string,
  waiting: Iterable<string>,
  waitMs = POPOUT_ANSWER_MS
): Promise<void> {
  const left = new Set(waiting);
  if (left.size === 0) return;
  let stop: Unlisten | null = null;
  await new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, waitMs);
    listen<Partial<PopoutAnswer>>(answer, (m) => {
      if (m.payload?.docId) left.delete(m.payload.docId);
      if (left.size === 0) {
        clearTimeout(timer);
        resolve();
      }
    })
      .then((un) => {
        stop = un;
        return emit(request);
      })
      .catch(() => {
        clearTimeout(timer);
        resolve();
      });
  });
  (stop as Unlisten | null)?.();
}
