// What every editor of one stored document shares, wherever it is shown
// (an editor pane, a section of the continuous view): the extensions bound
// to the document's shared copy, the paste host feeding its autosave, the
// editor element's attributes, focus dimming and the selection counts.

import type { AnyExtension, Editor } from '@tiptap/core';
import Collaboration from '@tiptap/extension-collaboration';
import { Placeholder } from '@tiptap/extensions';
import { api } from '../client/api';
import { appState, showToast } from '../stores/app.svelte';
import { settings } from '../stores/settings.svelte';
import { toggleInvisibles } from '../workspace/menu.svelte';
import { manuscriptExtensions } from './extensions';
import { CodexMentions } from '../codex/mentions';
import { CodexAtLink } from '../codex/atLink.svelte';
import { imageDisplayUrl } from './images';
import { PasteAndDrop, type PasteHost } from './paste';
import type { SharedCopy } from './docCache';
import type { Autosave } from './autosave';
import { FocusDim, ShowInvisibles, WhitespaceIssues, type DimMode } from './readingAids';
import { ManuscriptKeys, StickyColor } from './toolbar';
import { selectionText } from './pane';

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

/** The paste and drop host of one editor: pasted counts go to its autosave. */
export function editorPasteHost(
  editor: () => Editor | null,
  saver: Autosave,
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

/** The manuscript extensions of an editor bound to a document's shared copy and undo history. */
export function docEditorExtensions(o: DocExtensionOptions): AnyExtension[] {
  return manuscriptExtensions({
    history: false,
    extra: [
      Collaboration.configure({ fragment: o.copy.fragment, yUndoOptions: { undoManager: o.copy.undo } }),
      PasteAndDrop.configure({ host: o.host }),
      CodexMentions,
      CodexAtLink.configure({ docId: o.docId }),
      StickyColor.configure({ color: () => appState.stickyColor }),
      ManuscriptKeys.configure({ toggleInvisibles: () => void toggleInvisibles() }),
      FocusDim.configure({ mode: dimMode, active: o.dimActive ?? (() => true) }),
      ShowInvisibles.configure({ on: () => settings.show_invisibles === true }),
      WhitespaceIssues.configure({ on: () => settings.flag_whitespace_issues !== false }),
      Placeholder.configure({ placeholder: o.placeholder })
    ]
  });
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

/**
 * Counts an editor's selection at most once per animation frame into the
 * store's selection statistics (nothing selected clears them).
 */
export class SelectionCounter {
  private frame: number | null = null;
  private seq = 0;

  constructor(private editor: () => Editor | null) {}

  schedule(): void {
    if (this.frame === null) this.frame = requestAnimationFrame(() => void this.count());
  }

  cancel(): void {
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
  }

  private async count(): Promise<void> {
    this.frame = null;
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
