// The shared copies of the open documents: one collaborative document per
// document id (fragment "default") with its own undo history, kept across
// editors so that switching a pane away and back keeps the history. At most
// 20 are kept, holding together at most CACHE_BYTES of text and history; the
// least recently used beyond that are dropped, except those shown somewhere
// and those pinned.

import * as Y from 'yjs';
import { prosemirrorJSONToYXmlFragment, ySyncPluginKey } from '@tiptap/y-tiptap';
import type { Schema } from '@tiptap/pm/model';
import { setWorkspaceHooks } from '../stores/hooks';
import { parseStoredContent } from './content';

export const CACHE_LIMIT = 20;
/**
 * What the kept copies may hold together: their text and what their
 * histories keep, two bytes a character. A copy holds its text at least
 * that large, and every step of its history keeps the text it took out or
 * put in; twenty long chapters typed into for hours would otherwise all be
 * kept, however large.
 */
export const CACHE_BYTES = 16 * 1024 * 1024;
export const UNDO_GROUP_MS = 500;

export interface SharedCopy {
  doc: Y.Doc;
  fragment: Y.XmlFragment;
  undo: Y.UndoManager;
  /** The stored content text the copy was built from. */
  content: string;
  /** The editors bound to the copy, which write their changes into it a little later. */
  writers: Set<CopyWriter>;
}

/** An editor's changes not yet in its shared copy. */
export interface CopyWriter {
  /** Writes them in now. */
  flush(): void;
}

/**
 * Puts every editor's waiting changes into the copy (all but `except`'s):
 * whatever reads the copy or its history sees what the editors show.
 */
export function flushWrites(copy: SharedCopy, except?: CopyWriter): void {
  for (const w of copy.writers) if (w !== except) w.flush();
}

const copies = new Map<string, SharedCopy>();
const pins = new Map<string, number>();
/** Documents shown outside the panes (the continuous view's sections). */
let shownElsewhere: () => ReadonlySet<string> = () => new Set();

export function setShownElsewhere(fn: () => ReadonlySet<string>): void {
  shownElsewhere = fn;
}

function build(schema: Schema, content: string): SharedCopy {
  const doc = new Y.Doc();
  const fragment = doc.getXmlFragment('default');
  const json = parseStoredContent(content, schema);
  prosemirrorJSONToYXmlFragment(schema, json, fragment);
  const undo = new Y.UndoManager(fragment, {
    trackedOrigins: new Set([ySyncPluginKey]),
    captureTimeout: UNDO_GROUP_MS,
    captureTransaction: (tr) => tr.meta.get('addToHistory') !== false
  });
  const copy: SharedCopy = { doc, fragment, undo, content, writers: new Set() };
  // Undo, redo and the end of a step take the changes the editors still hold first.
  for (const name of ['undo', 'redo', 'stopCapturing'] as const) {
    const own = undo[name].bind(undo) as () => never;
    undo[name] = (() => {
      flushWrites(copy);
      return own();
    }) as never;
  }
  return copy;
}

/** The characters a history's steps put in or took out (and so keep). */
function historyChars(undo: Y.UndoManager): number {
  let n = 0;
  for (const step of [...undo.undoStack, ...undo.redoStack]) {
    for (const set of [step.insertions, step.deletions]) {
      for (const runs of set.clients.values()) for (const run of runs) n += run.len;
    }
  }
  return n;
}

/** What a copy holds, as CACHE_BYTES counts it. */
export function copyBytes(copy: SharedCopy): number {
  return 2 * (copy.content.length + historyChars(copy.undo));
}

function touch(id: string, copy: SharedCopy): void {
  copies.delete(id);
  copies.set(id, copy);
}

/**
 * The document's shared copy: the cached one when it was built from the same
 * content text (or no content is given), else a fresh one built from it.
 */
export function sharedCopy(id: string, content: string | null | undefined, schema: Schema): SharedCopy {
  const held = copies.get(id);
  if (held && (content == null || held.content === content)) {
    flushWrites(held);
    touch(id, held);
    return held;
  }
  if (held) destroy(held);
  const copy = build(schema, content ?? '');
  touch(id, copy);
  return copy;
}

/** Drops the document's copy so the next request builds it anew (a resync). */
export function rebuildSharedCopy(id: string, content: string, schema: Schema): SharedCopy {
  const held = copies.get(id);
  if (held) destroy(held);
  copies.delete(id);
  return sharedCopy(id, content, schema);
}

/** Keeps the content key current with what the editor wrote into the store. */
export function setCopyContent(id: string, content: string): void {
  const held = copies.get(id);
  if (held) held.content = content;
}

export function hasSharedCopy(id: string): boolean {
  return copies.has(id);
}

export function cachedIds(): string[] {
  return [...copies.keys()];
}

export function pin(id: string): void {
  pins.set(id, (pins.get(id) ?? 0) + 1);
}

export function unpin(id: string): void {
  const n = (pins.get(id) ?? 0) - 1;
  if (n > 0) pins.set(id, n);
  else pins.delete(id);
}

function destroy(copy: SharedCopy): void {
  copy.undo.destroy();
  copy.doc.destroy();
}

/**
 * Drops the least recently used copies beyond the limit and beyond the
 * bytes the copies may hold together, keeping the shown and the pinned.
 */
export function evict(shownInPanes: ReadonlySet<string>): void {
  let excess = copies.size - CACHE_LIMIT;
  const sizes = new Map<string, number>();
  let bytes = 0;
  for (const [id, copy] of copies) {
    const size = copyBytes(copy);
    sizes.set(id, size);
    bytes += size;
  }
  if (excess <= 0 && bytes <= CACHE_BYTES) return;
  const elsewhere = shownElsewhere();
  for (const [id, copy] of [...copies]) {
    if (excess <= 0 && bytes <= CACHE_BYTES) break;
    if (shownInPanes.has(id) || elsewhere.has(id) || pins.has(id)) continue;
    destroy(copy);
    copies.delete(id);
    excess--;
    bytes -= sizes.get(id) ?? 0;
  }
}

/** Drops every copy (the project changed or closed), or all but `keep`. */
export function dropAll(keep?: ReadonlySet<string>): void {
  if (keep) {
    evict(keep);
    return;
  }
  for (const copy of copies.values()) destroy(copy);
  copies.clear();
  pins.clear();
}

// Documents held by a live editor (their store content is current).
const live = new Map<string, number>();

export function markLive(id: string): () => void {
  live.set(id, (live.get(id) ?? 0) + 1);
  return () => {
    const n = (live.get(id) ?? 0) - 1;
    if (n > 0) live.set(id, n);
    else live.delete(id);
  };
}

export function liveEditorHolds(id: string): boolean {
  return live.has(id);
}

// The workspace store reaches the cache through its hooks, set when the
// editor's code first loads (a project's views bring it); before that no
// copy exists, and the hooks' defaults (nothing to drop, nothing live) hold.
setWorkspaceHooks({ dropEditorCache: dropAll, liveEditorHolds });
