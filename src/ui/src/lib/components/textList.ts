// The plain text of short fields (synopsis, notes, comments, descriptions)
// and the editor document that shows it with lists: "- " lines are bullet
// items, "1. " lines numbered items, two spaces of indent per level.

import type { JsonNode } from '../editor/content';

type Kind = 'bulletList' | 'orderedList';

interface OpenList {
  kind: Kind;
  start: number;
  count: number;
  node: JsonNode;
}

const BULLET = /^((?: {2})*)- (.*)$/;
const NUMBERED = /^((?: {2})*)(\d+)\. (.*)$/;

function paragraph(text: string): JsonNode {
  return text === '' ? { type: 'paragraph' } : { type: 'paragraph', content: [{ type: 'text', text }] };
}

function item(text: string): JsonNode {
  return { type: 'listItem', content: [paragraph(text)] };
}

/** Text to document: see the rules at the top of the file. */
export function textToDoc(value: string): JsonNode {
  const doc: JsonNode = { type: 'doc', content: [] };
  let open: OpenList[] = [];
  for (const line of (value ?? '').split(/\r?\n/)) {
    const b = BULLET.exec(line);
    const n = b ? null : NUMBERED.exec(line);
    if (!b && !n) {
      doc.content!.push(paragraph(line));
      open = [];
      continue;
    }
    const depth = (b ? b[1] : n![1]).length / 2;
    const kind: Kind = b ? 'bulletList' : 'orderedList';
    const number = n ? Number(n[2]) : 0;
    const text = b ? b[2] : n![3];
    const same = open[depth];
    if (same && same.kind === kind && (kind === 'bulletList' || number === same.start + same.count)) {
      same.node.content!.push(item(text));
      same.count += 1;
      open = open.slice(0, depth + 1);
      continue;
    }
    if (depth === 0 || open[depth - 1]) {
      const list: JsonNode = { type: kind, content: [item(text)] };
      if (kind === 'orderedList') list.attrs = { start: number };
      if (depth === 0) doc.content!.push(list);
      else {
        const parentItems = open[depth - 1].node.content!;
        parentItems[parentItems.length - 1].content!.push(list);
      }
      open = [...open.slice(0, depth), { kind, start: number, count: 1, node: list }];
      continue;
    }
    doc.content!.push(paragraph(line));
    open = [];
  }
  return doc;
}

function inlineText(node: JsonNode): string {
  if (node.type === 'text') return node.text ?? '';
  if (node.type === 'hardBreak') return '\n';
  return (node.content ?? []).map(inlineText).join('');
}

function listLines(list: JsonNode, indent: string, out: string[]): void {
  const ordered = list.type === 'orderedList';
  let number = ordered ? Number(list.attrs?.start ?? 1) || 1 : 0;
  for (const li of list.content ?? []) {
    const marker = ordered ? `${number++}. ` : '- ';
    let first = true;
    for (const part of li.content ?? []) {
      if (part.type === 'bulletList' || part.type === 'orderedList') listLines(part, indent + '  ', out);
      else if (first) {
        out.push(indent + marker + inlineText(part));
        first = false;
      } else out.push(indent + '  ' + inlineText(part));
    }
    if (first) out.push(indent + marker);
  }
}

/** Document to text: paragraphs as lines, list items with their markers and indents. */
export function docToText(doc: JsonNode): string {
  const out: string[] = [];
  for (const block of doc.content ?? []) {
    if (block.type === 'bulletList' || block.type === 'orderedList') listLines(block, '', out);
    else out.push(inlineText(block));
  }
  return out.join('\n');
}
