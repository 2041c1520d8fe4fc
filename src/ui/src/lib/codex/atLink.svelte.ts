// "@" completion: typing "@" at the start of a word lists codex entries
// (and new ones to create); the chosen name is written into the text and
// the entry is linked to the document.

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

/** The open list's trigger (one per window), or null. */
export const atState = $state<{ trigger: AtTrigger | null; highlight: number }>({ trigger: null, highlight: 0 });

/** The list's key handler, installed by the list component while it is shown. */
let keyHandler: ((view: EditorView, e: KeyboardEvent) => boolean) | null = null;

export function setAtKeyHandler(h: typeof keyHandler): void {
  keyHandler = h;
}

export function closeAtList(): void {
  atState.trigger = null;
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

function update(view: EditorView, docId: () => string | null): void {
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
  if (!open || open.view !== view || open.query !== found.query) atState.highlight = 0;
  atState.trigger = { view, from, to, query: found.query, rect: { left: c.left, top: c.top, bottom: c.bottom }, docId: docId() };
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
            if (atState.trigger?.view !== view || !keyHandler) return false;
            return keyHandler(view, event);
          },
          handleDOMEvents: {
            blur(view) {
              if (atState.trigger?.view === view) closeAtList();
              return false;
            }
          }
        },
        view(view) {
          return {
            update: (v) => update(v, docId),
            destroy() {
              if (atState.trigger?.view === view) closeAtList();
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
