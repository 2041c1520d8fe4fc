// What every editor of one stored document shares, wherever it is shown
// (an editor pane, a section of the continuous view): the extensions bound
// to the document's shared copy, the paste host feeding its autosave, the
// editor element's attributes, focus dimming, the selection counts, the
// book's facts the toolbar follows, the page's style elements, and the
// session that builds the editor and takes its changes into the store and
// the autosave.

import { Editor, type AnyExtension } from '@tiptap/core';
import { untrack } from 'svelte';
import { isChangeOrigin } from '@tiptap/extension-collaboration';
import type { Schema } from '@tiptap/pm/model';
import type { Transaction } from '@tiptap/pm/state';
import { api } from '../client/api';
import { appState, findDoc, getImagesDir, showToast, updateDocContent, type DocumentRow } from '../stores/app.svelte';
import { editorPageColour, settings } from '../stores/settings.svelte';
import { loadBodyFontFace, styleState } from '../stores/style.svelte';
import { toggleInvisibles } from '../workspace/menu.svelte';
import { manuscriptExtensions } from './extensions';
import { CodexMentions } from '../codex/mentions';
import { CodexAtLink } from '../codex/atLink.svelte';
import { imageDisplayUrl } from './images';
import { PasteAndDrop, uploadBlobImages, type PasteHost } from './paste';
import { flushWrites, setCopyContent, sharedCopy, type SharedCopy } from './docCache';
import { SharedCopySync } from './copySync';
import { Autosave } from './autosave';
import { docJson } from './docJson';
import { keepPastedMarks } from './pastedHistory';
import { BookOpening, openingLook, refreshBookOpening } from './bookOpening';
import { buildEditorBookCss, orderedListStyle } from './bookCss';
import { headingFontStack, styleBodyStack } from './fonts';
import { FocusDim, ShowInvisibles, typewriterScroll, WhitespaceIssues, type DimMode } from './readingAids';
import { ManuscriptKeys, StickyColor } from './toolbar';
import { selectionText } from './pane';
import { AfterFrame } from './afterFrame';
import { SettleLayout } from './settleLayout';
import { BookPlaceholder } from './placeholder';

/** A picture's natural size when it loads within 4 seconds, else null. */
export function naturalSize(src: string): Promise<{ w: number; h: number } | null> {
  return new Promise((resolve) => {
    const img = new Image();
    const done = (v: { w: number; h: number } | null) => {
      clearTimeout(t);
      resolve(v);
    };
    const t = setTimeout(() => done(null), 4000);
    img.onload = () => done(img.naturalWidth ? { w: img.naturalWidth, h: img.naturalHeight } : null);
    img.onerror = () => done(null);
    img.src = src;
  });
}

/** The paste and drop host of one editor: pasted counts go to what sends its text. */
export function editorPasteHost(
  editor: () => Editor | null,
  saver: Pick<Autosave, 'addPasted'>,
  armImageCheck: () => void,
  captionFromAlt = true
): PasteHost {
  return {
    async insertImage(fileName, alt) {
      const size = await naturalSize(imageDisplayUrl(fileName));
      editor()
        ?.chain()
        .focus()
        .insertContent({
          type: 'image',
          attrs: { src: fileName, alt, sizeVariant: 'xl', nativeWidth: size?.w ?? null, nativeHeight: size?.h ?? null, caption: captionFromAlt ? alt : '' }
        })
        .run();
    },
    addPastedWords: (words, chars) => saver.addPasted(words, chars),
    armImageCheck,
    uploadImageBytes: (bytes, extension, originalFilename) =>
      api.uploadImageBytes(bytes, extension, originalFilename) as Promise<string>,
    fetchAndUploadImage: (url) => api.fetchAndUploadImage(url) as Promise<string>,
    countWords: (text) => api.countWords(text) as Promise<{ words: number; chars: number }>,
    pasteClipboardImage: () => api.pasteClipboardImage() as Promise<string | null>,
    pasteClipboardText: () => api.pasteClipboardText() as Promise<string | null>,
    showToast: (message) => showToast(message)
  };
}

/** Focus dimming's mode now: the setting while focus mode is on, else off. */
export function dimMode(): DimMode {
  const m = settings.focus_dimming;
  return appState.focusMode && (m === 'paragraph' || m === 'sentence') ? m : 'off';
}

export interface DocExtensionOptions {
  copy: SharedCopy;
  host: PasteHost;
  docId: () => string;
  placeholder: () => string;
  /** Whether this editor's current block stays lit while dimming (default: always). */
  dimActive?: () => boolean;
}

/**
 * The manuscript extensions of every editor of the book's text: the paste
 * host, the codex mentions, the toolbar's colour and keys, the chapter
 * opening, formatting marks, the placeholder, and a long text shown before
 * it is laid out whole. An editor bound to a
 * document's shared copy (`copy`) takes its undo history from it and adds
 * "@" codex links and focus dimming; one without keeps its own history.
 */
function bookEditorExtensions(o: { host: PasteHost; placeholder: () => string; shared?: DocExtensionOptions }): AnyExtension[] {
  const d = o.shared;
  return manuscriptExtensions({
    history: !d,
    extra: [
      ...(d ? [SharedCopySync.configure({ copy: d.copy })] : []),
      PasteAndDrop.configure({ host: o.host }),
      CodexMentions,
      ...(d ? [CodexAtLink.configure({ docId: d.docId })] : []),
      StickyColor.configure({ color: () => appState.stickyColor }),
      ManuscriptKeys.configure({ toggleInvisibles: () => void toggleInvisibles() }),
      ...(d ? [FocusDim.configure({ mode: dimMode, active: d.dimActive ?? (() => true) })] : []),
      BookOpening.configure({ look: () => openingLook(styleState.config) }),
      ShowInvisibles.configure({ on: () => settings.show_invisibles === true }),
      WhitespaceIssues.configure({ on: () => settings.flag_whitespace_issues !== false }),
      BookPlaceholder.configure({ placeholder: o.placeholder }),
      SettleLayout
    ]
  });
}

/** The manuscript extensions of an editor bound to a document's shared copy and undo history. */
export function docEditorExtensions(o: DocExtensionOptions): AnyExtension[] {
  return bookEditorExtensions({ host: o.host, placeholder: o.placeholder, shared: o });
}

/**
 * The manuscript extensions of an editor that keeps its own undo history
 * (a pop-out window's): the chapter opening and the codex mentions as in a
 * pane, without the shared copy, "@" codex links or focus dimming.
 */
export function standaloneEditorExtensions(o: { host: PasteHost; placeholder: () => string }): AnyExtension[] {
  return bookEditorExtensions(o);
}

/**
 * The book's look for the editors of `scope` (".manuscript-editor"): the
 * style sheet from the book style and fonts into the page's style element
 * `id`, with the chapter opening's colour kept visible on the theme's page,
 * the ordered lists' numbering, and the openings of `editors` worked out
 * again. Reads the book style, the fonts and the theme, so an effect that
 * calls it follows them.
 */
export function applyBookLook(id: string, scope: string, editors: readonly (Editor | null)[]): void {
  const style = styleState.config;
  loadBodyFontFace(style);
  const body = styleBodyStack(style, styleState.fonts);
  setPageStyle(id, buildEditorBookCss(style, body, headingFontStack(style?.header_font, body), scope, getImagesDir(), editorPageColour()));
  for (const e of editors) if (e && !e.isDestroyed) refreshBookOpening(e.view);
  document.documentElement.style.setProperty(
    '--book-list-style',
    orderedListStyle(style?.number_digits ?? 'auto', (style?.book_metadata as Record<string, unknown> | undefined)?.language)
  );
}

/** The editor element's attributes: no browser spelling, autocorrect or suggestions. */
export function docEditorAttributes(className: string, label: string, dir: string): Record<string, string> {
  return {
    class: className,
    spellcheck: 'false',
    autocorrect: 'off',
    writingsuggestions: 'false',
    role: 'textbox',
    'aria-multiline': 'true',
    'aria-label': label,
    dir
  };
}

/** Undo and redo from the shell's menu reach the focused editor through its element. */
export function exposeMenuCommands(e: Editor): void {
  (e.view.dom as unknown as { __parvelEditorCommand?: (c: string) => void }).__parvelEditorCommand = (c) =>
    void (c === 'undo' ? e.commands.undo() : e.commands.redo());
}

/** Whether the book's style has citations on. */
export function citationsEnabled(): boolean {
  return (styleState.config?.citations as Record<string, unknown> | undefined)?.enabled === true;
}

/** Whether the book has an index page (one in the trash does not count). */
export function bookHasIndexPage(): boolean {
  return appState.documents.some((d) => d.doc_type === 'index' && !inTrash(d));
}

function inTrash(d: DocumentRow): boolean {
  let cur: DocumentRow | undefined = d;
  for (let i = 0; cur && i < 64; i++) {
    if (cur.id === appState.trashId) return true;
    cur = findDoc(cur.parent_id ?? null);
  }
  return false;
}

/** Sets the text of the page's style element `id`, adding the element to the head at first. */
export function setPageStyle(id: string, css: string): void {
  let el = document.getElementById(id);
  if (!el) {
    el = document.createElement('style');
    el.id = id;
    document.head.appendChild(el);
  }
  el.textContent = css;
}

/**
 * Counts an editor's selection at most once per animation frame into the
 * store's selection statistics (nothing selected clears them).
 */
export class SelectionCounter {
  private frame = new AfterFrame(() => void this.count());
  private seq = 0;

  constructor(private editor: () => Editor | null) {}

  schedule(): void {
    this.frame.schedule();
  }

  cancel(): void {
    this.frame.cancel();
  }

  private async count(): Promise<void> {
    const e = this.editor();
    if (!e || e.isDestroyed) return;
    const { from, to } = e.state.selection;
    const text = selectionText(e.state.doc, from, to, appState.countFootnotes);
    const seq = ++this.seq;
    if (!text) {
      appState.selectionStats = null;
      return;
    }
    try {
      const r = await api.countWords(text);
      if (seq === this.seq) appState.selectionStats = r;
    } catch {
      // the statistics stay as they were
    }
  }
}

// ---------------------------------------------------------------------------
// One document's editor session

export interface DocEditorSessionOptions {
  docId: string;
  schema: Schema;
  /** Where the owner holds the editor (a reactive slot, so its screen follows). */
  editor: { get(): Editor | null; set(e: Editor | null): void };
  /** The line a failed save logs (default: the autosave's own). */
  failureLog?: string;
  /** Whether a pasted picture's alt text becomes its caption (default: yes). */
  captionFromAlt?: boolean;
  /** Whether typewriter scrolling may follow the caret yet (the editor has had the focus). */
  typewriterReady: () => boolean;
  /** Each edit taken, once its save is scheduled. */
  onEdit?: () => void;
  /** The editor's text has gone into the store. */
  onSynced?: (e: Editor) => void;
}

/** How one place shows its editor. */
export interface DocEditorLook {
  placeholder: () => string;
  /** Whether this editor's current block stays lit while dimming (default: always). */
  dimActive?: () => boolean;
  className: string;
  label: string;
  dir: string;
  onFocus: () => void;
}

/**
 * The editor of one stored document, bound to its shared copy and undo
 * history: every change goes into the store once per frame and is saved the
 * autosave delay after the last one; the text as last put into the store is
 * kept, so that the shared copy drawn again is told from an edit.
 */
export class DocEditorSession {
  readonly saver: Autosave;
  readonly host: PasteHost;
  readonly counter: SelectionCounter;
  private copy: SharedCopy | null = null;
  /** The editor's text as last put into the store. */
  private lastKnown = '';
  /**
   * The store's row once this session put `lastKnown` into it. While the
   * store still holds that row it holds that text, which tells the two texts
   * equal without comparing them: a text joined from kept pieces is copied
   * whole into one block the first time its characters are compared.
   */
  private storedRow: DocumentRow | undefined;
  private frame = new AfterFrame(() => this.syncToStore());
  /** When the writer's latest change not yet given to the store was made (0 for none). */
  private editedAt = 0;
  private constructing = false;
  private imageCheckArmed = false;
  private stopPastedMarks: (() => void) | null = null;
  /** Whether a pointer button is held anywhere on the page. */
  pointerDown = false;

  constructor(private o: DocEditorSessionOptions) {
    this.saver = new Autosave({
      docId: o.docId,
      docName: () => findDoc(o.docId)?.name ?? '',
      content: () => (this.live() ? this.json() : null),
      delay: () => Number(settings.autosave_interval_ms) || 300,
      failureLog: o.failureLog
    });
    this.host = editorPasteHost(() => o.editor.get(), this.saver, () => (this.imageCheckArmed = true), o.captionFromAlt ?? true);
    this.counter = new SelectionCounter(() => o.editor.get());
  }

  private live(): Editor | null {
    const e = this.o.editor.get();
    return e && !e.isDestroyed ? e : null;
  }

  /** The editor's document as stored text ('' without an editor). */
  json(): string {
    const e = this.live();
    return e ? docJson(e.state.doc) : '';
  }

  /**
   * Builds the editor over the document's shared copy into `element` (an
   * editor already built goes first). What the set-up draws is no edit; text
   * the copy holds that the store lacks goes into the store.
   */
  build(element: HTMLElement, look: DocEditorLook): Editor {
    const id = this.o.docId;
    this.destroy();
    const doc = findDoc(id);
    const copy = sharedCopy(id, doc?.content, this.o.schema);
    this.copy = copy;
    this.constructing = true;
    const e = new Editor({
      element,
      extensions: docEditorExtensions({
        copy,
        host: this.host,
        docId: () => id,
        placeholder: look.placeholder,
        dimActive: look.dimActive
      }),
      editable: true,
      // Nothing listens to the core's deletion events, which it works out
      // from every transaction's steps.
      enableCoreExtensions: { delete: false },
      editorProps: { attributes: docEditorAttributes(look.className, look.label, look.dir) },
      onTransaction: ({ transaction }) => {
        if (transaction.docChanged) this.onChange(transaction);
        if (transaction.selectionSet || transaction.docChanged) this.onSelection();
      },
      onFocus: look.onFocus
    });
    this.o.editor.set(e);
    exposeMenuCommands(e);
    this.stopPastedMarks = keepPastedMarks(e, copy.undo);
    this.lastKnown = this.json();
    this.constructing = false;
    setCopyContent(id, this.lastKnown);
    if (doc && this.lastKnown !== (doc.content ?? '')) updateDocContent(id, this.lastKnown);
    this.storedRow = doc ? findDoc(id) : undefined;
    return e;
  }

  destroy(): void {
    // The copy takes the editor's last changes while their pasted marks are still followed.
    if (this.copy) flushWrites(this.copy);
    this.noteEdit();
    this.stopPastedMarks?.();
    this.stopPastedMarks = null;
    this.live()?.destroy();
    this.o.editor.set(null);
  }

  /** Whether stored text is what the editor shows (or last put into the store). */
  shows(content: string): boolean {
    const row = untrack(() => findDoc(this.o.docId));
    if (row !== undefined && row === this.storedRow && row.content?.length === content.length) return true;
    return content === this.lastKnown || content === this.json();
  }

  /** The editor's text becomes the shared copy's, without going into the store. */
  keepShown(): void {
    this.lastKnown = this.json();
    this.storedRow = undefined;
    setCopyContent(this.o.docId, this.lastKnown);
  }

  /** The editor's text goes into the store and the shared copy. */
  store(): void {
    this.lastKnown = this.json();
    updateDocContent(this.o.docId, this.lastKnown);
    this.storedRow = findDoc(this.o.docId);
    setCopyContent(this.o.docId, this.lastKnown);
  }

  /** Puts a change still waiting for its frame into the store now. */
  flush(): void {
    if (this.frame.pending) this.syncToStore();
  }

  private syncToStore(): void {
    this.frame.cancel();
    this.noteEdit();
    const e = this.live();
    if (!e) return;
    this.store();
    this.o.onSynced?.(e);
  }

  private onChange(tr: Transaction): void {
    // The first drawing of the shared copy is no change.
    if (this.constructing) return;
    const undoing = this.copy ? this.copy.undo.undoing || this.copy.undo.redoing : false;
    const editor = this.o.editor.get();
    const replayed = isChangeOrigin(tr) && !(undoing && editor?.isFocused);
    // Nor is the shared copy drawn again once the editor is built: what it
    // shows is what the store already holds, so there is nothing to save.
    if (replayed && !undoing && this.json() === this.lastKnown) return;
    // The time of the edit goes into the store with the text, just after
    // the frame that shows the edit: the store's readers react to it, and a
    // write at every key would have them look again before the key is drawn.
    // The once-a-second clock sees it a frame later, well inside its window.
    if (!replayed) this.editedAt = Date.now();
    this.frame.schedule();
    this.saver.schedule();
    this.o.onEdit?.();
    if (this.imageCheckArmed && editor) {
      this.imageCheckArmed = false;
      void uploadBlobImages(editor.view, this.host);
    }
  }

  private noteEdit(): void {
    if (this.editedAt === 0) return;
    appState.lastEditTimestamp = this.editedAt;
    this.editedAt = 0;
  }

  private onSelection(): void {
    this.counter.schedule();
    const e = this.o.editor.get();
    if (e && settings.typewriter_scrolling === true && this.o.typewriterReady() && e.state.selection.empty && !this.pointerDown) {
      typewriterScroll(e.view);
    }
  }

  // The page's requests to put waiting changes into the store, and the
  // pointer held down (the caret a click places pulls no page along).
  private onSyncContent = (): void => this.flush();
  private onPointerDown = (): void => void (this.pointerDown = true);
  private onPointerUp = (): void => void (this.pointerDown = false);

  listen(): void {
    document.addEventListener('se:sync-content', this.onSyncContent);
    window.addEventListener('pointerdown', this.onPointerDown, true);
    window.addEventListener('pointerup', this.onPointerUp, true);
  }

  unlisten(): void {
    document.removeEventListener('se:sync-content', this.onSyncContent);
    window.removeEventListener('pointerdown', this.onPointerDown, true);
    window.removeEventListener('pointerup', this.onPointerUp, true);
  }
}
