// Stored document content as plain text, for counting codex names: HTML loses
// its tags (line breaks kept), document JSON gives its text with a line break
// between blocks, so that a name at the end of one paragraph never runs into
// the first word of the next; runs of inline text join as they stand.

const INLINE = new Set(['text', 'hardBreak', 'footnoteRef', 'citationRef', 'indexMark', 'indexEnd', 'image', 'mention']);

interface Node {
  type?: string;
  text?: string;
  content?: Node[];
}

function walk(node: Node, depth: number): string {
  if (!node || typeof node !== 'object' || depth > 200) return '';
  if (node.type === 'text') return typeof node.text === 'string' ? node.text : '';
  if (node.type === 'hardBreak') return '\n';
  const kids = Array.isArray(node.content) ? node.content : [];
  let out = '';
  kids.forEach((k, i) => {
    if (i > 0 && !(INLINE.has(k.type ?? '') && INLINE.has(kids[i - 1].type ?? ''))) out += '\n';
    out += walk(k, depth + 1);
  });
  return out;
}

export function contentPlainText(content: string | null | undefined): string {
  if (!content) return '';
  if (content.trimStart().startsWith('<')) {
    return content
      .replace(/<br\s*\/?>/gi, '\n')
      .replace(/<[^>]*>/g, '')
      .trim();
  }
  try {
    return walk(JSON.parse(content), 0);
  } catch {
    return '';
  }
}
