// The `spellcheck` extension: marks the words no active dictionary accepts
// with a wavy underline, keeps the marks current while typing (only the
// touched blocks are scanned again; the whole document 550 ms after typing
// stops), hides the mark under the caret, and raises the spell menu on a
// right-click.

import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import { SETTINGS_CHANGED_EVENT, loadSpellChecker, type SpellChecker } from '../spell/engine';
import { checkWord, suggestWords } from '../spell/words';
import { settings } from '../stores/settings.svelte';

export const spellcheckKey = new PluginKey<DecorationSet>('spellcheck');

/** The page's one current checker (none while spell-check is off or not yet loaded). */
let current: SpellChecker | null = null;

export function currentSpellChecker(): SpellChecker | null {
  return current;
}

/** Tests: set the current checker without loading. */
export function setCurrentSpellChecker(c: SpellChecker | null): void {
  current = c;
}

export const REBUILD_DELAY_MS = 550;
const OBJECT = '\ufffc';
const WORD = /[\p{L}\p{M}]+(?:(?:['’]|\u00ad+)[\p{L}\p{M}]+)*/gu;
const NEVER_MARKED = /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Nko}]/u;

export interface SpellContextDetail {
  word: string;
  from: number;
  to: number;
  x: number;
  y: number;
  suggestions: string[];
  /** The editor the menu acts on. */
  view: EditorView;
}

/** The normalised form of a word as it stands in the text. */
export function normaliseWord(text: string): string {
  return text.replace(/[‘’]/g, "'").replace(/\u00ad/g, '').normalize('NFC');
}

function misspelt(checker: SpellChecker, word: string, next: string | undefined): boolean {
  if ([...word].length < 2 || NEVER_MARKED.test(word)) return false;
  if (checkWord(checker, word)) return false;
  if (next === '.' && checkWord(checker, `${word}.`)) return false;
  return true;
}

/** The ranges of misspelt words in the text blocks overlapping from–to. */
export function findMisspellings(doc: PMNode, checker: SpellChecker, from = 0, to = doc.content.size): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    if (node.type.name === 'codeBlock') return false;
    let text = '';
    const at: number[] = [];
    const excluded: boolean[] = [];
    node.forEach((child, offset) => {
      const start = pos + 1 + offset;
      if (child.isText) {
        const t = child.text ?? '';
        const none = child.marks.some((m) => m.type.name === 'lang' && m.attrs.lang === 'none');
        for (let i = 0; i < t.length; i++) {
          at.push(start + i);
          excluded.push(none);
        }
        text += t;
      } else {
        at.push(start);
        excluded.push(true);
        text += OBJECT;
      }
    });
    for (const m of text.matchAll(WORD)) {
      const s = m.index!;
      const e = s + m[0].length;
      const wFrom = at[s];
      const wTo = at[e - 1] + 1;
      if (wTo <= from || wFrom >= to) continue;
      if (excluded.slice(s, e).some(Boolean)) continue;
      if (misspelt(checker, normaliseWord(m[0]), text[e])) out.push({ from: wFrom, to: wTo });
    }
    return false;
  });
  return out;
}

function decorate(doc: PMNode, ranges: { from: number; to: number }[]): Decoration[] {
  return ranges.map((r) => Decoration.inline(r.from, r.to, { class: 'spell-error' }));
}

function fullScan(doc: PMNode): DecorationSet {
  if (!current) return DecorationSet.empty;
  return DecorationSet.create(doc, decorate(doc, findMisspellings(doc, current)));
}

/** The start and end of the text block around a position (the position itself outside one). */
function blockAround(doc: PMNode, pos: number): [number, number] {
  const $p = doc.resolve(Math.max(0, Math.min(pos, doc.content.size)));
  for (let d = $p.depth; d > 0; d--) {
    if ($p.node(d).isTextblock) return [$p.before(d), $p.after(d)];
  }
  return [$p.pos, $p.pos];
}

/** The changed ranges of a transaction, in the new document. */
function changedRanges(tr: Transaction): [number, number][] {
  const ranges: [number, number][] = [];
  tr.mapping.maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1);
    map.forEach((_os, _oe, ns, ne) => ranges.push([rest.map(ns, -1), rest.map(ne, 1)]));
  });
  return ranges;
}

function partialRescan(set: DecorationSet, tr: Transaction): DecorationSet {
  let next = set.map(tr.mapping, tr.doc);
  if (!current) return next;
  const doc = tr.doc;
  for (const [a, b] of changedRanges(tr)) {
    const from = blockAround(doc, a)[0];
    const to = blockAround(doc, b)[1];
    next = next.remove(next.find(from, to));
    next = next.add(doc, decorate(doc, findMisspellings(doc, current, from, to)));
  }
  return next;
}

/** Marks under an empty caret are not drawn. */
function visibleMarks(state: EditorState, set: DecorationSet): DecorationSet {
  const sel = state.selection;
  if (!sel.empty) return set;
  const under = set.find(sel.from, sel.from);
  return under.length > 0 ? set.remove(under) : set;
}

/** Asks an editor to scan its whole document again. */
export function rebuildSpellcheck(view: EditorView): void {
  if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(spellcheckKey, 'rebuild'));
}

async function refreshChecker(view: EditorView): Promise<void> {
  if (settings.spellcheck_enabled === false) {
    current = null;
    console.info('[spellcheck] spell-check is disabled');
    rebuildSpellcheck(view);
    return;
  }
  try {
    const checker = await loadSpellChecker();
    if (view.isDestroyed) return;
    current = checker;
    rebuildSpellcheck(view);
  } catch (err) {
    console.error('[spellcheck] failed to load dictionary — spellcheck disabled:', err);
  }
}

export const Spellcheck = Extension.create({
  name: 'spellcheck',

  addProseMirrorPlugins() {
    return [
      new Plugin<DecorationSet>({
        key: spellcheckKey,
        state: {
          init: (_config, state) => fullScan(state.doc),
          apply(tr, set) {
            if (tr.getMeta(spellcheckKey) === 'rebuild') return fullScan(tr.doc);
            if (!tr.docChanged) return set;
            return partialRescan(set, tr);
          }
        },
        props: {
          decorations(state) {
            const set = spellcheckKey.getState(state);
            return set ? visibleMarks(state, set) : null;
          },
          handleDOMEvents: {
            contextmenu(view, event) {
              if (!current) return false;
              const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
              if (!at) return false;
              const set = spellcheckKey.getState(view.state);
              const marks = set?.find(at.pos, at.pos) ?? [];
              if (marks.length === 0) return false;
              event.preventDefault();
              const mark = marks[0];
              const word = normaliseWord(view.state.doc.textBetween(mark.from, mark.to, '', OBJECT));
              const detail: SpellContextDetail = {
                word,
                from: mark.from,
                to: mark.to,
                x: event.clientX,
                y: event.clientY,
                suggestions: suggestWords(current, word),
                view
              };
              view.dom.dispatchEvent(new CustomEvent('se:spellcheck-context', { bubbles: true, detail }));
              return true;
            }
          }
        },
        view(view) {
          let timer: ReturnType<typeof setTimeout> | null = null;
          const onSettings = () => void refreshChecker(view);
          window.addEventListener(SETTINGS_CHANGED_EVENT, onSettings);
          void refreshChecker(view);
          return {
            update(v, prev) {
              if (v.state.doc.eq(prev.doc)) return;
              if (timer) clearTimeout(timer);
              timer = setTimeout(() => {
                timer = null;
                rebuildSpellcheck(v);
              }, REBUILD_DELAY_MS);
            },
            destroy() {
              if (timer) clearTimeout(timer);
              window.removeEventListener(SETTINGS_CHANGED_EVENT, onSettings);
            }
          };
        }
      })
    ];
  }
});
