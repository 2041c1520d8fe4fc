// Plain text of stored document content, for copying documents to the
// clipboard: HTML content loses its tags (block ends become blank lines),
// document JSON is walked block by block.

const INLINE = new Set(['text', 'hardBreak', 'footnoteRef', 'citationRef', 'indexMark', 'indexEnd']);

const ENTITIES: [RegExp, string][] = [
  [/&nbsp;/g, ' '],
  [/&lt;/g, '<'],
  [/&gt;/g, '>'],
  [/&quot;/g, '"'],
  [/&#0?39;/g, "'"],
  [/&apos;/g, "'"],
  [/&amp;/g, '&']
];

function htmlText(html: string): string {
  let text = html
    .replace(/<br\s*\/?>/gi, '\n')
    .replace(/<\/li\s*>/gi, '\n')
    .replace(/<\/(p|div|h[1-6]|blockquote|tr|ul|ol|pre)\s*>/gi, '\n\n')
    .replace(/<[^>]*>/g, '');
  for (const [pattern, value] of ENTITIES) text = text.replace(pattern, value);
  return text.replace(/\n{3,}/g, '\n\n').trim();
}

interface Node {
  type?: string;
  text?: string;
  content?: Node[];
}

function nodeText(node: Node, depth: number): string {
  if (depth > 200 || !node || typeof node !== 'object') return '';
  if (node.type === 'text') return typeof node.text === 'string' ? node.text : '';
  if (node.type === 'hardBreak') return '\n';
  const kids = Array.isArray(node.content) ? node.content : [];
  if (kids.length === 0) return '';
  let out = '';
  let previous: Node | null = null;
  let previousText = '';
  for (const child of kids) {
    const text = nodeText(child, depth + 1);
    if (previous && text !== '' && previousText !== '') {
      const inline = INLINE.has(child.type ?? '') || INLINE.has(previous.type ?? '');
      if (!inline) out += child.type === 'listItem' ? '\n' : '\n\n';
    }
    out += text;
    if (text !== '') {
      previous = child;
      previousText = text;
    }
  }
  return out;
}

export function documentPlainText(content: string | null | undefined): string {
  if (!content) return '';
  if (content.trimStart().startsWith('<')) return htmlText(content);
  try {
    return nodeText(JSON.parse(content) as Node, 0);
  } catch {
    return '';
  }
}
