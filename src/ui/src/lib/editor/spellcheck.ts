// The `spellcheck` extension: marks the words no active dictionary accepts
// with a wavy underline, keeps the marks current while typing (only the
// touched blocks are scanned again; all the text near the view 550 ms after
// typing stops), hides the mark under the caret, and raises the spell menu on
// a right-click. In a long document only the text near the view is marked
// (see nearView.ts); scrolling marks the text that comes into view.

import { Extension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import { SETTINGS_CHANGED_EVENT, loadSpellChecker, type SpellChecker } from '../spell/engine';
import { checkWord, codexWords, ignoredWords, personalWords, suggestWords } from '../spell/words';
import { MENTIONS_CHANGED_EVENT } from '../codex/pageMatcher';
import { settings } from '../stores/settings.svelte';
import { QuietTimer } from './quietTimer';
import { followView, mapNear, moveNear, scanNear, type MarkScan, type MarkWindow, type NearMarks, type PosRange } from './nearView';

export const spellcheckKey = new PluginKey<NearMarks>('spellcheck');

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
  if (word.length < 2 || (word.length === 2 && word.codePointAt(0)! > 0xffff) || NEVER_MARKED.test(word)) return false;
  if (checkWord(checker, word)) return false;
  if (next === '.' && checkWord(checker, `${word}.`)) return false;
  return true;
}

// Each keystroke scans its block's words again, and a writer's text repeats
// its words: the verdict on a word as it stands in the text (and whether a
// full stop follows it) is kept until the checker, the personal words or the
// ignored words change.
const VERDICTS_KEPT = 50_000;
let verdicts = new Map<string, boolean>();
let verdictsFor: [SpellChecker, number, number, number] | null = null;

function misspeltInText(checker: SpellChecker, raw: string, next: string | undefined): boolean {
  const v = verdictsFor;
  if (!v || v[0] !== checker || v[1] !== personalWords.version || v[2] !== ignoredWords.version || v[3] !== codexWords.version) {
    verdicts = new Map();
    verdictsFor = [checker, personalWords.version, ignoredWords.version, codexWords.version];
  }
  const key = next === '.' ? `${raw}\u0000.` : raw;
  let bad = verdicts.get(key);
  if (bad === undefined) {
    bad = misspelt(checker, normaliseWord(raw), next);
    if (verdicts.size >= VERDICTS_KEPT) verdicts.clear();
    verdicts.set(key, bad);
  }
  return bad;
}

/**
 * A text block's text, one character per document position from the block's
 * start (other inline nodes stand there as object characters, which no word
 * holds), and the ranges of it in text of no language.
 */
function blockText(node: PMNode): { text: string; unchecked: [number, number][] } {
  // A keystroke asks for its block's text more than once (the words around
  // the change, then their scan): the last block's is kept.
  if (lastBlock?.node === node) return lastBlock.value;
  const value = readBlockText(node);
  lastBlock = { node, value };
  return value;
}

let lastBlock: { node: PMNode; value: { text: string; unchecked: [number, number][] } } | null = null;

function readBlockText(node: PMNode): { text: string; unchecked: [number, number][] } {
  let text = '';
  const unchecked: [number, number][] = [];
  node.forEach((child, offset) => {
    if (child.isText) {
      const t = child.text ?? '';
      if (child.marks.some((m) => m.type.name === 'lang' && m.attrs.lang === 'none')) unchecked.push([offset, offset + t.length]);
      text += t;
    } else {
      text += OBJECT.repeat(child.nodeSize);
    }
  });
  return { text, unchecked };
}

// No word holds white space: a scan that starts just after some finds the
// words a scan of the whole block finds from there on.
const SPACE = /\s/;

/** The ranges of misspelt words in the text blocks overlapping from–to. */
export function findMisspellings(doc: PMNode, checker: SpellChecker, from = 0, to = doc.content.size): { from: number; to: number }[] {
  const out: { from: number; to: number }[] = [];
  doc.nodesBetween(from, to, (node, pos) => {
    if (!node.isTextblock) return true;
    if (node.type.name === 'codeBlock') return false;
    const { text, unchecked } = blockText(node);
    const start = pos + 1;
    // Only the words overlapping from–to are read.
    let i = Math.max(0, from - start);
    while (i > 0 && !SPACE.test(text[i - 1])) i--;
    const end = to - start;
    WORD.lastIndex = i;
    for (let m = WORD.exec(text); m && m.index < end; m = WORD.exec(text)) {
      const s = m.index;
      const e = s + m[0].length;
      if (start + e <= from) continue;
      if (unchecked.length > 0 && unchecked.some(([a, b]) => a < e && b > s)) continue;
      if (misspeltInText(checker, m[0], text[e])) out.push({ from: start + s, to: start + e });
    }
    return false;
  });
  return out;
}

/**
 * The words a change of from–to inside one text block can alter, as the
 * range between the white space before and after it; null for a change
 * that leaves its text block.
 */
export const wordsAround: MarkWindow = (doc, from, to) => {
  const $from = doc.resolve(from);
  const block = $from.parent;
  if (!block.isTextblock || to > $from.end()) return null;
  const start = $from.start();
  const { text } = blockText(block);
  let i = from - start;
  let j = to - start;
  while (i > 0 && !SPACE.test(text[i - 1])) i--;
  while (j < text.length && !SPACE.test(text[j])) j++;
  return [start + i, start + j];
};

function decorate(ranges: { from: number; to: number }[]): Decoration[] {
  return ranges.map((r) => Decoration.inline(r.from, r.to, { class: 'spell-error' }));
}

/** The spelling marks of the text blocks overlapping from–to (none without a checker). */
const scanSpelling: MarkScan = (doc, from, to) => (current ? decorate(findMisspellings(doc, current, from, to)) : []);

/**
 * Marks under an empty caret are not drawn. The set drawn last is answered
 * again while the marks and the caret stay, so the view sees no new set.
 */
function visibleMarks(): (state: EditorState, set: DecorationSet) => DecorationSet {
  let last: { set: DecorationSet; at: number | null; shown: DecorationSet } | null = null;
  return (state, set) => {
    const sel = state.selection;
    const at = sel.empty ? sel.from : null;
    if (last && last.set === set && last.at === at) return last.shown;
    let shown = set;
    if (at !== null) {
      const under = set.find(at, at);
      if (under.length > 0) shown = set.remove(under);
    }
    last = { set, at, shown };
    return shown;
  };
}

/** Asks an editor to scan its text again (all of it, or what lies near the view). */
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

/** A page that is not shown draws no frames: the checker then loads this long after. */
const FIRST_FRAME_LATEST_MS = 1000;

/** Runs `fn` once the next frame has been drawn, or after FIRST_FRAME_LATEST_MS. */
function afterFirstFrame(fn: () => void): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    fn();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0));
  setTimeout(run, FIRST_FRAME_LATEST_MS);
}

export const Spellcheck = Extension.create({
  name: 'spellcheck',

  addProseMirrorPlugins() {
    const visible = visibleMarks();
    return [
      new Plugin<NearMarks>({
        key: spellcheckKey,
        state: {
          init: (_config, state) => scanNear(state.doc, null, scanSpelling),
          apply(tr, value) {
            const meta = tr.getMeta(spellcheckKey) as 'rebuild' | { range: PosRange } | undefined;
            if (meta === 'rebuild') return scanNear(tr.doc, value.range, scanSpelling);
            if (meta) return moveNear(value, tr.doc, meta.range, scanSpelling);
            if (!tr.docChanged) return value;
            return mapNear(value, tr, scanSpelling, wordsAround);
          }
        },
        props: {
          decorations(state) {
            const value = spellcheckKey.getState(state);
            return value ? visible(state, value.set) : null;
          },
          handleDOMEvents: {
            contextmenu(view, event) {
              if (!current) return false;
              const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
              if (!at) return false;
              const marks = spellcheckKey.getState(view.state)?.set.find(at.pos, at.pos) ?? [];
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
          const wait = new QuietTimer(() => rebuildSpellcheck(view));
          const onSettings = () => void refreshChecker(view);
          window.addEventListener(SETTINGS_CHANGED_EVENT, onSettings);
          // New codex names are words the text may hold.
          const known = { version: codexWords.version };
          const onNames = () => {
            if (known.version === codexWords.version) return;
            known.version = codexWords.version;
            wait.restart(0);
          };
          window.addEventListener(MENTIONS_CHANGED_EVENT, onNames);
          // The checker loads once the text has been drawn: the first load
          // reads the dictionary on the page's thread, which would hold back
          // the first frame of a document just opened.
          afterFirstFrame(() => {
            if (!view.isDestroyed) void refreshChecker(view);
          });
          const near = followView(
            view,
            () => spellcheckKey.getState(view.state)?.range,
            (range) => view.dispatch(view.state.tr.setMeta(spellcheckKey, { range }).setMeta('addToHistory', false))
          );
          return {
            update(v, prev) {
              near.update(prev.doc);
              if (v.state.doc !== prev.doc) wait.restart(REBUILD_DELAY_MS);
            },
            destroy() {
              near.destroy();
              wait.cancel();
              window.removeEventListener(SETTINGS_CHANGED_EVENT, onSettings);
              window.removeEventListener(MENTIONS_CHANGED_EVENT, onNames);
            }
          };
        }
      })
    ];
  }
});
