// The rules of searching text, shared by the find bar and the project
// search: how a typed term becomes a pattern, what text a block offers to
// it, where its matches lie in an editor's document and in stored document
// JSON, and how a match is replaced there.

import type { Node as PMNode } from '@tiptap/pm/model';
import type { JsonNode } from './content';
import { escapeRegExp } from '../text/regexp';
import { LEAF_CHAR, smartQuoteText } from './typography';

export interface SearchOptions {
  term: string;
  matchCase: boolean;
  wholeWord: boolean;
}

/** A match as a document range, from its first character to just after its last. */
export interface MatchRange {
  from: number;
  to: number;
}

export interface Snippet {
  before: string;
  match: string;
  after: string;
}

const APOSTROPHES = "'\u2018\u2019";
const DOUBLE_QUOTES = '"\u201c\u201d';
const WORD_CHAR = '[\\p{L}\\p{Nd}_]';

/** Inline nodes that give no text at all, so a term is found across them. */
const SILENT_INLINE = new Set(['indexMark', 'indexEnd']);

function escapeChar(ch: string): string {
  if (APOSTROPHES.includes(ch)) return `[${APOSTROPHES}]`;
  if (DOUBLE_QUOTES.includes(ch)) return `[${DOUBLE_QUOTES}]`;
  return escapeRegExp(ch);
}

/**
 * The pattern of a typed term: any apostrophe form finds the other two, any
 * double-quote form the other two; whole word refuses a letter, a digit or
 * "_" on either side. None for an empty term.
 */
export function searchPattern(term: string, matchCase = false, wholeWord = false): RegExp | null {
  if (!term) return null;
  let source = Array.from(term).map(escapeChar).join('');
  if (wholeWord) source = `(?<!${WORD_CHAR})(?:${source})(?!${WORD_CHAR})`;
  try {
    return new RegExp(source, matchCase ? 'gu' : 'giu');
  } catch {
    return null;
  }
}

export function patternOf(o: SearchOptions): RegExp | null {
  return searchPattern(o.term, o.matchCase, o.wholeWord);
}

/** Every non-empty match of a pattern in a plain text, as [start, end) offsets. */
export function matchOffsets(text: string, pattern: RegExp): [number, number][] {
  const re = new RegExp(pattern.source, pattern.flags.includes('g') ? pattern.flags : pattern.flags + 'g');
  const out: [number, number][] = [];
  for (const m of text.matchAll(re)) {
    if (m[0].length === 0) continue;
    out.push([m.index!, m.index! + m[0].length]);
  }
  return out;
}

function inlineText(type: string, text: string | undefined): string {
  if (type === 'text') return text ?? '';
  if (type === 'hardBreak') return '\n';
  if (SILENT_INLINE.has(type)) return '';
  return LEAF_CHAR;
}

// ---------------------------------------------------------------------------
// In an editor's document

/** The text of a text block with, for every character, its document position. */
function blockTextAt(block: PMNode, start: number): { text: string; positions: number[] } {
  let text = '';
  const positions: number[] = [];
  block.forEach((child, offset) => {
    const pos = start + offset;
    const piece = inlineText(child.type.name, child.text);
    if (child.isText) {
      for (let i = 0; i < piece.length; i++) positions.push(pos + i);
    } else if (piece) {
      positions.push(pos);
    }
    text += piece;
  });
  return { text, positions };
}

/** The matches of a pattern in a document, block by block, in document order. */
export function findMatches(doc: PMNode, pattern: RegExp | null): MatchRange[] {
  const out: MatchRange[] = [];
  if (!pattern) return out;
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    const { text, positions } = blockTextAt(node, pos + 1);
    for (const [s, e] of matchOffsets(text, pattern)) out.push({ from: positions[s], to: positions[e - 1] + 1 });
    return false;
  });
  return out;
}

// ---------------------------------------------------------------------------
// In stored document JSON

interface JsonBlock {
  node: JsonNode;
  text: string;
  /** For every character of `text`: the child it comes from and its offset in that child's text (-1 for non-text). */
  origin: [number, number][];
}

/** The blocks that directly hold text, in document order. */
function jsonBlocks(doc: JsonNode): JsonBlock[] {
  const out: JsonBlock[] = [];
  const walk = (node: JsonNode): void => {
    const children = Array.isArray(node.content) ? node.content : [];
    if (children.some((c) => c?.type === 'text')) {
      let text = '';
      const origin: [number, number][] = [];
      children.forEach((child, i) => {
        const piece = inlineText(child?.type ?? '', child?.text);
        for (let k = 0; k < piece.length; k++) origin.push([i, child?.type === 'text' ? k : -1]);
        text += piece;
      });
      out.push({ node, text, origin });
      return;
    }
    for (const child of children) if (child && typeof child === 'object') walk(child);
  };
  walk(doc);
  return out;
}

function cleanSnippet(text: string): string {
  return text.split(LEAF_CHAR).join('').replace(/\n/g, ' ');
}

/** Every match with up to `context` characters either side, as the result lists show them. */
export function matchSnippets(doc: JsonNode, pattern: RegExp | null, context = 40): Snippet[] {
  const out: Snippet[] = [];
  if (!pattern) return out;
  for (const block of jsonBlocks(doc)) {
    for (const [s, e] of matchOffsets(block.text, pattern)) {
      out.push({
        before: cleanSnippet(block.text.slice(Math.max(0, s - context), s)),
        match: cleanSnippet(block.text.slice(s, e)),
        after: cleanSnippet(block.text.slice(e, e + context))
      });
    }
  }
  return out;
}

/** The number of matches in stored document JSON. */
export function countJsonMatches(doc: JsonNode, pattern: RegExp | null): number {
  if (!pattern) return 0;
  return jsonBlocks(doc).reduce((n, b) => n + matchOffsets(b.text, pattern).length, 0);
}

/**
 * Replaces the matches (all, or only the one numbered `onlyIndex` counting
 * from 0 in document order) in document JSON, in place. The replacement goes
 * into the first text node the match covers, with that node's marks, its
 * straight quotes made curly by the character before the match; inline
 * nodes inside the match stay. Answers the number replaced.
 */
export function replaceInDocumentJson(
  doc: JsonNode,
  pattern: RegExp | null,
  replacement: string,
  onlyIndex?: number | null
): number {
  if (!pattern) return 0;
  let number = 0;
  let replaced = 0;
  for (const block of jsonBlocks(doc)) {
    const matches = matchOffsets(block.text, pattern)
      .map(([s, e]) => ({ s, e, n: number++ }))
      .filter((m) => onlyIndex === undefined || onlyIndex === null || m.n === onlyIndex);
    if (matches.length === 0) continue;
    const children = block.node.content!;
    for (const { s, e } of matches.reverse()) {
      // The covered stretch of every text node, in order.
      const spans = new Map<number, [number, number]>();
      for (let k = s; k < e; k++) {
        const [child, offset] = block.origin[k];
        if (offset < 0) continue;
        const span = spans.get(child);
        if (span) span[1] = offset + 1;
        else spans.set(child, [offset, offset + 1]);
      }
      if (spans.size === 0) continue;
      const before = s > 0 ? block.text[s - 1] : null;
      const text = smartQuoteText(replacement, before);
      let first = true;
      for (const [child, [a, b]] of spans) {
        const node = children[child];
        const old = node.text ?? '';
        node.text = old.slice(0, a) + (first ? text : '') + old.slice(b);
        first = false;
      }
      replaced += 1;
    }
    block.node.content = children.filter((c) => c?.type !== 'text' || (c.text ?? '') !== '');
  }
  return replaced;
}

/** Matches of a pattern in a plain text (title, synopsis, notes, HTML stripped) with their context. */
export function plainSnippets(text: string, pattern: RegExp | null, context = 40): Snippet[] {
  if (!pattern) return [];
  return matchOffsets(text, pattern).map(([s, e]) => ({
    before: text.slice(Math.max(0, s - context), s).replace(/\r?\n/g, ' '),
    match: text.slice(s, e),
    after: text.slice(e, e + context).replace(/\r?\n/g, ' ')
  }));
}

/** Replaces the match numbered `onlyIndex` (or every match) of a plain text by the replacement as typed. */
export function replaceInPlainText(
  text: string,
  pattern: RegExp | null,
  replacement: string,
  onlyIndex?: number | null
): { text: string; count: number } {
  if (!pattern) return { text, count: 0 };
  let out = '';
  let last = 0;
  let count = 0;
  matchOffsets(text, pattern).forEach(([s, e], n) => {
    if (onlyIndex !== undefined && onlyIndex !== null && n !== onlyIndex) return;
    out += text.slice(last, s) + replacement;
    last = e;
    count += 1;
  });
  return { text: out + text.slice(last), count };
}

// ---------------------------------------------------------------------------
// Stepping

/**
 * The match to step to. Without a position: `step` from the current index
 * with wrap-around. With one: forward, the first match starting at or after
 * it (else the first); backward, the last ending at or before it (else the
 * last).
 */
export function nextMatchIndex(
  matches: readonly MatchRange[],
  current: number,
  step: number,
  position?: number | null
): number {
  const n = matches.length;
  if (n === 0) return 0;
  if (position === undefined || position === null) return (((current + step) % n) + n) % n;
  if (step >= 0) {
    const i = matches.findIndex((m) => m.from >= position);
    return i < 0 ? 0 : i;
  }
  for (let i = n - 1; i >= 0; i--) if (matches[i].to <= position) return i;
  return n - 1;
}
