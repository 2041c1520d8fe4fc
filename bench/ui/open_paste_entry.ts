// Runs inside the real program's page (the test bridge in Chromium, or the
// desktop shell's WebKitGTK view): times opening a long chapter from the
// binder and pasting it into an empty one, each from the click or the paste
// to the frame that shows the text, and the same two things done by a bare
// ProseMirror view of the same schema laid over the editor pane. The pane
// shows a long text before all of it is laid out; the paste's settling is
// timed too: to the frame drawn once the pane lays out the whole text.
import { EditorState } from '@tiptap/pm/state';
import { EditorView } from '@tiptap/pm/view';
import { Node } from '@tiptap/pm/model';
import { manuscriptSchema } from '../../src/ui/src/lib/editor/extensions';

const schema = manuscriptSchema();

/** The time from `t0` to the frame drawn once `ready` holds (checked at each frame), or NaN after 20 s. */
function shownAt(t0: number, ready: () => boolean): Promise<number> {
  return new Promise((resolve) => {
    const check = () => {
      if (performance.now() - t0 > 20000) return resolve(NaN);
      if (!ready()) return void requestAnimationFrame(check);
      // The frame that draws it: its callbacks, then a task once it is drawn.
      requestAnimationFrame(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => resolve(performance.now() - t0);
        ch.port2.postMessage(null);
      });
    };
    check();
  });
}

/**
 * The time from `t0` to the screen being still: the first frame drawn with
 * the view laid out whole (no longer settling) that the next frame follows
 * at its usual pace, so nothing holds the page any more; NaN after 20 s.
 */
function stillAt(t0: number, dom: () => Element | null): Promise<number> {
  return new Promise((resolve) => {
    let last = performance.now();
    let settled = false;
    const step = () => {
      const now = performance.now();
      if (settled && now - last < 34) return resolve(last - t0);
      if (now - t0 > 20000) return resolve(NaN);
      const el = dom();
      settled = !!el && !el.classList.contains('se-settling');
      last = now;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
}

/** The screen-still time of the last open or paste timed. */
let still: Promise<number> = Promise.resolve(NaN);

function paneEditor(docId: string): HTMLElement | null {
  return document.querySelector(`[data-testid="editor-pane"][data-doc-id="${docId}"] .ProseMirror.manuscript-editor`);
}

/** A view's text shows: it holds `paragraphs` paragraphs and the last one's text. */
function holds(dom: Element | null, paragraphs: number, last: string): boolean {
  return !!dom && dom.childElementCount >= paragraphs && (dom.lastElementChild?.textContent ?? '') === last;
}

/** A clipboard as a paste hands it to the page, holding `html` and `text`. */
function clipboard(html: string, text: string): DataTransfer {
  const data: Record<string, string> = { 'text/html': html, 'text/plain': text };
  return {
    types: Object.keys(data),
    files: [] as unknown as FileList,
    items: [] as unknown as DataTransferItemList,
    getData: (type: string) => data[type] ?? ''
  } as unknown as DataTransfer;
}

function pasteInto(dom: HTMLElement, html: string, text: string): void {
  const ev = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(ev, 'clipboardData', { value: clipboard(html, text), configurable: true });
  dom.dispatchEvent(ev);
}

/** Where the caret of `dom`'s editor stands from the top of its scroll area, when it shows there (else null). */
function caretAt(dom: Element): number | null {
  const sel = dom.ownerDocument.getSelection();
  if (!sel || sel.rangeCount === 0 || !dom.contains(sel.focusNode)) return null;
  const range = document.createRange();
  range.setStart(sel.focusNode!, sel.focusOffset);
  range.collapse(true);
  let r = range.getBoundingClientRect();
  if (r.height === 0 && sel.focusNode instanceof Element) r = sel.focusNode.getBoundingClientRect();
  const box = dom.closest('.editor-scroll, [data-bench-bare]')?.getBoundingClientRect() ?? new DOMRect(0, 0, innerWidth, innerHeight);
  return r.height > 0 && r.bottom > box.top && r.top < box.bottom ? Math.round(r.top - box.top) : null;
}

/**
 * A paste by the keyboard (Control+V, the clipboard held by another
 * program), watched frame by frame: from the key to the first frame that
 * shows the pasted text, whether that frame shows the caret, and the last
 * frame that drew a change (anything in the editor, or its scrolling).
 */
interface KeyPaste {
  t0: number | null;
  shown: number | null;
  caretInFirst: boolean | null;
  lastChange: number | null;
  changes: number;
  /** Each frame that drew a change: its time and what changed (scrolling, or the kinds of changes in the editor). */
  frames: [number, string][];
}

let keyPaste: { result: KeyPaste; stop: () => void; done: Promise<KeyPaste> } | null = null;

function watchKeyPaste(dom: () => HTMLElement | null, paragraphs: number, last: string): void {
  keyPaste?.stop();
  const result: KeyPaste = { t0: null, shown: null, caretInFirst: null, lastChange: null, changes: 0, frames: [] };
  let changed = false;
  const what = new Set<string>();
  let stopped = false;
  const watched = new Set<Node>();
  const mutations = new MutationObserver((records) => {
    changed = true;
    for (const m of records) {
      const el = m.target instanceof Element ? m.target : m.target.parentElement;
      what.add(m.type === 'attributes' ? `${m.attributeName} of ${el?.className || el?.tagName}` : `${m.type} in ${el?.className || el?.tagName}`);
    }
  });
  const onScroll = () => {
    changed = true;
    what.add('scroll');
  };
  const onKey = (e: KeyboardEvent) => {
    if (result.t0 === null && (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'v') result.t0 = performance.now();
  };
  window.addEventListener('keydown', onKey, true);
  window.addEventListener('scroll', onScroll, true);
  let resolveDone: (r: KeyPaste) => void = () => {};
  const done = new Promise<KeyPaste>((r) => (resolveDone = r));
  const stop = () => {
    stopped = true;
    mutations.disconnect();
    window.removeEventListener('keydown', onKey, true);
    window.removeEventListener('scroll', onScroll, true);
    resolveDone(result);
  };
  const frame = () => {
    if (stopped) return;
    const el = dom();
    if (el && !watched.has(el)) {
      watched.add(el);
      mutations.observe(el, { subtree: true, childList: true, characterData: true, attributes: true });
    }
    // Read just after the frame is drawn.
    const ch = new MessageChannel();
    ch.port1.onmessage = () => {
      const now = performance.now();
      if (result.t0 !== null) {
        if (result.shown === null && el && holds(el, paragraphs, last)) {
          result.shown = now - result.t0;
          result.caretInFirst = caretAt(el) !== null;
        }
        if (changed) {
          result.lastChange = now - result.t0;
          result.changes++;
          result.frames.push([Math.round(now - result.t0), `caret at ${el ? caretAt(el) : null}: ${[...what].join('; ')}`]);
        }
        // Still for two seconds after the text showed: nothing more is coming.
        if (result.shown !== null && now - result.t0 - (result.lastChange ?? 0) > 2000) return stop();
        if (now - result.t0 > 20000) return stop();
      }
      changed = false;
      what.clear();
      requestAnimationFrame(frame);
    };
    ch.port2.postMessage(null);
  };
  requestAnimationFrame(frame);
  keyPaste = { result, stop, done };
}

let host: HTMLDivElement | null = null;
/** The last paste into the pane: its start and the editor it went into. */
let lastPaste: { t0: number; docId: string; paragraphs: number; last: string } | null = null;
let bare: EditorView | null = null;

/** The bare view's box over the pane's scroll area, with the pane's measure and type. */
function bareHost(): HTMLDivElement {
  host?.remove();
  bare?.destroy();
  bare = null;
  const scroller = document.querySelector('[data-testid="editor-pane"] .editor-scroll') as HTMLElement | null;
  const box = (scroller ?? document.body).getBoundingClientRect();
  host = document.createElement('div');
  host.style.cssText = `position:fixed;left:${box.left}px;top:${box.top}px;width:${box.width}px;height:${box.height}px;overflow-y:auto;background:#fff;color:#000;z-index:100000;`;
  document.body.appendChild(host);
  return host;
}

function styleBare(view: EditorView): void {
  const pane = document.querySelector('.ProseMirror.manuscript-editor') as HTMLElement | null;
  if (!pane) return;
  const cs = getComputedStyle(pane);
  view.dom.style.cssText = `box-sizing:border-box;width:${pane.getBoundingClientRect().width}px;margin:0 auto;padding:${cs.padding};font-family:${cs.fontFamily};font-size:${cs.fontSize};line-height:${cs.lineHeight};white-space:pre-wrap;outline:none;`;
}

const api = {
  /** Opens `docId` from the binder; answers the ms until its text is drawn. */
  openInPane(docId: string, paragraphs: number, last: string): Promise<number> {
    const row = document.querySelector(`[data-testid="binder-item"][data-id="${docId}"]`) as HTMLElement | null;
    if (!row) return Promise.resolve(NaN);
    const t0 = performance.now();
    row.click();
    still = stillAt(t0, () => (holds(paneEditor(docId), paragraphs, last) ? paneEditor(docId) : null));
    return shownAt(t0, () => holds(paneEditor(docId), paragraphs, last));
  },
  /** Opens a document from the binder and answers once its editor has the focus (not timed). */
  async focusPane(docId: string): Promise<boolean> {
    const row = document.querySelector(`[data-testid="binder-item"][data-id="${docId}"]`) as HTMLElement | null;
    row?.click();
    const t0 = performance.now();
    while (performance.now() - t0 < 20000) {
      const dom = paneEditor(docId);
      if (dom) {
        dom.focus();
        if (document.activeElement === dom) return true;
      }
      await new Promise((r) => setTimeout(r, 20));
    }
    return false;
  },
  /** Pastes into the focused pane's editor of `docId`; answers the ms until the text is drawn. */
  pasteInPane(docId: string, html: string, text: string, paragraphs: number, last: string): Promise<number> {
    const dom = paneEditor(docId);
    if (!dom) return Promise.resolve(NaN);
    const t0 = performance.now();
    pasteInto(dom, html, text);
    still = stillAt(t0, () => (holds(paneEditor(docId), paragraphs, last) ? paneEditor(docId) : null));
    lastPaste = { t0, docId, paragraphs, last };
    return shownAt(t0, () => holds(paneEditor(docId), paragraphs, last));
  },
  /**
   * The ms from the last paste into the pane to the frame drawn once the
   * pane lays out all of its text (no longer only the part near the view).
   */
  pasteSettled(): Promise<number> {
    const p = lastPaste;
    if (!p) return Promise.resolve(NaN);
    return shownAt(p.t0, () => {
      const dom = paneEditor(p.docId);
      return holds(dom, p.paragraphs, p.last) && !dom!.classList.contains('se-settling');
    });
  },
  /** A bare view opens the stored text: reads it, builds its document and draws it. */
  openBare(json: string, paragraphs: number, last: string): Promise<number> {
    const el = bareHost();
    const t0 = performance.now();
    const doc = Node.fromJSON(schema, JSON.parse(json));
    bare = new EditorView(el, { state: EditorState.create({ doc }) });
    styleBare(bare);
    still = stillAt(t0, () => (holds(bare?.dom ?? null, paragraphs, last) ? bare!.dom : null));
    return shownAt(t0, () => holds(bare?.dom ?? null, paragraphs, last));
  },
  /** A bare view with an empty document takes the same paste. */
  pasteBare(html: string, text: string, paragraphs: number, last: string): Promise<number> {
    const el = bareHost();
    bare = new EditorView(el, { state: EditorState.create({ schema }) });
    styleBare(bare);
    bare.focus();
    const t0 = performance.now();
    pasteInto(bare.dom as HTMLElement, html, text);
    still = stillAt(t0, () => (holds(bare?.dom ?? null, paragraphs, last) ? bare!.dom : null));
    return shownAt(t0, () => holds(bare?.dom ?? null, paragraphs, last));
  },
  /**
   * Where on the screen (in pixels from its corner) the middle of the
   * binder row of `docId` and the pane's scroll area stand.
   */
  screenBoxes(docId: string): { row: [number, number]; area: [number, number, number, number] } | null {
    const row = document.querySelector(`[data-testid="binder-item"][data-id="${docId}"]`) as HTMLElement | null;
    const area = document.querySelector('[data-testid="editor-pane"] .editor-scroll') as HTMLElement | null;
    if (!row || !area) return null;
    const r = row.getBoundingClientRect();
    const a = area.getBoundingClientRect();
    const x = window.screenX;
    const y = window.screenY;
    return {
      row: [Math.round(x + r.left + Math.min(r.width / 2, 60)), Math.round(y + r.top + r.height / 2)],
      area: [Math.ceil(x + a.left), Math.ceil(y + a.top), Math.floor(x + a.right), Math.floor(y + a.bottom)]
    };
  },
  /**
   * Scrolls paragraph `n` of the pane's editor of `docId` to the middle of
   * the view; answers where on the screen its first character stands, for
   * a click of the real pointer there.
   */
  paragraphPoint(docId: string, n: number): [number, number] | null {
    const p = paneEditor(docId)?.children[n] as HTMLElement | undefined;
    if (!p) return null;
    p.scrollIntoView({ block: 'center' });
    const range = document.createRange();
    range.setStart(p.firstChild ?? p, 0);
    range.setEnd(p.firstChild ?? p, Math.min(1, p.firstChild?.textContent?.length ?? 0));
    const r = range.getClientRects()[0] ?? p.getBoundingClientRect();
    return [Math.round(window.screenX + r.left + 1), Math.round(window.screenY + r.top + r.height / 2)];
  },
  /**
   * Where the caret of the pane's editor of `docId` stands: the index of
   * its paragraph, where that paragraph's top stands from the top of the
   * scroll area and whether it shows there, and the scroll offset.
   */
  caretPlace(docId: string): { paragraph: number; top: number; shows: boolean; scroll: number } | null {
    const dom = paneEditor(docId) as (HTMLElement & { editor?: { state: { selection: { $head: { index(d: number): number } } } } }) | null;
    const e = dom?.editor;
    const area = dom?.closest('.editor-scroll');
    if (!dom || !e || !area) return null;
    const paragraph = e.state.selection.$head.index(0);
    const el = dom.children[paragraph];
    if (!el) return null;
    const r = el.getBoundingClientRect();
    const box = area.getBoundingClientRect();
    return { paragraph, top: Math.round(r.top - box.top), shows: r.bottom > box.top && r.top < box.bottom, scroll: Math.round(area.scrollTop) };
  },
  /**
   * Records, just after each of the next `count` frames, what the pane's
   * editor of `docId` drew: the ms since the call, the scroll offset, the
   * top of paragraph `n` from the top of the scroll area and whether the
   * text was still settling.
   */
  recordFrames(docId: string, n: number, count: number): boolean {
    const t0 = performance.now();
    const out: (number | boolean | null)[][] = [];
    (window as unknown as { benchFrames: typeof out }).benchFrames = out;
    const step = () => {
      const ch = new MessageChannel();
      ch.port1.onmessage = () => {
        const dom = paneEditor(docId);
        const area = dom?.closest('.editor-scroll');
        const p = dom?.children[n];
        if (dom && area && p && dom.childElementCount > n)
          out.push([Math.round(performance.now() - t0), Math.round(area.scrollTop), Math.round(p.getBoundingClientRect().top - area.getBoundingClientRect().top), dom.classList.contains('se-settling')]);
        if (out.length < count && performance.now() - t0 < 10000) requestAnimationFrame(step);
      };
      ch.port2.postMessage(null);
    };
    requestAnimationFrame(step);
    return true;
  },
  /** Watches the pane's editor of `docId` for a paste by the keyboard (see `watchKeyPaste`). */
  watchKeyPasteInPane(docId: string, paragraphs: number, last: string): boolean {
    watchKeyPaste(() => paneEditor(docId), paragraphs, last);
    return true;
  },
  /** A bare view with an empty document, focused, watched for a paste by the keyboard. */
  watchKeyPasteBare(paragraphs: number, last: string): boolean {
    const el = bareHost();
    el.dataset.benchBare = '';
    bare = new EditorView(el, { state: EditorState.create({ schema }) });
    styleBare(bare);
    bare.focus();
    watchKeyPaste(() => (bare?.dom as HTMLElement | undefined) ?? null, paragraphs, last);
    return document.activeElement === bare.dom;
  },
  /** What the last watched paste by the keyboard drew, once the screen has been still for two seconds. */
  keyPasteResult(): Promise<KeyPaste | null> {
    return keyPaste ? keyPaste.done : Promise.resolve(null);
  },
  /** The ms from the last timed click or paste until the screen was still. */
  lastStill(): Promise<number> {
    return still;
  },
  removeBare(): void {
    host?.remove();
    bare?.destroy();
    host = null;
    bare = null;
  }
};

(window as unknown as { openPasteBench: typeof api }).openPasteBench = api;
