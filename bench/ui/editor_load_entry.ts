// Runs in Chromium: loads chapters through the editor's loading path and
// through the framework's own JSON reader with the same schema.
import { Node } from '@tiptap/pm/model';
import { EditorState } from '@tiptap/pm/state';
import { parseStoredContent } from '../../src/ui/src/lib/editor/content';
import { manuscriptSchema } from '../../src/ui/src/lib/editor/extensions';

const WORDS = 'the quiet harbour lay under a grey sky while Élodie counted boats and gulls over stone walls of town again'.split(' ');

/** A stored chapter of about `words` words: paragraphs of 20 words, some runs bold or pasted. */
function chapter(words: number): string {
  const paragraphs = [];
  for (let p = 0; p * 20 < words; p++) {
    const run = (from: number, n: number) => Array.from({ length: n }, (_, i) => WORDS[(p + from + i) % WORDS.length]).join(' ');
    paragraphs.push({
      type: 'paragraph',
      attrs: { textAlign: null, dir: null },
      content: [
        { type: 'text', text: run(0, 14) + ' ' },
        { type: 'text', marks: [{ type: p % 3 ? 'bold' : 'pasted' }], text: run(14, 6) }
      ]
    });
  }
  return JSON.stringify({ type: 'doc', content: paragraphs });
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

(window as any).runEditorLoadBench = () => {
  const schema = manuscriptSchema();
  const out: Record<string, { ours: number; yardstick: number; ratio: number }> = {};
  for (const words of [10000, 50000]) {
    const text = chapter(words);
    const runs = words > 20000 ? 9 : 21;
    const ours: number[] = [];
    const yard: number[] = [];
    for (let i = 0; i < runs + 2; i++) {
      let t = performance.now();
      EditorState.create({ doc: schema.nodeFromJSON(parseStoredContent(text, schema)) });
      const a = performance.now() - t;
      t = performance.now();
      EditorState.create({ doc: Node.fromJSON(schema, JSON.parse(text)) });
      const b = performance.now() - t;
      if (i >= 2) {
        ours.push(a);
        yard.push(b);
      }
    }
    const o = median(ours);
    const y = median(yard);
    out[`${words} words`] = { ours: o, yardstick: y, ratio: o / y };
  }
  return out;
};
