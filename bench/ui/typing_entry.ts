// Runs inside the real program's page (the test bridge in Chromium, or the
// desktop shell's WebKitGTK view): times each key from key-down to the next
// drawn frame, and lays a bare ProseMirror view of the same schema and text
// over the editor pane, so the two can be typed into in turn in one page.
import { EditorState, Plugin, TextSelection } from '@tiptap/pm/state';
import { Decoration, DecorationSet, EditorView } from '@tiptap/pm/view';
import { Node } from '@tiptap/pm/model';
import { manuscriptSchema } from '../../src/ui/src/lib/editor/extensions';
import { timeKeys } from './key_timing';

const keys = timeKeys();
let bare: EditorView | null = null;
let host: HTMLDivElement | null = null;

interface PageEditor {
  view: EditorView;
  chain(): { setTextSelection(pos: number): { scrollIntoView(): { run(): boolean } } };
}

function paneEditor(): PageEditor | null {
  const dom = document.querySelector('.ProseMirror.manuscript-editor') as unknown as { editor?: PageEditor } | null;
  return dom?.editor ?? null;
}

function paneView(): EditorView | null {
  return paneEditor()?.view ?? null;
}

/** A position in the middle of the middle paragraph. */
function middle(view: EditorView): number {
  const doc = view.state.doc;
  const mid = Math.floor(doc.childCount / 2);
  let at = 1;
  doc.forEach((n, offset, i) => {
    if (i === mid) at = offset + 1 + Math.floor(n.content.size / 2);
  });
  return at;
}

/**
 * Where typing starts: from the middle of the middle paragraph, the first
 * place between two words (just after a space, before a letter) that is not
 * in or next to one of `names` (the codex names), so that neither view types
 * inside a name the pane marks. Falls back to the middle.
 */
function startPosition(view: EditorView, names: string[]): number {
  const doc = view.state.doc;
  const from = middle(view);
  const $from = doc.resolve(from);
  const base = $from.start();
  const text = doc.textBetween(base, $from.end(), '\n', '\ufffc').toLowerCase();
  const taken: [number, number][] = [];
  for (const name of names.map((n) => n.toLowerCase()).filter(Boolean)) {
    for (let i = text.indexOf(name); i >= 0; i = text.indexOf(name, i + 1)) taken.push([base + i, base + i + name.length]);
  }
  // One character per position inside a text block, so `text` indexes as positions do.
  for (let i = from - base; i < text.length; i++) {
    if (text[i - 1] !== ' ' || !/\p{L}/u.test(text[i])) continue;
    const pos = base + i;
    if (taken.every(([a, b]) => pos < a - 1 || pos > b + 1)) return pos;
  }
  return from;
}

let start: number | null = null;

function place(view: EditorView, pos: number): void {
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)).scrollIntoView());
  view.focus();
}

let paneStarted = false;
let bareStarted = false;

/** The misspelt word the benchmark types (any run of the letter e). */
const MISSPELT = /(?:^|[^\p{L}])(e+) $/u;

/**
 * Underlines each misspelt word typed into the bare view once it is finished,
 * as the pane's spell-check does: the bare view's text then holds the same
 * underlined words, and only the browser's drawing of them is measured.
 */
function typedMarks(): Plugin<DecorationSet> {
  const plugin: Plugin<DecorationSet> = new Plugin<DecorationSet>({
    state: {
      init: () => DecorationSet.empty,
      apply(tr, set) {
        let next = set.map(tr.mapping, tr.doc);
        const head = tr.selection.head;
        const m = tr.docChanged ? MISSPELT.exec(tr.doc.textBetween(Math.max(0, head - 40), head, '\n', '\ufffc')) : null;
        if (m) next = next.add(tr.doc, [Decoration.inline(head - 1 - m[1].length, head - 1, { class: 'spell-error' })]);
        return next;
      }
    },
    props: { decorations: (state) => plugin.getState(state) }
  });
  return plugin;
}

const api = {
  /** Builds the bare view over the pane from the pane's own text (hidden until typed into). */
  build(underline = false): boolean {
    const pane = paneView();
    if (!pane) return false;
    const scroller = (pane.dom.closest('.editor-scroll') as HTMLElement | null) ?? (pane.dom.parentElement as HTMLElement);
    const box = scroller.getBoundingClientRect();
    host = document.createElement('div');
    host.style.cssText = `position:fixed;left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px;overflow-y:auto;background:#fff;color:#000;z-index:100000;display:none;`;
    host.className = 'bench-bare';
    document.body.appendChild(host);
    const schema = manuscriptSchema();
    const doc = Node.fromJSON(schema, pane.state.doc.toJSON());
    bare = new EditorView(host, { state: EditorState.create({ doc, plugins: underline ? [typedMarks()] : [] }) });
    // The same measure, type and paragraph spacing as the pane's text, so both lay out the same lines.
    const cs = getComputedStyle(pane.dom);
    const r = pane.dom.getBoundingClientRect();
    bare.dom.style.cssText =
      `box-sizing:border-box;width:${r.width}px;margin-left:${r.left - box.left}px;padding:${cs.padding};` +
      `font-family:${cs.fontFamily};font-size:${cs.fontSize};line-height:${cs.lineHeight};white-space:pre-wrap;outline:none;`;
    const para = pane.dom.querySelector('p:nth-of-type(3)');
    if (para) {
      const ps = getComputedStyle(para);
      const style = document.createElement('style');
      style.textContent = `.bench-bare p{margin:${ps.margin};text-indent:${ps.textIndent};text-align:${ps.textAlign}}`;
      host.appendChild(style);
    }
    return true;
  },
  /** Shows the bare view and puts its caret where typing goes on. */
  focusBare(): void {
    if (!bare || !host) return;
    host.style.display = 'block';
    place(bare, bareStarted ? bare.state.selection.from : (start ?? middle(bare)));
    bareStarted = true;
  },
  /** Hides the bare view and puts the pane's caret where typing goes on. */
  focusPane(): void {
    if (host) host.style.display = 'none';
    // Through the page's own editor: a selection made from this script's copy
    // of the editor classes would not be the page's kind of text selection.
    const editor = paneEditor();
    if (!editor) return;
    const pane = editor.view;
    editor
      .chain()
      .setTextSelection(paneStarted ? pane.state.selection.from : (start ?? middle(pane)))
      .scrollIntoView()
      .run();
    pane.focus();
    paneStarted = true;
  },
  /**
   * Fixes where both views start typing, clear of the codex `names` (both
   * views still hold the same text then); the next focus of each view puts
   * its caret there.
   */
  begin(names: string[]): number {
    const pane = paneView();
    if (!pane) return -1;
    start = startPosition(pane, names);
    paneStarted = false;
    bareStarted = false;
    return start;
  },
  next: keys.next,
  count: keys.count,
  samples: keys.samples,
  phases: keys.phases,
  /** What the pane shows: its words, spelling marks and codex mentions. */
  marks(): { words: number; spelling: number; mentions: number } {
    const pane = paneView();
    const text = pane ? pane.state.doc.textBetween(0, pane.state.doc.content.size, ' ') : '';
    return {
      words: text.split(/\s+/).filter(Boolean).length,
      spelling: document.querySelectorAll('.manuscript-editor .spell-error').length,
      mentions: document.querySelectorAll('.manuscript-editor .codex-mention').length
    };
  },
  teardown(): void {
    bare?.destroy();
    host?.remove();
    bare = null;
    host = null;
  }
};

(window as unknown as { typingBench: typeof api }).typingBench = api;
