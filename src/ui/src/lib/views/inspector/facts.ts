// What the inspector shows about a document, worked out from the store's
// lists: words with everything inside, targets (own or added up), the word
// card and target texts, pill options, preview devices and their fit, and
// the plain text that codex mentions are counted in.

import type { DocumentRow } from '../../stores/app.svelte';

// ---------------------------------------------------------------------------
// The synopsis field

const SYNOPSIS_OF: Record<string, string> = { part: 'part', chapter: 'chapter', folder: 'folder' };

/** The synopsis field's question, in the document's own kind ("scene" for scenes and the rest). */
export function synopsisPlaceholder(docType: string | null | undefined): string {
  return `What happens in this ${SYNOPSIS_OF[docType ?? ''] ?? 'scene'}?`;
}

// ---------------------------------------------------------------------------
// Documents inside a document

export function childrenOf(docs: readonly DocumentRow[], id: string): DocumentRow[] {
  return docs.filter((d) => d.parent_id === id);
}

export function descendantsOf(docs: readonly DocumentRow[], id: string): DocumentRow[] {
  const byParent = new Map<string, DocumentRow[]>();
  for (const d of docs) {
    const p = d.parent_id ?? '';
    const list = byParent.get(p);
    if (list) list.push(d);
    else byParent.set(p, [d]);
  }
  const out: DocumentRow[] = [];
  const stack = [...(byParent.get(id) ?? [])];
  const seen = new Set<string>([id]);
  while (stack.length > 0) {
    const d = stack.pop()!;
    if (seen.has(d.id)) continue;
    seen.add(d.id);
    out.push(d);
    stack.push(...(byParent.get(d.id) ?? []));
  }
  return out;
}

const wordsOf = (counts: Record<string, [number, number]>, id: string) => counts[id]?.[0] ?? 0;

/** The words of a document and everything inside it that is not a note; null when nothing is inside. */
export function wordsWithInside(docs: readonly DocumentRow[], counts: Record<string, [number, number]>, id: string): number | null {
  const inside = descendantsOf(docs, id).filter((d) => d.doc_type !== 'note');
  if (inside.length === 0) return null;
  return inside.reduce((sum, d) => sum + wordsOf(counts, d.id), wordsOf(counts, id));
}

/** Descendants a preview "with everything inside" would include: not notes, not left out of the export. */
export function previewInsideOf(docs: readonly DocumentRow[], id: string): DocumentRow[] {
  return descendantsOf(docs, id).filter((d) => d.doc_type !== 'note' && !d.excluded_from_compile);
}

export interface DocTarget {
  target: number;
  /** The target is the sum of the targets set on documents inside. */
  summed: boolean;
}

/** A document's own target, else the targets set inside it added up; null without any. */
export function docTarget(docs: readonly DocumentRow[], targets: Record<string, number>, id: string): DocTarget | null {
  const own = targets[id];
  if (own && own > 0) return { target: own, summed: false };
  let sum = 0;
  for (const d of descendantsOf(docs, id)) if (targets[d.id] > 0) sum += targets[d.id];
  return sum > 0 ? { target: sum, summed: true } : null;
}

export function targetPercent(words: number, target: number): number {
  return target > 0 ? Math.round((words / target) * 100) : 0;
}

export function targetTitle(t: DocTarget | null, words: number, fmt: (n: number) => string = String): string {
  if (!t) return 'Set a word target for this document';
  const p = targetPercent(words, t.target);
  return `${p}% of a ${fmt(t.target)}-word target${t.summed ? ' (the targets set inside it, added up)' : ''}. Click to change it.`;
}

export interface Selection {
  words: number;
  chars: number;
}

export function wordCardTitle(sel: Selection | null, words: number, chars: number, fmt: (n: number) => string = String): string {
  if (sel) {
    return `${fmt(sel.words)} of this document's ${fmt(words)} words are selected · ${fmt(sel.chars)} of ${fmt(chars)} characters`;
  }
  return `Words in this document · ${fmt(chars)} characters`;
}

// ---------------------------------------------------------------------------
// Label and status pills

export interface PillOption {
  id: string | null;
  name: string;
  color?: string;
  kind: 'value' | 'clear' | 'edit';
}

export function pillOptions(kind: 'label' | 'status', items: readonly { id: string; name: string; color?: string }[], current: string | null | undefined): PillOption[] {
  const out: PillOption[] = items.map((i) => ({ id: i.id, name: i.name, color: i.color, kind: 'value' }));
  if (current) out.push({ id: null, name: kind === 'label' ? 'No label' : 'No status', kind: 'clear' });
  out.push({ id: null, name: 'Edit labels and statuses…', kind: 'edit' });
  return out;
}

// ---------------------------------------------------------------------------
// Preview

export const NESTED_PREVIEW_WORDS = 30000;

// ---------------------------------------------------------------------------
// Content as plain text, for counting codex mentions

const BLOCKS = new Set([
  'paragraph',
  'heading',
  'subheading',
  'blockquote',
  'attributionBlock',
  'verseBlock',
  'writtenNote',
  'insetBlock',
  'conversationMessage',
  'listItem'
]);

interface Node {
  type?: string;
  text?: string;
  content?: Node[];
}

function nodeText(n: Node): string {
  if (n.type === 'text') return n.text ?? '';
  if (n.type === 'hardBreak') return '\n';
  // Text blocks stand on lines of their own; inline runs join as they are.
  const kids = n.content ?? [];
  let out = '';
  kids.forEach((kid, i) => {
    if (i > 0 && (BLOCKS.has(kid.type ?? '') || BLOCKS.has(kids[i - 1].type ?? ''))) out += '\n';
    out += nodeText(kid);
  });
  return out;
}

export function contentPlainText(content: string | null | undefined): string {
  const text = content ?? '';
  if (text.trimStart().startsWith('<')) {
    return text
      .replace(/<br\s*\/?>/gi, '\n')
      .replace(/<[^>]*>/g, '')
      .trim();
  }
  try {
    const doc = JSON.parse(text) as Node;
    return doc && typeof doc === 'object' ? nodeText(doc) : '';
  } catch {
    return '';
  }
}

export function linkedIds(doc: { [key: string]: unknown } | undefined): string[] {
  try {
    const v = JSON.parse(String(doc?.linked_entry_ids ?? '[]'));
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

/** "In this chapter": tagged or named entries, most mentioned first, then by name. */
export function inThisChapter<E extends { id: string; name: string }>(entries: readonly E[], tagged: readonly string[], counts: Map<string, number>): E[] {
  return entries
    .filter((e) => tagged.includes(e.id) || (counts.get(e.id) ?? 0) > 0)
    .sort((a, b) => (counts.get(b.id) ?? 0) - (counts.get(a.id) ?? 0) || a.name.localeCompare(b.name));
}

export function namedTimes(n: number): string {
  return `Named ${n} time${n === 1 ? '' : 's'} in this chapter`;
}

export function shortDateTime(iso: string | null | undefined): string {
  if (!iso) return '—';
  const d = new Date(iso.includes('T') || iso.endsWith('Z') ? iso : iso.replace(' ', 'T'));
  if (Number.isNaN(d.getTime())) return '—';
  return d.toLocaleString(undefined, { month: 'short', day: 'numeric', year: 'numeric', hour: '2-digit', minute: '2-digit' });
}
