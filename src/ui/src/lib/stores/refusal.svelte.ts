// What the open book refused to store. A content save the backend refuses
// (another program changed the book's file, the book is held read-only, a
// full disk, a folder that became read-only) leaves the document's text in
// the store and the editor, marks the document unsaved, and raises a lasting
// bar that says why nothing is being saved, until the writer acts on it.
// While a document is marked unsaved nothing reloads its text from the file,
// and every way out of the book asks before it drops it.
//
// Every other change the book refuses for the same reasons (a new name, a
// synopsis, a comment, an event, a codex entry...) is held here as it was
// sent, in the order it was made, until it is stored: "Try Again" sends the
// held changes again, a copy of the book is made with them in it, and the
// ways out ask before they drop them.

import { onDocumentSaveFailed, onDocumentSaved, onWriteFailed, sendWriteAgain, type BookWrite } from '../client/api';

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

// The backend's sentences for a book that takes no write at the moment,
// whatever the write: a full disk, a file or folder that became read-only, a
// busy or failing disk, a file moved away.
const NOTHING_TAKEN = [
  'The disk is full',
  'Parvel can no longer write to this book',
  'The book is busy',
  'The computer could not write',
  "The book's file was renamed or moved"
];

/** Whether a failed write was refused by the book as a whole, not for what it asked (which may be sent again). */
export function isBookRefusal(message: string): boolean {
  return isHoldRefusal(message) || NOTHING_TAKEN.some((start) => message.startsWith(start));
}

/** Whether a text shown to the writer carries a refusal of the book (after a phrase of its own, as a toast has it). */
export function carriesBookRefusal(text: string): boolean {
  return [CHANGED_ELSEWHERE, HELD_READ_ONLY, ...NOTHING_TAKEN].some((start) => text.includes(start));
}

/** Whether a failed command was refused by the book as a whole: what it sent is held, and what the writer typed stays shown. */
export function refusedByBook(err: unknown): boolean {
  return isBookRefusal(messageOf(err));
}

/**
 * Sends a change that is already shown (the store or the field holds it):
 * one the book refused as a whole stays shown, held until it is stored;
 * any other failure is undone with `undo`. Rejects as `send` does.
 */
export async function keepShown<T>(send: () => Promise<T>, undo: () => void): Promise<T> {
  try {
    return await send();
  } catch (err) {
    if (!refusedByBook(err)) undo();
    throw err;
  }
}

/** A change the book refused, held until it is stored. */
export interface HeldWrite {
  /** Changes of one field of one record share a key: the newest replaces the one before. */
  key: string;
  write: BookWrite;
}

export type LeaveChoice = 'copy' | 'discard' | 'cancel';

export const refusal = $state({
  /** The backend's sentence of the last refusal; null while the book saves. */
  message: null as string | null,
  kind: 'other' as RefusalKind,
  /** Documents whose text in the store the book has not stored, by id. */
  unsaved: {} as Record<string, true>,
  /** The other changes the book refused, oldest first. */
  held: [] as HeldWrite[],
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
  endPassingRefusal();
}

// A passing refusal (a full disk made room) ends with the last text and
// change stored; a hold lasts until the book is opened again.
function endPassingRefusal(): void {
  if (refusal.kind === 'other' && !anythingUnsaved()) refusal.message = null;
}

// The arguments that say which record a change is for: its id, or else the
// ids it names (a document's value of one field).
function recordOf(args: Record<string, unknown> | undefined): unknown[] {
  if (!args) return [];
  if ('id' in args) return [['id', args.id]];
  return Object.entries(args).filter(([k]) => k.endsWith('Id'));
}

let heldCount = 0;

// A change that sets a field replaces the held one of the same record (or
// of the book, for a setting of its own); one that makes, moves or removes
// something is held as another step.
function keyOf(write: BookWrite): string {
  // A change to a list of records (a target set on several documents) is a step of its own too.
  const many = !!write.args && 'ids' in write.args;
  if (/^(update|set|rename|save)_/.test(write.command) && !many) return `${write.command} ${JSON.stringify(recordOf(write.args))}`;
  return `${write.command} #${++heldCount}`;
}

/** A change the book refused: held with the bar when the book refused it as a whole. */
export function noteWriteFailed(write: BookWrite, err: unknown): void {
  if (!refusedByBook(err)) return;
  const key = keyOf(write);
  refusal.held = [...refusal.held.filter((h) => h.key !== key), { key, write }];
  noteWriteRefused(err);
}

export function heldWrites(): HeldWrite[] {
  return refusal.held;
}

/** Whether anything the writer did is not in the book: a text or another change. */
export function anythingUnsaved(): boolean {
  return unsavedIds().length > 0 || refusal.held.length > 0;
}

// The fields of a record that each held change sets, by its command:
// [argument, field].
const FIELDS_SET: Record<string, [string, string][]> = {
  update_document_name: [['name', 'name']],
  rename_research_item: [['name', 'name']],
  update_document_meta: [
    ['synopsis', 'synopsis'],
    ['notes', 'notes'],
    ['labelId', 'label_id'],
    ['statusId', 'status_id']
  ],
  update_timeline_event: [
    ['title', 'title'],
    ['description', 'description'],
    ['storyDateLabel', 'story_date_label'],
    ['storySortKey', 'story_sort_key'],
    ['plotlineId', 'plotline_id'],
    ['documentId', 'document_id'],
    ['endSortKey', 'end_sort_key'],
    ['linkedEntryIds', 'linked_entry_ids']
  ],
  update_timeline_event_sort_key: [
    ['storySortKey', 'story_sort_key'],
    ['endSortKey', 'end_sort_key']
  ],
  update_codex_entry: [
    ['name', 'name'],
    ['aliases', 'aliases'],
    ['portraitPath', 'portrait_path'],
    ['fields', 'fields'],
    ['templateId', 'template_id']
  ]
};

// The commands whose held change takes a record away.
const RECORD_REMOVED = new Set(['delete_timeline_event']);

/**
 * The records as the book answers them, with what the held changes of
 * `commands` set in them put in (and those they remove left out): what the
 * writer sees stays as it was typed when a view reads its records again.
 */
export function withHeldFields<T extends { id: string }>(rows: readonly T[], commands: readonly string[]): T[] {
  const patches = new Map<unknown, Record<string, unknown>>();
  const removed = new Set<unknown>();
  for (const { write } of refusal.held) {
    if (!commands.includes(write.command)) continue;
    const a = write.args ?? {};
    if (RECORD_REMOVED.has(write.command)) removed.add(a.id);
    const patch = Object.fromEntries((FIELDS_SET[write.command] ?? []).map(([arg, field]) => [field, a[arg] ?? null]));
    patches.set(a.id, { ...patches.get(a.id), ...patch });
  }
  if (patches.size === 0) return [...rows];
  return rows.filter((row) => !removed.has(row.id)).map((row) => (patches.has(row.id) ? { ...row, ...patches.get(row.id) } : row));
}

/** The documents as the book answers them, with the held new names, synopses and notes put in. */
export function withHeldDocumentFields<T extends { id: string }>(rows: readonly T[]): T[] {
  return withHeldFields(rows, ['update_document_name', 'rename_research_item', 'update_document_meta']);
}

/** The timeline's events as the book answers them, with the held changes to them made. */
export function withHeldEvents<T extends { id: string }>(rows: readonly T[]): T[] {
  return withHeldFields(rows, ['update_timeline_event', 'update_timeline_event_sort_key', 'delete_timeline_event']);
}

interface CommentRow {
  id: string;
  document_id: string;
  anchor_id: string;
  content: string;
}

/**
 * The comments as the book answers them (of one document, or all of them)
 * with the held changes to them made: a comment the book refused to make is
 * listed, a refused edit shows its new text, a refused removal is gone.
 */
export function withHeldComments<T extends CommentRow>(rows: readonly T[], docId: string | null = null): T[] {
  let out = [...rows];
  for (const { write } of refusal.held) {
    const a = write.args ?? {};
    if (write.command === 'create_comment' && (docId === null || a.docId === docId)) {
      const made = {
        id: `held:${String(a.anchorId)}`,
        document_id: a.docId,
        anchor_id: a.anchorId,
        content: a.content,
        created_at: new Date().toISOString(),
        is_resolved: false
      } as unknown as T;
      out = [...out.filter((c) => c.id !== made.id), made];
    } else if (write.command === 'update_comment') {
      out = out.map((c) => (c.id === a.id ? { ...c, content: String(a.content ?? '') } : c));
    } else if (write.command === 'delete_comment') {
      out = out.filter((c) => c.id !== a.id);
    }
  }
  return out;
}

/**
 * Sends the held changes again to the open book, oldest first; each one
 * stored is let go, each one refused again stays with its reason. Changes
 * held meanwhile stay.
 */
export async function sendHeldWrites(writes: readonly HeldWrite[] = refusal.held): Promise<void> {
  for (const held of [...writes]) {
    try {
      await sendWriteAgain(held.write);
      refusal.held = refusal.held.filter((h) => h !== held);
    } catch (err) {
      if (isBookRefusal(messageOf(err))) {
        // Held again unless a newer change of the same field came meanwhile.
        if (!refusal.held.some((h) => h.key === held.key)) refusal.held = [...refusal.held, held];
        noteWriteRefused(err);
      } else {
        // What the change was for is gone (deleted meanwhile): nothing to keep.
        console.error(`[write] ${held.write.command} sent again failed:`, err);
        refusal.held = refusal.held.filter((h) => h !== held);
      }
    }
  }
  endPassingRefusal();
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
  refusal.held = [];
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

/** Follows every save of this window: refused texts mark their document, stored ones clear it; refused changes are held. */
export function installRefusalWatch(): void {
  for (const stop of stopWatching) stop();
  stopWatching = [
    onDocumentSaveFailed(noteSaveRefused),
    onDocumentSaved((id) => noteSaveStored(id)),
    onWriteFailed(noteWriteFailed)
  ];
}
