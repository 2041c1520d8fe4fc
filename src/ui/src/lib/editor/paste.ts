// Paste and drop: telling text copied inside the book from outside text,
// marking and counting outside text, tidying it, turning pasted and dropped
// pictures into project image files, and keeping conversations whole.

import { Extension, type Editor } from '@tiptap/core';
import { Fragment, Slice, type Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type Transaction } from '@tiptap/pm/state';
import type { EditorView } from '@tiptap/pm/view';
import { isPasteOrDrop } from './guards';
import { extensionForMime } from './images';
import { smartQuoteText } from './typography';

export const COPY_RECORD_KEY = 'parvel:copied-from-the-book';
const SLICE_MARKER = 'data-pm-slice';
export const ACCEPTED_DROP_TYPES = ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'avif'];
const OFFERED_AS_IMAGE = /\.(png|jpe?g|gif|webp|svg|avif|bmp|tiff?|heic|heif)$/i;

export const FAILED_WEB_IMAGE =
  "Couldn't save a pasted image into this project. It still points at the web and won't appear in an export.";
export const FAILED_LOCAL_IMAGE = "Couldn't save a pasted image into this project. It may disappear when you reopen it.";

/** What the handlers need of the host editor. */
export interface PasteHost {
  insertImage(fileName: string, alt: string): Promise<void> | void;
  addPastedWords(words: number, chars: number): void;
  /** The host runs `uploadBlobImages` after its next document change. */
  armImageCheck(): void;
  uploadImageBytes(bytes: number[], extension: string, originalFilename?: string): Promise<string>;
  fetchAndUploadImage(url: string): Promise<string>;
  countWords(text: string): Promise<{ words: number; chars: number }>;
  pasteClipboardImage(): Promise<string | null>;
  pasteClipboardText(): Promise<string | null>;
  showToast(message: string): void;
}

// ---------------------------------------------------------------------------
// Tidying

/** Runs of spaces, tabs and no-break spaces become one space; tabs become spaces. */
export function tidyText(text: string): string {
  return text.replace(/[ \t\u00a0]{2,}/g, ' ').replace(/\t/g, ' ');
}

/** Tidies only the text between tags, after no-break space entities become spaces. */
export function tidyHtml(html: string): string {
  const spaced = html.replace(/&nbsp;|&#160;|&#xa0;/gi, ' ');
  return spaced.replace(/(^|>)([^<]*)/g, (_m, open: string, text: string) => open + tidyText(text));
}

/** The text of HTML: tags and &nbsp; as spaces, trimmed. */
export function htmlText(html: string): string {
  return html.replace(/<[^>]*>/g, ' ').replace(/&nbsp;/gi, ' ').trim();
}

// ---------------------------------------------------------------------------
// The clipboard, read once a paste

// Every reader of a paste asks the event for the clipboard: the framework's
// paste path and each of its paste rules, the handlers here, the settling of
// a long text. In WebKitGTK each question (a form's text, the list of forms,
// the items) goes to the display's clipboard owner and back, and the HTML is
// cleaned on each: a long paste asked some forty times. So the first to see
// a paste (the document's capture listener) hands every later reader a copy
// that asks the clipboard once for each form and keeps the answer.

const CLIPBOARD_TYPE_ALIASES: Record<string, string> = { text: 'text/plain', url: 'text/uri-list' };

/** A paste's clipboard that reads each form from `data` at most once. */
export function clipboardReadOnce(data: DataTransfer): DataTransfer {
  let types: readonly string[] | null = null;
  let items: DataTransferItem[] | null = null;
  let files: FileList | null = null;
  const forms = new Map<string, string>();
  const typesNow = (): readonly string[] => {
    if (types === null) {
      try {
        types = Object.freeze(Array.from(data.types ?? []));
      } catch {
        types = Object.freeze([]);
      }
    }
    return types;
  };
  const once = {
    get types() {
      return typesNow();
    },
    get items() {
      if (items === null) {
        try {
          items = Array.from(data.items ?? []);
        } catch {
          items = [];
        }
      }
      return items;
    },
    get files() {
      if (files === null) files = data.files;
      return files;
    },
    getData(type: string): string {
      const lower = type.toLowerCase();
      const key = CLIPBOARD_TYPE_ALIASES[lower] ?? lower;
      let value = forms.get(key);
      if (value === undefined) {
        // A form the clipboard does not list is not asked for.
        const listed = typesNow();
        value = listed.length === 0 || listed.includes(key) ? readData(data, key) : '';
        forms.set(key, value);
      }
      return value;
    },
    setData() {},
    clearData() {},
    setDragImage() {},
    dropEffect: data.dropEffect,
    effectAllowed: data.effectAllowed
  };
  return once as unknown as DataTransfer;
}

const readOnce = new WeakSet<Event>();

/** Hands the readers of `event` its clipboard read once (see above). */
export function readClipboardOnce(event: ClipboardEvent): void {
  const data = event.clipboardData;
  if (!data || readOnce.has(event)) return;
  try {
    Object.defineProperty(event, 'clipboardData', { value: clipboardReadOnce(data), configurable: true });
    readOnce.add(event);
  } catch {
    // the readers ask the clipboard itself
  }
}

const readingOnce = new WeakSet<Document>();

/** Makes every paste in `doc` read its clipboard once, ahead of every editor's own listeners. */
export function installClipboardReadOnce(doc: Document): void {
  if (readingOnce.has(doc)) return;
  readingOnce.add(doc);
  doc.addEventListener('paste', (e) => readClipboardOnce(e as ClipboardEvent), true);
}

// ---------------------------------------------------------------------------
// Where text came from

export type Origin = 'pasted' | 'typed' | 'outside';

function squeeze(text: string): string {
  return text.replace(/\s+/g, '');
}

/** Remembers what was copied out of the book (copy, cut, drag start). */
export function rememberCopy(view: EditorView): void {
  try {
    const { from, to, empty } = view.state.selection;
    if (empty) return;
    const text = view.state.doc.textBetween(from, to, '\n\n');
    let allPasted = true;
    let anyText = false;
    view.state.doc.nodesBetween(from, to, (node) => {
      if (node.isText && node.text!.trim() !== '') {
        anyText = true;
        if (!node.marks.some((m) => m.type.name === 'pasted')) allPasted = false;
      }
    });
    localStorage.setItem(COPY_RECORD_KEY, JSON.stringify({ text: squeeze(text), pasted: anyText && allPasted }));
  } catch {
    // the browser's own copy goes on
  }
}

/** Whether incoming text was copied inside the book (and then whether it was pasted there). */
export function classifyIncoming(text: string, html: string): Origin {
  let raw: string | null;
  try {
    raw = localStorage.getItem(COPY_RECORD_KEY);
  } catch {
    return html.includes(SLICE_MARKER) ? 'typed' : 'outside';
  }
  if (raw === null) return 'outside';
  let record: { text: string; pasted: boolean };
  try {
    const parsed = JSON.parse(raw);
    record =
      parsed && typeof parsed === 'object' && typeof parsed.text === 'string'
        ? { text: parsed.text, pasted: parsed.pasted === true }
        : { text: raw, pasted: false };
  } catch {
    record = { text: raw, pasted: false };
  }
  if (!record.text || record.text !== squeeze(text)) return 'outside';
  return record.pasted ? 'pasted' : 'typed';
}

// ---------------------------------------------------------------------------
// The from-outside flag, read by the pasted mark's plugin

const flags = new WeakMap<EditorView, { fromOutside: boolean }>();
function flag(view: EditorView) {
  let f = flags.get(view);
  if (!f) flags.set(view, (f = { fromOutside: false }));
  return f;
}

/** Sets the flag for incoming text and counts outside text for the writing log. */
export function countIncoming(view: EditorView, host: PasteHost, text: string, html = ''): void {
  const trimmed = text.trim();
  if (!trimmed) {
    flag(view).fromOutside = false;
    return;
  }
  const origin = classifyIncoming(trimmed, html);
  flag(view).fromOutside = origin !== 'typed';
  if (origin !== 'outside') return;
  host
    .countWords(trimmed)
    .then((r) => {
      if (r && r.words > 0) host.addPastedWords(r.words, r.chars);
    })
    .catch(() => {});
}

// ---------------------------------------------------------------------------
// Conversations arrive whole

function inNode(view: EditorView, name: string): boolean {
  const $from = view.state.selection.$from;
  for (let d = $from.depth; d > 0; d--) if ($from.node(d).type.name === name) return true;
  return false;
}

function charBeforeCaret(view: EditorView): string | null {
  const { $from } = view.state.selection;
  const text = $from.parent.textBetween(Math.max(0, $from.parentOffset - 1), $from.parentOffset, undefined, '\ufffc');
  return text || null;
}

/** Conversations in pasted content: unwrapped inside a conversation, closed whole outside one. */
export function conversationSlice(slice: Slice, insideConversation: boolean): Slice {
  const content = slice.content;
  if (insideConversation) {
    let openStart = slice.openStart;
    let openEnd = slice.openEnd;
    const kids: PMNode[] = [];
    content.forEach((node, _o, i) => {
      if (node.type.name === 'conversation') {
        node.content.forEach((m) => kids.push(m));
        if (i === 0 && openStart > 0) openStart--;
        if (i === content.childCount - 1 && openEnd > 0) openEnd--;
      } else kids.push(node);
    });
    return new Slice(Fragment.from(kids), openStart, openEnd);
  }
  let { openStart, openEnd } = slice;
  const first = content.firstChild;
  const last = content.lastChild;
  const whole = (n: PMNode | null) => n?.type.name === 'conversation' && n.childCount > 1;
  if (openStart > 0 && whole(first)) openStart = 0;
  if (openEnd > 0 && whole(last)) openEnd = 0;
  if (openStart === slice.openStart && openEnd === slice.openEnd) return slice;
  // Closing a side means taking the conversation node as it stands.
  return new Slice(content, Math.min(openStart, slice.openStart), Math.min(openEnd, slice.openEnd));
}

// ---------------------------------------------------------------------------
// Pictures

function fileExtension(file: File): string {
  const m = /\.([^.\\/]+)$/.exec(file.name);
  if (m) return m[1].toLowerCase();
  return extensionForMime(file.type);
}

function offeredAsImage(file: File): boolean {
  return file.type.startsWith('image/') || OFFERED_AS_IMAGE.test(file.name);
}

async function fileBytes(file: Blob): Promise<number[]> {
  return Array.from(new Uint8Array(await file.arrayBuffer()));
}

/** The bytes and MIME type of a "data:" address, decoded here (the page may not fetch it). */
export function decodeDataUrl(url: string): { bytes: number[]; mime: string } | null {
  const m = /^data:([^;,]*)((?:;[^;,]*)*),(.*)$/s.exec(url);
  if (!m) return null;
  const mime = m[1] || 'text/plain';
  const base64 = /;base64/i.test(m[2]);
  try {
    if (base64) {
      const bin = atob(m[3].replace(/\s+/g, ''));
      const bytes = new Array<number>(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      return { bytes, mime };
    }
    return { bytes: Array.from(new TextEncoder().encode(decodeURIComponent(m[3]))), mime };
  } catch {
    return null;
  }
}

const uploading = new WeakMap<EditorView, Set<string>>();
const UPLOADABLE = /^(blob:|data:image\/|https?:\/\/)/;

/** Saves every picture that still points elsewhere into the project and points the images at it. */
export async function uploadBlobImages(view: EditorView, host: PasteHost): Promise<void> {
  let busy = uploading.get(view);
  if (!busy) uploading.set(view, (busy = new Set()));
  const sources = new Set<string>();
  view.state.doc.descendants((node) => {
    if (node.type.name === 'image' && typeof node.attrs.src === 'string' && UPLOADABLE.test(node.attrs.src)) {
      if (!busy!.has(node.attrs.src)) sources.add(node.attrs.src);
    }
    return node.isBlock;
  });
  await Promise.all(
    [...sources].map(async (src) => {
      busy!.add(src);
      const web = /^https?:\/\//.test(src);
      try {
        let name: string;
        if (web) name = await host.fetchAndUploadImage(src);
        else if (src.startsWith('data:')) {
          const decoded = decodeDataUrl(src);
          if (!decoded) throw new Error('unreadable data address');
          name = await host.uploadImageBytes(decoded.bytes, extensionForMime(decoded.mime));
        } else {
          const blob = await (await fetch(src)).blob();
          name = await host.uploadImageBytes(await fileBytes(blob), extensionForMime(blob.type));
        }
        if (view.isDestroyed) return;
        const tr = view.state.tr;
        view.state.doc.descendants((node, pos) => {
          if (node.type.name === 'image' && node.attrs.src === src) tr.setNodeAttribute(pos, 'src', name);
          return node.isBlock;
        });
        if (tr.docChanged) view.dispatch(tr);
      } catch (err) {
        console.error('uploadBlobImages failed:', err);
        host.showToast(web ? FAILED_WEB_IMAGE : FAILED_LOCAL_IMAGE);
      } finally {
        busy!.delete(src);
      }
    })
  );
}

// ---------------------------------------------------------------------------
// The handlers

let insertingOurselves = false;

/** Inserts text or HTML through the framework's paste path, tagged as a paste. */
function insertAsPaste(view: EditorView, html: string, text: string): void {
  insertingOurselves = true;
  try {
    const verse = inNode(view, 'verseBlock');
    // Into code goes the text as it is.
    if (text && inNode(view, 'codeBlock')) view.pasteText(text);
    else if (html) view.pasteHTML(verse || html.includes(SLICE_MARKER) ? html : tidyHtml(html));
    else view.pasteText(verse ? text : tidyText(text));
  } finally {
    insertingOurselves = false;
  }
}

function imageOnlyHtml(html: string): boolean {
  return /<img[\s>]/i.test(html) && htmlText(html) === '';
}

function firstWebImage(html: string): string | null {
  const m = /<img[^>]*\ssrc\s*=\s*["']?(http[^"'\s>]+)/i.exec(html);
  return m ? m[1].replace(/&amp;/g, '&') : null;
}

async function takeOverPaste(
  view: EditorView,
  host: PasteHost,
  html: string,
  text: string,
  data: DataTransfer | null = null
): Promise<void> {
  try {
    if (!html && !text && !/<img/i.test(html)) {
      // The clipboard may fill late: read it once more.
      await new Promise((r) => setTimeout(r, 30));
      const lateHtml = readData(data, 'text/html');
      const lateText = readData(data, 'text/plain');
      if (!view.isDestroyed && (lateHtml || lateText)) {
        countIncoming(view, host, lateText || htmlText(lateHtml), lateHtml);
        insertAsPaste(view, lateHtml, lateText);
        return;
      }
    }
    try {
      const name = await host.pasteClipboardImage();
      if (name) {
        await host.insertImage(name, 'pasted image');
        return;
      }
    } catch {
      // next source
    }
    const web = firstWebImage(html);
    if (web) {
      try {
        const name = await host.fetchAndUploadImage(web);
        await host.insertImage(name, 'pasted image');
        return;
      } catch {
        // next source
      }
    }
    if (html || text) {
      countIncoming(view, host, text || htmlText(html), html);
      insertAsPaste(view, html, text);
      return;
    }
    let clip: string | null = null;
    try {
      clip = await host.pasteClipboardText();
    } catch {
      clip = null;
    }
    if (clip) {
      countIncoming(view, host, clip);
      if (inNode(view, 'codeBlock')) {
        insertAsPaste(view, '', clip);
        return;
      }
      const verse = inNode(view, 'verseBlock');
      const lines = clip.split(/\r\n|\r|\n/).map((l) => (verse ? l : tidyText(l)));
      const html = lines.map((l) => `<p>${l.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</p>`).join('');
      insertingOurselves = true;
      try {
        view.pasteHTML(html);
      } finally {
        insertingOurselves = false;
      }
    }
  } finally {
    if (!view.isDestroyed) void uploadBlobImages(view, host);
  }
}

function readData(data: DataTransfer | null, type: string): string {
  try {
    return data?.getData(type) ?? '';
  } catch {
    return '';
  }
}

function handlePaste(view: EditorView, event: ClipboardEvent, host: PasteHost): boolean {
  if (insertingOurselves) return false;
  flag(view).fromOutside = false;
  const data = event.clipboardData;
  if (!data) {
    host.armImageCheck();
    return false;
  }
  const html = (data.getData('text/html') ?? '').trim();
  const text = (data.getData('text/plain') ?? '').trim();
  if (html.includes(SLICE_MARKER)) {
    countIncoming(view, host, text || htmlText(html), html);
    host.armImageCheck();
    return false;
  }
  // Only a clipboard that lists files has items worth asking for.
  const hasImageFile =
    Array.from(data.types ?? []).includes('Files') &&
    Array.from(data.items ?? []).some((i) => i.kind === 'file' && i.type.startsWith('image/'));
  if (!hasImageFile && !imageOnlyHtml(html) && (html || text)) {
    countIncoming(view, host, text || htmlText(html), html);
    host.armImageCheck();
    return false;
  }
  void takeOverPaste(view, host, html, text, data);
  return true;
}

export const DROP_REFUSED = " can't be added: use PNG, JPEG, GIF, WebP, SVG or AVIF.";

async function dropImages(view: EditorView, host: PasteHost, files: File[], pos: number | null): Promise<void> {
  if (pos !== null) {
    const tr = view.state.tr.setSelection(TextSelection.near(view.state.doc.resolve(pos)));
    view.dispatch(tr);
  }
  for (const file of files) {
    const ext = fileExtension(file);
    if (!ACCEPTED_DROP_TYPES.includes(ext)) {
      host.showToast(file.name + DROP_REFUSED);
      continue;
    }
    try {
      const name = await host.uploadImageBytes(await fileBytes(file), ext, file.name);
      await host.insertImage(name, '');
      const sel = view.state.selection;
      if (!sel.empty) view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, sel.to)));
    } catch (err) {
      console.error('Dropped image could not be added:', err);
    }
  }
}

function handleDrop(view: EditorView, event: DragEvent, moved: boolean, host: PasteHost): boolean {
  const data = event.dataTransfer;
  const files = Array.from(data?.files ?? []).filter(offeredAsImage);
  if (!moved && files.length > 0) {
    event.preventDefault();
    const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
    void dropImages(view, host, files, at ? at.pos : null);
    return true;
  }
  host.armImageCheck();
  flag(view).fromOutside = false;
  if (!moved && data) {
    const html = data.getData('text/html') ?? '';
    const text = data.getData('text/plain') ?? '';
    if (!/<img[\s>]/i.test(html)) countIncoming(view, host, text || htmlText(html), html);
  }
  return false;
}

// ---------------------------------------------------------------------------
// The extension: handlers, transforms and the pasted mark's plugin

const pastedKey = new PluginKey('pastedMark');

function insertedRanges(trs: readonly Transaction[]): { from: number; to: number }[] {
  const ranges: { from: number; to: number }[] = [];
  trs.forEach((tr, i) => {
    if (!isPasteOrDrop(tr)) return;
    tr.steps.forEach((step, j) => {
      step.getMap().forEach((_os, _oe, ns, ne) => {
        let from = ns;
        let to = ne;
        // Map through the rest of this change and the later changes of the batch.
        for (let k = j + 1; k < tr.steps.length; k++) {
          from = tr.steps[k].getMap().map(from, 1);
          to = tr.steps[k].getMap().map(to, -1);
        }
        for (const later of trs.slice(i + 1)) {
          from = later.mapping.map(from, 1);
          to = later.mapping.map(to, -1);
        }
        if (to > from) ranges.push({ from, to });
      });
    });
  });
  return ranges;
}

// During an input-method composition the pasted mark is inclusive, so the
// composed text behaves as the browser draws it; the ranges typed are
// tracked, and 60 ms after the composition ends the mark is taken off them
// in a change the history does not record.

export const COMPOSITION_UNMARK_MS = 60;
const compositionKey = new PluginKey<{ from: number; to: number }[]>('pastedComposition');

function compositionPlugin(): Plugin {
  // One plugin per editor: whether its view is composing, set by the DOM events.
  let composing = false;
  return new Plugin<{ from: number; to: number }[]>({
    key: compositionKey,
    state: {
      init: () => [],
      apply: (tr, ranges) => {
        if (tr.getMeta(compositionKey) === 'end') return [];
        if (!tr.docChanged) return ranges;
        const mapped = ranges.map((r) => ({ from: tr.mapping.map(r.from, -1), to: tr.mapping.map(r.to, 1) }));
        if (!composing) return mapped;
        tr.steps.forEach((step, i) => {
          step.getMap().forEach((_os, _oe, ns, ne) => {
            let from = ns;
            let to = ne;
            for (let k = i + 1; k < tr.steps.length; k++) {
              from = tr.steps[k].getMap().map(from, -1);
              to = tr.steps[k].getMap().map(to, 1);
            }
            if (to > from) mapped.push({ from, to });
          });
        });
        return mapped;
      }
    },
    props: {
      handleDOMEvents: {
        compositionstart: (view) => {
          composing = true;
          const type = view.state.schema.marks.pasted;
          if (type) (type.spec as { inclusive?: boolean }).inclusive = true;
          return false;
        },
        compositionend: (view) => {
          setTimeout(() => {
            composing = false;
            const type = view.state.schema.marks.pasted;
            if (type) (type.spec as { inclusive?: boolean }).inclusive = false;
            if (view.isDestroyed || view.composing) return;
            const ranges = compositionKey.getState(view.state) ?? [];
            const tr = view.state.tr.setMeta(compositionKey, 'end').setMeta('addToHistory', false);
            const size = tr.doc.content.size;
            if (type) for (const r of ranges) if (r.to > r.from) tr.removeMark(Math.max(0, r.from), Math.min(r.to, size), type);
            view.dispatch(tr);
          }, COMPOSITION_UNMARK_MS);
          return false;
        }
      }
    }
  });
}

export const PasteAndDrop = Extension.create<{ host: PasteHost | null }>({
  name: 'pasteAndDrop',
  addOptions() {
    return { host: null };
  },
  addProseMirrorPlugins() {
    const host = this.options.host;
    const plugins: Plugin[] = [
      new Plugin({
        key: pastedKey,
        view: (view) => {
          installClipboardReadOnce(view.dom.ownerDocument);
          return {};
        },
        appendTransaction: (trs, _old, state) => {
          if (!trs.some(isPasteOrDrop)) return null;
          const views = (this.editor as Editor).view;
          const f = flag(views);
          const fromOutside = f.fromOutside;
          f.fromOutside = false;
          if (!fromOutside) return null;
          const mark = state.schema.marks.pasted.create();
          const tr = state.tr;
          for (const r of insertedRanges(trs)) tr.addMark(r.from, Math.min(r.to, state.doc.content.size), mark);
          return tr.docChanged ? tr : null;
        }
      })
    ];
    plugins.push(compositionPlugin());
    plugins.push(
      new Plugin({
        key: new PluginKey('pasteTransforms'),
        props: {
          transformPastedText: (text, plain, view) => {
            if (plain || inNode(view, 'verseBlock')) return text;
            return smartQuoteText(tidyText(text), charBeforeCaret(view));
          },
          transformPastedHTML: (html, view) => {
            if (html.includes(SLICE_MARKER) || inNode(view, 'verseBlock')) return html;
            return tidyHtml(html);
          },
          transformPasted: (slice, view) => conversationSlice(slice, inNode(view, 'conversation')),
          handleDOMEvents: {
            copy: (view) => (rememberCopy(view), false),
            cut: (view) => (rememberCopy(view), false),
            dragstart: (view) => (rememberCopy(view), false)
          },
          ...(host
            ? {
                handlePaste: (view: EditorView, event: ClipboardEvent) => handlePaste(view, event, host),
                handleDrop: (view: EditorView, event: DragEvent, _slice: Slice, moved: boolean) =>
                  handleDrop(view, event, moved, host)
              }
            : {})
        }
      })
    );
    return plugins;
  }
});
