// The program's own marks: links to the web or to another document, text
// colour, language (and no spell-check), comments, annotations and the
// mark on text that came from outside the book.

import { Mark } from '@tiptap/core';
import Strike from '@tiptap/extension-strike';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import { metaDecorations } from './metaDecorations';

type Attrs = Record<string, any>;

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    langMark: {
      setTextLang: (lang: string) => ReturnType;
      unsetTextLang: () => ReturnType;
    };
  }
}

/** Strike-through on Mod-Shift-x (Mod-Shift-s is left to the program). */
export const BookStrike = Strike.extend({
  addKeyboardShortcuts() {
    return { 'Mod-Shift-x': () => this.editor.commands.toggleStrike() };
  }
});

export const Link = Mark.create({
  name: 'link',
  inclusive: false,
  addAttributes() {
    return {
      href: { default: null, rendered: false, parseHTML: (el: HTMLElement) => el.getAttribute('href') },
      linkType: {
        default: 'external',
        rendered: false,
        parseHTML: (el: HTMLElement) => el.getAttribute('data-link-type') ?? 'external'
      },
      docId: { default: null, rendered: false, parseHTML: (el: HTMLElement) => el.getAttribute('data-doc-id') }
    };
  },
  parseHTML() {
    return [{ tag: 'a[href]' }, { tag: 'a[data-link-type]' }];
  },
  renderHTML({ mark }) {
    const a = mark.attrs;
    const out: Attrs = { class: 'se-link' };
    if (a.href) out.href = a.href;
    out['data-link-type'] = a.linkType;
    if (a.docId) out['data-doc-id'] = a.docId;
    return ['a', out, 0];
  }
});

export const Color = Mark.create({
  name: 'color',
  addAttributes() {
    return {
      color: {
        default: null,
        rendered: false,
        parseHTML: (el: HTMLElement) => el.style.color || el.getAttribute('data-color') || null
      }
    };
  },
  parseHTML() {
    return [{ tag: 'span.se-color' }];
  },
  renderHTML({ mark }) {
    const c = mark.attrs.color;
    return ['span', c ? { class: 'se-color', style: `color: ${c}`, 'data-color': c } : { class: 'se-color' }, 0];
  }
});

/** "en-us" → "en-US" for the lang attribute. */
function htmlLang(value: string): string {
  const cut = value.indexOf('-');
  return cut < 0 ? value : value.slice(0, cut) + '-' + value.slice(cut + 1).toUpperCase();
}

export const Lang = Mark.create({
  name: 'lang',
  addAttributes() {
    return {
      lang: {
        default: null,
        rendered: false,
        parseHTML: (el: HTMLElement) => (el.getAttribute('data-lang') ?? el.getAttribute('lang'))?.toLowerCase() ?? null
      }
    };
  },
  parseHTML() {
    return [{ tag: 'span.se-lang' }, { tag: 'span[data-lang]' }, { tag: 'span[lang]' }];
  },
  renderHTML({ mark }) {
    const v = mark.attrs.lang;
    if (v === 'none') return ['span', { class: 'se-lang', 'data-lang': 'none' }, 0];
    return ['span', v ? { class: 'se-lang', 'data-lang': v, lang: htmlLang(v) } : { class: 'se-lang' }, 0];
  },
  addCommands() {
    return {
      setTextLang:
        (lang: string) =>
        ({ commands }) =>
          commands.setMark(this.name, { lang }),
      unsetTextLang:
        () =>
        ({ commands }) =>
          commands.unsetMark(this.name)
    };
  }
});

/** The words a comment being written is on, drawn as marked while its box has the focus. */
const commentDraftKey = new PluginKey<DecorationSet>('commentDraft');

/** Marks the words from–to as those being commented on; null takes the mark away. */
export function showCommentDraft(view: EditorView, range: { from: number; to: number } | null): void {
  const shown = commentDraftKey.getState(view.state);
  if (!shown || (!range && shown === DecorationSet.empty)) return;
  view.dispatch(view.state.tr.setMeta(commentDraftKey, range).setMeta('addToHistory', false));
}

export const Comment = Mark.create({
  name: 'comment',
  inclusive: false,
  addProseMirrorPlugins() {
    return [
      metaDecorations<{ from: number; to: number } | null>(commentDraftKey, (doc, range) => {
        const to = Math.min(range?.to ?? 0, doc.content.size);
        if (!range || range.from >= to) return DecorationSet.empty;
        return DecorationSet.create(doc, [Decoration.inline(range.from, to, { class: 'se-comment-draft' })]);
      })
    ];
  },
  addAttributes() {
    return {
      commentId: {
        default: null,
        rendered: false,
        parseHTML: (el: HTMLElement) => el.getAttribute('data-comment-id')
      },
      isResolved: { default: false, rendered: false, parseHTML: (el: HTMLElement) => el.hasAttribute('data-resolved') }
    };
  },
  parseHTML() {
    return [{ tag: 'span.se-comment' }];
  },
  renderHTML({ mark }) {
    const out: Attrs = { class: 'se-comment' };
    if (mark.attrs.commentId) out['data-comment-id'] = mark.attrs.commentId;
    if (mark.attrs.isResolved) out['data-resolved'] = '';
    return ['span', out, 0];
  }
});

export const Annotation = Mark.create({
  name: 'annotation',
  parseHTML() {
    return [{ tag: 'span.se-annotation' }];
  },
  renderHTML() {
    return ['span', { class: 'se-annotation' }, 0];
  }
});

/** Text that came from outside the book; typing at its edge does not extend it. */
export const Pasted = Mark.create({
  name: 'pasted',
  inclusive: false,
  parseHTML() {
    return [{ tag: 'span[data-pasted]' }];
  },
  renderHTML() {
    return ['span', { 'data-pasted': '' }, 0];
  }
});
