// Typographic helpers shared by the typing rules, paste and find and
// replace: which clipped words take an apostrophe, curly quotes for a whole
// text, and when a typed letter starts a sentence.

import elisionFile from '../../../../tiptap/data/elisions.json';

/** Words that begin with an apostrophe when clipped ('tis, 'em); the backend reads the same file. */
export const ELISIONS: ReadonlySet<string> = new Set((elisionFile as { words: string[] }).words);

/** Abbreviations whose full stop does not end a sentence (lower case, without the final stop). */
export const ABBREVIATIONS: ReadonlySet<string> = new Set([
  'mr', 'mrs', 'ms', 'mx', 'dr', 'prof', 'st', 'mt', 'sr', 'jr', 'rev', 'hon', 'capt', 'col', 'gen',
  'lt', 'sgt', 'gov', 'sen', 'rep', 'vs', 'etc', 'e.g', 'i.e', 'cf', 'ca', 'approx', 'no', 'vol',
  'fig', 'p', 'pp', 'ch', 'ed', 'eds', 'al', 'inc', 'ltd', 'co', 'jan', 'feb', 'mar', 'apr', 'jun',
  'jul', 'aug', 'sep', 'sept', 'oct', 'nov', 'dec', 'a.m', 'p.m', 'u.s', 'u.k'
]);

export const LEFT_SINGLE = '\u2018';
export const RIGHT_SINGLE = '\u2019';
export const LEFT_DOUBLE = '\u201c';
export const RIGHT_DOUBLE = '\u201d';
/** Leaf nodes inside text count as this character. */
export const LEAF_CHAR = '\ufffc';

const CONTRACTION_TAILS = new Set(['t', 's', 'd', 'll', 've', 're']);

/** True for a word that takes an apostrophe rather than an opening quote ('tis, '90s, 'twasn't). */
export function isElision(word: string): boolean {
  if (/^\d\d(s)?$/.test(word)) return true;
  const lower = word.toLowerCase();
  const cut = lower.search(/['\u2019]/);
  if (cut < 0) return ELISIONS.has(lower);
  const head = lower.slice(0, cut);
  const tail = lower.slice(cut + 1);
  if (!CONTRACTION_TAILS.has(tail)) return false;
  if (ELISIONS.has(head)) return true;
  return tail === 't' && head.endsWith('n') && ELISIONS.has(head.slice(0, -1));
}

/** The character before is the start of a block or opens a quotation. */
export function isOpeningContext(before: string | null | undefined): boolean {
  if (!before) return true;
  return /\s/u.test(before) || `{[(<'"${LEFT_SINGLE}${LEFT_DOUBLE}`.includes(before);
}

const WORD_AFTER_APOSTROPHE = /^(?:\p{L}+(?:['\u2019]\p{L}+)?|\p{Nd}+)/u;

/**
 * Converts the straight quotes of a text to curly ones; `before` is the
 * character just before it (none at the start of a block).
 */
export function smartQuoteText(text: string, before?: string | null): string {
  let prev = before ?? null;
  let out = '';
  const chars = Array.from(text);
  for (let i = 0; i < chars.length; i++) {
    let c = chars[i];
    if (c === '"') {
      c = isOpeningContext(prev) ? LEFT_DOUBLE : RIGHT_DOUBLE;
    } else if (c === "'") {
      const rest = chars.slice(i + 1).join('');
      const word = WORD_AFTER_APOSTROPHE.exec(rest)?.[0] ?? '';
      const next = rest.slice(word.length);
      const closed = word !== '' && word !== 'n' && /^['\u2019](?!\p{L})/u.test(next);
      const elision = word !== '' && isElision(word) && !closed;
      c = isOpeningContext(prev) && !elision ? LEFT_SINGLE : RIGHT_SINGLE;
    }
    out += c;
    prev = c;
  }
  return out;
}

const SENTENCE_START = /^[\s"'\u201c\u2018(\[«]*$/u;
const SENTENCE_END = /([\p{L}\p{N}.\u2026]*)([.!?\u2026])(["'\u201d\u2019)\]»]*)\s+(["'\u201c\u2018(\[«]*)$/u;
/** A closing quotation mark among the marks after a sentence's stop. */
const CLOSING_QUOTE = /["'\u201d\u2019»]/u;
/** An opening quotation mark before the letter: a new quotation, not a speech tag. */
const OPENING_QUOTE = /["'\u201c\u2018«]/u;
/** The last character of a sentence's end as SENTENCE_END reads it: white space or an opening quote. */
const SPACE_OR_OPENING = /[\s"'\u201c\u2018(\[«]/u;

/** True when a lower-case letter typed after `before` (the block's text) starts a sentence. */
export function startsSentence(before: string): boolean {
  if (SENTENCE_START.test(before)) return true;
  // Typing on in a word: no sentence ends before the caret.
  if (!SPACE_OR_OPENING.test(before[before.length - 1])) return false;
  const m = SENTENCE_END.exec(before);
  if (!m) return false;
  const [, word, stop, closing, opening] = m;
  // A question or an exclamation inside quotation marks may be followed by
  // its speech tag ("Who?" he asked), so the writer's own case stands there;
  // a new quotation opened after it ("Who?" "Me.") starts a sentence.
  if (stop === '!' || stop === '?') return !CLOSING_QUOTE.test(closing) || OPENING_QUOTE.test(opening);
  if (stop === '\u2026') return false;
  if (word === '') return true;
  if (word.endsWith('.')) return false;
  if (/^\p{N}+$/u.test(word)) return false;
  if (Array.from(word).length === 1 && /\p{L}/u.test(word)) return false;
  return !ABBREVIATIONS.has(word.toLowerCase());
}

const ELISION_ON_LEAVE = /\u2018(\p{L}+(?:\u2019\p{L}+)?|\d\d(?:s)?)([^\p{L}\p{N}\u2019\n])$/u;

/**
 * Rule 1 of the quote rules: `text` is the block text before the caret,
 * ending with the character just typed. Answers the new text for the match
 * (from `index` to the end), or null when the rule does not apply.
 */
export function elisionOnLeavingWord(text: string): { index: number; replacement: string } | null {
  const m = ELISION_ON_LEAVE.exec(text);
  if (!m) return null;
  const [, word, last] = m;
  if (!isElision(word)) return null;
  if (last === "'" && word !== 'n') return null;
  const closing = last === "'" ? RIGHT_SINGLE : last === '"' ? RIGHT_DOUBLE : last;
  return { index: m.index, replacement: RIGHT_SINGLE + word + closing };
}

const OPEN_ELISION_AT_END = /\u2018(\p{L}+(?:\u2019\p{L}+)?|\d\d(?:s)?)$/u;

/** Where a ‘ ending `text` before an elision word stands (for Enter and caret moves), else -1. */
export function openElisionAtEnd(text: string): number {
  const m = OPEN_ELISION_AT_END.exec(text.slice(-40));
  if (!m || !isElision(m[1])) return -1;
  return text.length - (text.slice(-40).length - m.index);
}
