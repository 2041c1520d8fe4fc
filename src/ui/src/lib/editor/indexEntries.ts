// Index entries in the text: a term at a point (`indexMark`) or a passage
// from the mark to an `indexEnd` with the same id. Drafts opened from the
// selection or from a click, saving and removing them in an editor, and
// marking every place a term appears in a stored document.

import type { Editor } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import type { EditorState } from '@tiptap/pm/state';
import type { JsonNode } from './content';
import { escapeRegExp } from '../text/regexp';

/** A selection of more words than this is a passage, not a term. */
export const PASSAGE_WORDS = 6;
const TERM_CHARS = 120;

export interface IndexDraft {
  /** Position of the mark being edited; none for a new entry. */
  pos: number | null;
  insertAt: number;
  term: string;
  sub: string;
  see: string;
  seeOnly: boolean;
  passage: { from: number; to: number } | null;
  hasEnd: boolean;
}

export interface IndexValues {
  term: string;
  sub: string;
  see: string;
  seeOnly: boolean;
  /** The range box ("as a page range") is ticked. */
  range: boolean;
}

export function collapse(text: string | null | undefined): string {
  return String(text ?? '').replace(/\s+/g, ' ').trim();
}

/** A fresh entry id: letters, digits and "-" only, at most 36 characters. */
export function newIndexId(): string {
  const c = (globalThis as { crypto?: Crypto }).crypto;
  const raw =
    c && typeof c.randomUUID === 'function'
      ? c.randomUUID()
      : Date.now().toString(36) + Math.random().toString(36).slice(2);
  return raw.replace(/[^A-Za-z0-9-]/g, '').slice(0, 36);
}

function isSpaceBefore(doc: PMNode, pos: number): boolean {
  if (pos <= 0) return false;
  const ch = doc.textBetween(pos - 1, pos, '\u0001', '\u0001');
  return ch !== '' && /\s/.test(ch);
}

/** A new entry from the selection: a term, or a passage of more than six words. */
export function draftFromSelection(state: EditorState): IndexDraft {
  const { from, to } = state.selection;
  const text = collapse(state.doc.textBetween(from, to, ' ', ' '));
  let insertAt = to;
  while (insertAt > from && isSpaceBefore(state.doc, insertAt)) insertAt--;
  const words = text === '' ? 0 : text.split(' ').length;
  const base = { pos: null, insertAt, sub: '', see: '', seeOnly: false, hasEnd: false };
  if (words > PASSAGE_WORDS) return { ...base, term: '', passage: { from, to: insertAt } };
  return { ...base, term: Array.from(text).slice(0, TERM_CHARS).join(''), passage: null };
}

/** The mark with this id and where it sits. */
export function findIndexMark(doc: PMNode, id: string): { pos: number; node: PMNode } | null {
  let found: { pos: number; node: PMNode } | null = null;
  doc.descendants((node, pos) => {
    if (found) return false;
    if (node.type.name === 'indexMark' && node.attrs.id === id) found = { pos, node };
    return true;
  });
  return found;
}

function endPositions(doc: PMNode, id: string): number[] {
  const out: number[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'indexEnd' && node.attrs.id === id) out.push(pos);
  });
  return out;
}

/** The draft of an existing mark, opened by a click. */
export function draftFromMark(state: EditorState, pos: number, term?: string, sub?: string): IndexDraft | null {
  const node = state.doc.nodeAt(pos);
  if (!node || node.type.name !== 'indexMark') return null;
  return {
    pos,
    insertAt: pos,
    term: term ?? String(node.attrs.term ?? ''),
    sub: sub ?? String(node.attrs.sub ?? ''),
    see: String(node.attrs.see ?? ''),
    seeOnly: node.attrs.seeOnly === true,
    passage: null,
    hasEnd: !!node.attrs.id && endPositions(state.doc, node.attrs.id).length > 0
  };
}

/** Deletes the mark at pos and every end marker with its id, last first, in one step. */
export function removeIndexEntry(editor: Editor, pos: number): boolean {
  const { state } = editor;
  const node = state.doc.nodeAt(pos);
  if (!node || node.type.name !== 'indexMark') return false;
  const places = [pos, ...(node.attrs.id ? endPositions(state.doc, node.attrs.id) : [])].sort((a, b) => b - a);
  const tr = state.tr;
  for (const p of places) tr.delete(p, p + 1);
  editor.view.dispatch(tr);
  return true;
}

/** Saves a draft with the popover's values; answers whether the text changed. */
export function saveIndexEntry(editor: Editor, draft: IndexDraft, values: IndexValues): boolean {
  const term = collapse(values.term);
  const sub = collapse(values.sub);
  const see = collapse(values.see);
  const seeOnly = values.seeOnly && see !== '';
  const { state } = editor;
  const schema = state.schema;
  if (draft.pos === null) {
    if (term === '') return false;
    const attrs = { id: newIndexId(), term, sub, see, seeOnly };
    const tr = state.tr;
    if (draft.passage && values.range && !seeOnly) {
      tr.insert(draft.passage.to, schema.nodes.indexEnd.create({ id: attrs.id }));
      tr.insert(draft.passage.from, schema.nodes.indexMark.create(attrs));
    } else {
      tr.insert(draft.insertAt, schema.nodes.indexMark.create(attrs));
    }
    editor.view.dispatch(tr);
    return true;
  }
  const node = state.doc.nodeAt(draft.pos);
  if (!node || node.type.name !== 'indexMark') return false;
  if (term === '') return removeIndexEntry(editor, draft.pos);
  const tr = state.tr.setNodeMarkup(draft.pos, undefined, { ...node.attrs, term, sub, see, seeOnly });
  if ((!values.range || seeOnly) && node.attrs.id) {
    for (const p of endPositions(state.doc, node.attrs.id).sort((a, b) => b - a)) tr.delete(p, p + 1);
  }
  editor.view.dispatch(tr);
  return true;
}

// ---------------------------------------------------------------------------
// Marking every place a term appears

const APOSTROPHES = "'\u2018\u2019";
const QUOTES = '"\u201c\u201d';
const WORD = '[\\p{L}\\p{N}_]';

/** Case-insensitive whole-word pattern; any apostrophe or double quote matches any other. */
export function termPattern(term: string): RegExp | null {
  const t = collapse(term);
  if (t === '') return null;
  let body = '';
  for (const ch of Array.from(t)) {
    if (APOSTROPHES.includes(ch)) body += `[${APOSTROPHES}]`;
    else if (QUOTES.includes(ch)) body += `[${QUOTES}]`;
    else body += escapeRegExp(ch);
  }
  return new RegExp(`(?<!${WORD})${body}(?!${WORD})`, 'giu');
}

function sameEntry(a: string, b: string): boolean {
  return collapse(a).toLowerCase() === collapse(b).toLowerCase();
}

/** The placeholder an inline node that is not text takes in a block's text. */
const ATOM = '\uFFFC';

/** Splits `kids` so that an inline boundary falls at character offset `at`; answers the child index there. */
function splitAt(kids: JsonNode[], at: number): number {
  let offset = 0;
  for (let i = 0; i < kids.length; i++) {
    const k = kids[i];
    const len = typeof k.text === 'string' ? k.text.length : 1;
    if (at === offset) return i;
    if (at < offset + len && typeof k.text === 'string') {
      const cut = at - offset;
      const left: JsonNode = { ...k, text: k.text.slice(0, cut) };
      const right: JsonNode = { ...k, text: k.text.slice(cut) };
      kids.splice(i, 1, left, right);
      return i + 1;
    }
    offset += len;
  }
  return kids.length;
}

function markBlock(block: JsonNode, pattern: RegExp, term: string, sub: string, makeId: () => string): number {
  const kids = block.content ?? [];
  const text = kids.map((k) => (typeof k.text === 'string' ? k.text : ATOM)).join('');
  const ends: number[] = [];
  pattern.lastIndex = 0;
  for (let m = pattern.exec(text); m; m = pattern.exec(text)) {
    if (m[0].length === 0) {
      pattern.lastIndex++;
      continue;
    }
    ends.push(m.index + m[0].length);
  }
  let added = 0;
  for (const end of ends.reverse()) {
    const at = splitAt(kids, end);
    const next = kids[at];
    if (
      next?.type === 'indexMark' &&
      sameEntry(String(next.attrs?.term ?? ''), term) &&
      sameEntry(String(next.attrs?.sub ?? ''), sub)
    ) {
      continue;
    }
    kids.splice(at, 0, { type: 'indexMark', attrs: { id: makeId(), term, sub, see: '', seeOnly: false } });
    added++;
  }
  block.content = kids;
  return added;
}

function walkBlocks(node: JsonNode, visit: (block: JsonNode) => void): void {
  const kids = node.content ?? [];
  if (kids.some((k) => typeof k.text === 'string')) {
    visit(node);
    return;
  }
  for (const k of kids) walkBlocks(k, visit);
}

/**
 * Puts a new mark for `term` right after every whole-word match in every
 * block of the document, unless a mark of the same term and sub already
 * follows it. Answers the changed document (a copy) and how many were added.
 */
export function markAllInDoc(
  doc: JsonNode,
  term: string,
  sub: string,
  makeId: () => string = newIndexId
): { doc: JsonNode; added: number } {
  const t = collapse(term);
  const s = collapse(sub);
  const pattern = termPattern(t);
  const copy = JSON.parse(JSON.stringify(doc)) as JsonNode;
  if (!pattern) return { doc: copy, added: 0 };
  let added = 0;
  walkBlocks(copy, (block) => {
    added += markBlock(block, pattern, t, s, makeId);
  });
  return { doc: copy, added };
}

/** "Marked 1 place for “term”" or "Marked N places for “term”"; the already-marked text for none. */
export function markAllMessage(added: number, term: string): string {
  if (added === 0) return `Every \u201c${term}\u201d is already marked`;
  return `Marked ${added} ${added === 1 ? 'place' : 'places'} for \u201c${term}\u201d`;
}
