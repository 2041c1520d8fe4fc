// What the open book refused to store. A content save the backend refuses
// (another program changed the book's file, the book is held read-only, a
// full disk, a folder that became read-only) leaves the document's text in
// the store and the editor, marks the document unsaved, and raises a lasting
// bar that says why nothing is being saved, until the writer acts on it.
// While a document is marked unsaved nothing reloads its text from the file,
// and every way out of the book asks before it drops it.

import { onDocumentSaveFailed, onDocumentSaved } from '../client/api';

/** Why the book refuses: each kind has its own ways out. */
export type RefusalKind = 'changed' | 'read-only' | 'other';

// The backend's sentences begin so for the two holds (the open book held
// after another program wrote it, and the book opened read-only).
const CHANGED_ELSEWHERE = "Another program changed this book's file while it was open here";
const HELD_READ_ONLY = 'This book is open read-only';

export function refusalKind(message: string): RefusalKind {
  if (message.startsWith(CHANGED_ELSEWHERE)) return 'changed';
  if (message.startsWith(HELD_READ_ONLY)) return 'read-only';
  return 'other';
}

/** A refusal that holds the whole book, whatever is written next. */
export function isHoldRefusal(message: string): boolean {
  return refusalKind(message) !== 'other';
}

export type LeaveChoice = 'copy' | 'discard' | 'cancel';

export const refusal = $state({
  /** The backend's sentence of the last refusal; null while the book saves. */
  message: null as string | null,
  kind: 'other' as RefusalKind,
  /** Documents whose text in the store the book has not stored, by id. */
  unsaved: {} as Record<string, true>,
  /** The question asked before a way out drops unsaved text. */
  asking: null as null | { when: 'close' | 'leave'; answer: (choice: LeaveChoice) => void }
});

function messageOf(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

/** A write the book refused: the bar shows why (the two holds outrank any other reason). */
export function noteWriteRefused(err: unknown): void {
  const message = messageOf(err);
  const kind = refusalKind(message);
  if (refusal.message !== null && refusal.kind !== 'other' && kind === 'other') return;
  refusal.message = message;
  refusal.kind = kind;
}

export function noteSaveRefused(id: string, err: unknown): void {
  refusal.unsaved[id] = true;
  noteWriteRefused(err);
}

export function noteSaveStored(id: string): void {
  if (!refusal.unsaved[id]) return;
  delete refusal.unsaved[id];
  // A passing refusal (a full disk made room) ends with the last text stored;
  // a hold lasts until the book is opened again.
  if (refusal.kind === 'other' && unsavedIds().length === 0) refusal.message = null;
}

export function isUnsaved(id: string | null | undefined): boolean {
  return !!id && refusal.unsaved[id] === true;
}

export function unsavedIds(): string[] {
  return Object.keys(refusal.unsaved);
}

/** The book is left (another one opened, or none): its refusals go with it. */
export function forgetRefusals(): void {
  refusal.message = null;
  refusal.kind = 'other';
  refusal.unsaved = {};
  refusal.asking?.answer('cancel');
  refusal.asking = null;
}

/** Asks the writer what to do with the unsaved text before a way out; one question at a time. */
let askedLast = 0;

export function askBeforeLeaving(when: 'close' | 'leave'): Promise<LeaveChoice> {
  refusal.asking?.answer('cancel');
  const asked = ++askedLast;
  return new Promise<LeaveChoice>((resolve) => {
    refusal.asking = {
      when,
      answer: (choice: LeaveChoice) => {
        if (asked === askedLast) refusal.asking = null;
        resolve(choice);
      }
    };
  });
}

let stopWatching: (() => void)[] = [];

/** Follows every content save of this window: refused ones mark their document, stored ones clear it. */
export function installRefusalWatch(): void {
  for (const stop of stopWatching) stop();
  stopWatching = [onDocumentSaveFailed(noteSaveRefused), onDocumentSaved((id) => noteSaveStored(id))];
}
