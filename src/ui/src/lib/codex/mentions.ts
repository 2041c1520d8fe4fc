// Codex mentions in the editors: the `codexMentions` extension that
// underlines the names the page's one matcher (pageMatcher.ts) finds (recomputed
// 450 ms after typing stops, at once in pasted text; moved along with edits
// in between). In a long
// document only the text near the view is underlined (see nearView.ts).

import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection } from '@tiptap/pm/state';
import { Decoration, type EditorView } from '@tiptap/pm/view';
import { buildCodexNameMatcher, type CodexEntryLike, type CodexNameMatcher } from './matcher';
import { MENTIONS_CHANGED_EVENT, currentMentionMatcher } from './pageMatcher';
import { followView, mapNear, moveNear, scanNear, type MarkScan, type NearMarks, type PosRange } from '../editor/nearView';
import { QuietTimer } from '../editor/quietTimer';
import { isPasteOrDrop } from '../editor/guards';

export { MENTIONS_CHANGED_EVENT, currentMentionMatcher, setMentionEntries } from './pageMatcher';
export const MENTION_REBUILD_MS = 450;
export const codexMentionsKey = new PluginKey<NearMarks>('codexMentions');

/** The mentions of a document (or of its text blocks overlapping from–to): {from, to, entryId} in document positions. */
export function findMentions(
  doc: PMNode,
  m: CodexNameMatcher,
  from = 0,
  to = doc.content.size
): { from: number; to: number; entryId: string }[] {
  const out: { from: number; to: number; entryId: string }[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    let text = '';
    const at: number[] = [];
    node.forEach((child, offset) => {
      const start = pos + 1 + offset;
      if (child.isText) {
        const t = child.text ?? '';
        for (let i = 0; i < t.length; i++) at.push(start + i);
        text += t;
      } else {
        at.push(start);
        text += '\0';
      }
    });
    for (const hit of m.scan(text) ?? []) out.push({ from: at[hit.from], to: at[hit.to - 1] + 1, entryId: hit.entryId });
    return false;
  });
  return out;
}

/** The mention marks of the text blocks overlapping from–to. */
const scanMentions: MarkScan = (doc, from, to) => {
  const matcher = currentMentionMatcher();
  return matcher
    ? findMentions(doc, matcher, from, to)
        .filter((h) => h.to > from && h.from < to)
        .map((h) => Decoration.inline(h.from, h.to, { class: 'codex-mention', 'data-codex-id': h.entryId }))
    : [];
};

function rebuild(view: EditorView): void {
  if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(codexMentionsKey, 'rebuild'));
}

export const CodexMentions = Extension.create({
  name: 'codexMentions',
  addProseMirrorPlugins() {
    return [
      new Plugin<NearMarks>({
        key: codexMentionsKey,
        state: {
          init: (_c, state) => scanNear(state.doc, null, scanMentions),
          apply(tr, value) {
            const meta = tr.getMeta(codexMentionsKey) as 'rebuild' | { range: PosRange } | undefined;
            if (meta === 'rebuild') return scanNear(tr.doc, value.range, scanMentions);
            if (meta) return moveNear(value, tr.doc, meta.range, scanMentions);
            // A paste's names are underlined as it is drawn; typed ones once typing stops.
            return tr.docChanged ? mapNear(value, tr, isPasteOrDrop(tr) ? scanMentions : undefined) : value;
          }
        },
        props: {
          decorations: (state) => codexMentionsKey.getState(state)?.set ?? null
        },
        view(view) {
          const wait = new QuietTimer(() => {
            if (view.isDestroyed || view.composing) return;
            rebuild(view);
          });
          const schedule = (ms: number) => wait.restart(ms);
          const onChanged = () => schedule(0);
          window.addEventListener(MENTIONS_CHANGED_EVENT, onChanged);
          schedule(0);
          const near = followView(
            view,
            () => codexMentionsKey.getState(view.state)?.range,
            (range) => view.dispatch(view.state.tr.setMeta(codexMentionsKey, { range }).setMeta('addToHistory', false))
          );
          return {
            update(v, prev) {
              near.update(prev.doc);
              if (v.state.doc !== prev.doc) schedule(MENTION_REBUILD_MS);
            },
            destroy() {
              near.destroy();
              wait.cancel();
              window.removeEventListener(MENTIONS_CHANGED_EVENT, onChanged);
            }
          };
        }
      })
    ];
  }
});

/** Selects the first mention of an entry and scrolls it a third down its scroller; answers whether one was found. */
export function revealCodexMention(view: EditorView, entryId: string, entries: readonly CodexEntryLike[]): boolean {
  const m = buildCodexNameMatcher(entries);
  if (m.empty) return false;
  const hit = findMentions(view.state.doc, m).find((h) => h.entryId === entryId);
  if (!hit) return false;
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, hit.from, hit.to)));
  view.focus();
  requestAnimationFrame(() => {
    if (view.isDestroyed) return;
    const coords = view.coordsAtPos(hit.from);
    const scroller = (view.dom as HTMLElement).closest('.editor-scroll') as HTMLElement | null;
    if (scroller) {
      const box = scroller.getBoundingClientRect();
      scroller.scrollTop += coords.top - box.top - scroller.clientHeight / 3;
    } else {
      window.scrollBy(0, coords.top - window.innerHeight / 3);
    }
  });
  return true;
}
