// "@" completion: typing "@" at the start of a word lists codex entries
// (and new ones to create); the chosen name is written into the text and
// the entry is linked to the document.

import { untrack } from 'svelte';
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { api } from '../client/api';
import { appState, patchDoc } from '../stores/app.svelte';
import { settings } from '../stores/settings.svelte';

export const codexAtLinkKey = new PluginKey<{ dismissed: number | null }>('codexAtLink');

/** The "@" and query before the caret: offset of the "@" in `before`, and the query; null when none. */
export function findAtTrigger(before: string): { at: number; query: string } | null {
  const m = /@([^@\n ]{0,40})$/u.exec(before);
  if (!m) return null;
  const at = m.index;
  const prev = at > 0 ? before[at - 1] : '';
  if (prev !== '' && !/[\s([{"'“‘—–]/u.test(prev)) return null;
  if (/^\s/u.test(m[1])) return null;
  return { at, query: m[1] };
}

export interface AtTrigger {
  view: EditorView;
  from: number;
  to: number;
  query: string;
  rect: { left: number; top: number; bottom: number };
  docId: string | null;
}

/**
 * The open list's trigger (one per window), or null, and its highlighted row.
 * The trigger is kept as it is given (not made deeply reactive): it holds the
 * editor's view, which is no data to watch.
 */
class AtListState {
  trigger = $state.raw<AtTrigger | null>(null);
  highlight = $state(0);
}
export const atState = new AtListState();

/** The open trigger, read without making the caller depend on it. */
function openTrigger(): AtTrigger | null {
  return untrack(() => atState.trigger);
}

/** The list's key handler, installed by the list component while it is shown. */
let keyHandler: ((view: EditorView, e: KeyboardEvent) => boolean) | null = null;

export function setAtKeyHandler(h: typeof keyHandler): void {
  keyHandler = h;
}

export function closeAtList(): void {
  if (openTrigger() !== null) atState.trigger = null;
}

/** Dismisses the list for this "@" (Escape): further typing after it keeps it closed. */
export function dismissAt(view: EditorView, atPos: number): void {
  view.dispatch(view.state.tr.setMeta(codexAtLinkKey, { dismissed: atPos }));
  closeAtList();
}

function textBefore(view: EditorView): { text: string; start: number } | null {
  const { selection } = view.state;
  if (!selection.empty) return null;
  const rp = selection.$from;
  if (!rp.parent.isTextblock) return null;
  const startInBlock = Math.max(0, rp.parentOffset - 60);
  const text = rp.parent.textBetween(startInBlock, rp.parentOffset, undefined, '\0');
  return { text, start: rp.start() + startInBlock };
}

function sameTrigger(a: AtTrigger, b: AtTrigger): boolean {
  return (
    a.view === b.view &&
    a.from === b.from &&
    a.to === b.to &&
    a.query === b.query &&
    a.docId === b.docId &&
    a.rect.left === b.rect.left &&
    a.rect.top === b.rect.top &&
    a.rect.bottom === b.rect.bottom
  );
}

// A view's update runs wherever its transaction was dispatched, also inside
// a reactive effect of the page (the pane's focus dimming, a rebuild). What it
// reads of the page's state must not become that effect's dependency: the
// trigger it writes would start the effect again, which dispatches again, and
// so on, a forced layout each time, until the framework gives up.
function update(view: EditorView, docId: () => string | null): void {
  untrack(() => updateTrigger(view, docId));
}

function updateTrigger(view: EditorView, docId: () => string | null): void {
  const open = atState.trigger;
  if (settings.codex_at_link === false || !view.hasFocus() || view.composing) {
    if (open?.view === view) closeAtList();
    return;
  }
  const before = textBefore(view);
  const found = before ? findAtTrigger(before.text) : null;
  if (!before || !found) {
    if (open?.view === view) closeAtList();
    return;
  }
  const from = before.start + found.at;
  const dismissed = codexAtLinkKey.getState(view.state)?.dismissed ?? null;
  if (dismissed === from) {
    if (open?.view === view) closeAtList();
    return;
  }
  const to = view.state.selection.from;
  const c = view.coordsAtPos(to);
  const next: AtTrigger = { view, from, to, query: found.query, rect: { left: c.left, top: c.top, bottom: c.bottom }, docId: docId() };
  if (open && sameTrigger(open, next)) return;
  if (!open || open.view !== view || open.query !== found.query) atState.highlight = 0;
  atState.trigger = next;
}

export const CodexAtLink = Extension.create<{ docId: (() => string | null) | null }>({
  name: 'codexAtLink',
  addOptions() {
    return { docId: null };
  },
  addProseMirrorPlugins() {
    const docId = this.options.docId ?? (() => null);
    return [
      new Plugin<{ dismissed: number | null }>({
        key: codexAtLinkKey,
        state: {
          init: () => ({ dismissed: null }),
          apply(tr, value) {
            const meta = tr.getMeta(codexAtLinkKey) as { dismissed: number | null } | undefined;
            if (meta) return meta;
            if (value.dismissed === null || !tr.docChanged) return value;
            const r = tr.mapping.mapResult(value.dismissed, 1);
            return { dismissed: r.deleted || tr.doc.textBetween(r.pos, Math.min(r.pos + 1, tr.doc.content.size)) !== '@' ? null : r.pos };
          }
        },
        props: {
          handleKeyDown(view, event) {
            if (openTrigger()?.view !== view || !keyHandler) return false;
            return keyHandler(view, event);
          },
          handleDOMEvents: {
            blur(view) {
              if (openTrigger()?.view === view) closeAtList();
              return false;
            }
          }
        },
        view(view) {
          return {
            update: (v) => update(v, docId),
            destroy() {
              if (openTrigger()?.view === view) closeAtList();
            }
          };
        }
      })
    ];
  }
});

/** Adds or removes an entry in a document's linked entries. */
export async function linkEntryToDocument(docId: string, entryId: string, linked: boolean): Promise<void> {
  const doc = (appState.documents as any[]).find((d) => d.id === docId);
  let ids: string[] = [];
  try {
    const parsed = JSON.parse(doc?.linked_entry_ids ?? '[]');
    if (Array.isArray(parsed)) ids = parsed.filter((x) => typeof x === 'string');
  } catch {
    ids = [];
  }
  if (ids.includes(entryId) === linked) return;
  const next = linked ? [...ids, entryId] : ids.filter((x) => x !== entryId);
  patchDoc(docId, { linked_entry_ids: JSON.stringify(next) });
  await api.updateDocumentLinkedEntries(docId, JSON.stringify(next));
}

/** Creates an entry in a section; appended to the store. */
export async function createCodexEntryNamed(sectionId: string, name: string): Promise<any> {
  const entry = await api.createCodexEntry(sectionId, name);
  appState.codexEntries = [...appState.codexEntries, entry];
  return entry;
}

/** Writes a name in place of the trigger ("@" and query), with a space before a following word. */
export function writeName(trigger: AtTrigger, name: string): void {
  const { view } = trigger;
  const next = view.state.doc.textBetween(trigger.to, Math.min(trigger.to + 1, view.state.doc.content.size), '', '\0');
  const text = /[\p{L}\p{N}]/u.test(next) ? `${name} ` : name;
  const tr = view.state.tr.insertText(text, trigger.from, trigger.to).scrollIntoView();
  view.dispatch(tr);
}
