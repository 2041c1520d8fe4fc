// Runs in Chromium: a 10,000-word chapter in the real editor pane (every
// plugin of the build on: typing rules, guards, paste handling, the shared
// copy, revision colour, focus dimming, formatting marks, white-space flags)
// and the same text in a bare ProseMirror view of the same schema. The
// runner presses the keys; this side times key-down to the next frame.
import { flushSync, mount, unmount } from 'svelte';
import { EditorState, TextSelection } from '@tiptap/pm/state';
import { EditorView } from '@tiptap/pm/view';
import { Fragment, Node, Slice } from '@tiptap/pm/model';
import * as Y from 'yjs';
import { prosemirrorJSONToYXmlFragment, ySyncPlugin } from '@tiptap/y-tiptap';
import { setTransport } from '../../src/ui/src/lib/client/transport';
import { appState } from '../../src/ui/src/lib/stores/app.svelte';
import { settings } from '../../src/ui/src/lib/stores/settings.svelte';
import { manuscriptSchema } from '../../src/ui/src/lib/editor/extensions';
import EditorPane from '../../src/ui/src/lib/views/EditorPane.svelte';
import { setMentionEntries } from '../../src/ui/src/lib/codex/mentions';
import { currentSpellChecker, findMisspellings, rebuildSpellcheck } from '../../src/ui/src/lib/editor/spellcheck';
import { docJson } from '../../src/ui/src/lib/editor/docJson';
import { loadLocale, loadSpellChecker, resetSpellEngineForTests } from '../../src/ui/src/lib/spell/engine';
import { dictionaryUrls } from '../../src/ui/src/lib/spell/locales';
import { timeKeys } from './key_timing';

const WORDS = 'the quiet harbour lay under a grey sky while Élodie counted boats and gulls over stone walls of town again hosue'.split(' ');

// Codex entries whose names the chapter holds, for the mentions.
const ENTRIES = [
  { id: 'elodie', name: 'Élodie', aliases: '["Elo"]' },
  { id: 'harbour', name: 'quiet harbour' },
  { id: 'walls', name: 'stone walls' }
];

function chapter(words: number): string {
  const paragraphs = [];
  for (let p = 0; p * 20 < words; p++) {
    const run = (from: number, n: number) => Array.from({ length: n }, (_, i) => WORDS[(p + from + i) % WORDS.length]).join(' ');
    paragraphs.push({
      type: 'paragraph',
      attrs: { textAlign: null, dir: null },
      content: [
        { type: 'text', text: run(0, 14) + ' ' },
        { type: 'text', marks: [{ type: p % 3 ? 'bold' : 'italic' }], text: run(14, 6) + '.' }
      ]
    });
  }
  return JSON.stringify({ type: 'doc', content: paragraphs });
}

const SAVE = { words: 0, chars: 0, wordsDelta: 0, charsDelta: 0, today: '2026-01-01', todayActivity: { words: 0, pasted_words: 0 }, draftWords: 0, draftChars: 0 };

// The backend answers at once and with nothing to say.
setTransport({
  label: 'main',
  invoke: async (cmd: string) => (cmd === 'update_document_content' ? SAVE : cmd === 'count_words' ? { words: 1, chars: 1 } : null),
  listen: async () => () => {},
  emit: async () => {}
} as never);

const text = chapter(10000);
const keys = timeKeys();

let paneHost: HTMLElement | null = null;
let pane: Record<string, unknown> | null = null;
let bare: EditorView | null = null;

function place(view: EditorView, where: 'end' | 'middle'): void {
  const doc = view.state.doc;
  let pos = doc.content.size - 2;
  if (where === 'middle') {
    const mid = doc.child(Math.floor(doc.childCount / 2));
    let at = 0;
    doc.forEach((n, offset) => {
      if (n === mid) at = offset + 1 + Math.floor(n.content.size / 2);
    });
    pos = at;
  }
  view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, pos)).scrollIntoView());
  view.focus();
}

function fullBox(el: HTMLElement): void {
  el.style.cssText = 'position:fixed;inset:0;display:flex;flex-direction:column;';
  document.body.appendChild(el);
}

const api = {
  /** Mounts the pane (kind "pane"), a bare view (kind "bare") or a bare view with the shared-copy binding only (kind "yjs"). */
  async setup(kind: 'pane' | 'pane-plain' | 'bare' | 'yjs', where: 'end' | 'middle'): Promise<void> {
    api.teardown();
    if (kind === 'pane' || kind === 'pane-plain') {
      const off = new Set(((window as unknown as { benchOff?: string }).benchOff ?? '').split(','));
      // "pane-plain": spell-check and codex mentions off.
      const plain = kind === 'pane-plain';
      settings.spellcheck_enabled = !plain && !off.has('spell');
      setMentionEntries(plain || off.has('mentions') ? null : ENTRIES);
      if (settings.spellcheck_enabled) await loadSpellChecker();
      settings.focus_dimming = off.has('dim') ? 'off' : 'sentence';
      settings.show_invisibles = !off.has('inv');
      settings.flag_whitespace_issues = !off.has('ws');
      appState.focusMode = true;
      appState.projectOpen = true;
      appState.documents = [{ id: 'bench', name: 'Bench chapter', doc_type: 'chapter', content: text }];
      paneHost = document.createElement('div');
      fullBox(paneHost);
      pane = mount(EditorPane, { target: paneHost, props: { docId: 'bench' } }) as Record<string, unknown>;
      flushSync();
      const dom = paneHost.querySelector('.ProseMirror') as HTMLElement & { pmViewDesc?: unknown };
      const view = (dom as unknown as { editor?: { view: EditorView } }).editor?.view;
      if (view) place(view, where);
      return;
    }
    const schema = manuscriptSchema();
    const doc = Node.fromJSON(schema, JSON.parse(text));
    const host = document.createElement('div');
    fullBox(host);
    host.style.overflowY = 'auto';
    const plugins = [];
    if (kind === 'yjs') {
      const ydoc = new Y.Doc();
      const fragment = ydoc.getXmlFragment('default');
      prosemirrorJSONToYXmlFragment(schema, JSON.parse(text), fragment);
      plugins.push(ySyncPlugin(fragment));
    }
    bare = new EditorView(host, { state: EditorState.create({ doc, plugins }) });
    place(bare, where);
  },
  teardown(): void {
    if (pane) unmount(pane);
    pane = null;
    paneHost?.remove();
    paneHost = null;
    if (bare) {
      (bare.dom.parentElement as HTMLElement).remove();
      bare.destroy();
    }
    bare = null;
  },
  /** Waits for the timing of the key just pressed. */
  next: keys.next,
  samples: keys.samples,
  /** The spelling marks in the pane. */
  spellMarks: () => document.querySelectorAll('.spell-error').length,
  mentionMarks: () => document.querySelectorAll('.codex-mention').length,
  /** A spelling rebuild of the pane's chapter (the text near the view), and a scan of the whole chapter; medians of seven. */
  rebuildCost(): { near: number; whole: number } {
    const dom = document.querySelector('.ProseMirror') as unknown as { editor?: { view: EditorView } };
    const view = dom.editor?.view;
    const checker = currentSpellChecker();
    if (!view || !checker) return { near: NaN, whole: NaN };
    const median = (run: () => void) => {
      const runs: number[] = [];
      for (let i = 0; i < 7; i++) {
        const t = performance.now();
        run();
        runs.push(performance.now() - t);
      }
      runs.sort((a, b) => a - b);
      return runs[3];
    };
    return { near: median(() => rebuildSpellcheck(view)), whole: median(() => findMisspellings(view.state.doc, checker)) };
  },
  /** Reading one locale's two files, against loading its checker from them (health check included). */
  async loadCost(locale: string): Promise<{ read: number; load: number; engine: string }> {
    const urls = dictionaryUrls(locale);
    const t0 = performance.now();
    await Promise.all([fetch(urls.aff).then((r) => r.text()), fetch(urls.dic).then((r) => r.text())]);
    const read = performance.now() - t0;
    resetSpellEngineForTests();
    const t1 = performance.now();
    const checker = await loadLocale(locale);
    return { read, load: performance.now() - t1, engine: checker.engine };
  },
  /**
   * The once-per-frame store update's text of the chapter, alone: as the pane
   * writes it after one typed character (the unchanged blocks' text kept), and
   * serialised whole.
   */
  jsonCost(): { frame: number; whole: number } {
    const dom = document.querySelector('.ProseMirror') as unknown as { editor?: { view: EditorView } };
    const view = dom.editor?.view;
    if (!view) return { frame: NaN, whole: NaN };
    const median = (run: () => void) => {
      const runs: number[] = [];
      for (let i = 0; i < 30; i++) {
        const t = performance.now();
        run();
        runs.push(performance.now() - t);
      }
      runs.sort((a, b) => a - b);
      return runs[15];
    };
    // The documents after each of 31 typed characters, made before the timing.
    const docs = [view.state.doc];
    for (let i = 0; i < 31; i++) docs.push(docs[i].replace(docs[i].content.size - 2, docs[i].content.size - 2, new Slice(Fragment.from(docs[i].type.schema.text('a')), 0, 0)));
    docJson(docs[0]);
    let next = 1;
    const frame = median(() => docJson(docs[next++]));
    const whole = median(() => JSON.stringify(view.state.doc.toJSON()));
    return { frame, whole };
  }
};

(window as unknown as { paneBench: typeof api }).paneBench = api;
