import { Fragment, Slice } from '@tiptap/pm/model';
import { afterEach, describe, expect, it } from 'vitest';
import { Editor } from '@tiptap/core';
import Collaboration from '@tiptap/extension-collaboration';
import { manuscriptExtensions, manuscriptSchema } from '../../src/lib/editor/extensions';
import { cachedIds, CACHE_LIMIT, dropAll, evict, pin, setCopyContent, sharedCopy, unpin } from '../../src/lib/editor/docCache';
import { keepPastedMarks, PastedHistory, pastedRanges } from '../../src/lib/editor/pastedHistory';

const schema = manuscriptSchema();
const content = (text: string) => JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });

afterEach(() => {
  dropAll();
});

function bind(id: string, text: string) {
  const copy = sharedCopy(id, content(text), schema);
  const element = document.createElement('div');
  document.body.appendChild(element);
  const editor = new Editor({
    element,
    extensions: manuscriptExtensions({
      history: false,
      extra: [Collaboration.configure({ fragment: copy.fragment, yUndoOptions: { undoManager: copy.undo } }), PastedHistory]
    })
  });
  return { copy, editor };
}

describe('shared copies', () => {
  it('evicts the least recently used beyond 20, never one shown or pinned', () => {
    for (let i = 0; i < CACHE_LIMIT; i++) sharedCopy(`d${i}`, content(`t${i}`), schema);
    pin('d0');
    sharedCopy('d1', null, schema); // used again: now the most recent
    sharedCopy('d20', content('t20'), schema);
    evict(new Set(['d2']));
    expect(cachedIds()).toHaveLength(CACHE_LIMIT);
    expect(cachedIds()).not.toContain('d3');
    expect(cachedIds()).toEqual(expect.arrayContaining(['d0', 'd1', 'd2', 'd20']));
    unpin('d0');
  });

  it('keeps the undo history across editors, and rebuilds a copy whose stored text changed', () => {
    const first = bind('a', 'Hello');
    first.editor.commands.setTextSelection(6);
    first.editor.commands.insertContent(' world');
    // The pane keeps the content key with what it wrote into the store.
    setCopyContent('a', content('Hello world'));
    first.editor.destroy();
    const again = bind('a', 'Hello world');
    expect(again.copy).toBe(first.copy);
    expect(again.editor.getText()).toBe('Hello world');
    again.editor.commands.undo();
    expect(again.editor.getText()).toBe('Hello');
    again.editor.destroy();
    // The stored text differs from what the copy was built from: a fresh copy.
    expect(sharedCopy('a', content('Other'), schema)).not.toBe(first.copy);
  });

  it('groups changes within 500 ms into one undo step', async () => {
    // The history reads the real clock.
    const { editor } = bind('g', 'x');
    editor.commands.setTextSelection(2);
    for (const ch of 'abc') editor.commands.insertContent(ch);
    await new Promise((r) => setTimeout(r, 600));
    editor.commands.insertContent('d');
    editor.commands.undo();
    expect(editor.getText()).toBe('xabc');
    editor.commands.undo();
    expect(editor.getText()).toBe('x');
    editor.destroy();
  });

  it('puts the pasted marks back when a deletion is undone', async () => {
    const { copy, editor } = bind('p', 'Mine ');
    const stop = keepPastedMarks(editor, copy.undo);
    editor.commands.setTextSelection(6);
    editor.commands.insertContent({ type: 'text', text: 'theirs', marks: [{ type: 'pasted' }] });
    copy.undo.stopCapturing();
    editor.commands.deleteRange({ from: 6, to: 12 });
    copy.undo.stopCapturing();
    editor.commands.undo();
    await Promise.resolve();
    const pasted: string[] = [];
    editor.state.doc.descendants((n) => {
      if (n.isText && n.marks.some((m) => m.type.name === 'pasted')) pasted.push(n.text!);
    });
    expect(pasted).toEqual(['theirs']);
    stop();
    editor.destroy();
  });

  it('keeps the pasted marks without drawing the shared copy again', () => {
    // A plugin added to the built editor would set up the shared copy's view
    // anew, which replaces every block by a fresh copy.
    const { copy, editor } = bind('k', 'Some text');
    const drawn = editor.state.doc;
    const stop = keepPastedMarks(editor, copy.undo);
    expect(editor.state.doc).toBe(drawn);
    stop();
    expect(editor.state.doc).toBe(drawn);
    editor.destroy();
  });

  it('finds the pasted runs of a document after edits as a full walk does', () => {
    const pasted = (text: string) => ({ type: 'text', text, marks: [{ type: 'pasted' }] });
    const plain = (text: string) => ({ type: 'text', text });
    let doc = schema.nodeFromJSON({
      type: 'doc',
      content: [
        { type: 'paragraph', content: [plain('Mine '), pasted('theirs'), { type: 'text', text: ' bold', marks: [{ type: 'pasted' }, { type: 'bold' }] }] },
        { type: 'blockquote', content: [{ type: 'paragraph', content: [pasted('quoted'), plain(' and mine')] }] },
        { type: 'paragraph', content: [plain('plain only')] },
        { type: 'paragraph', content: [pasted('at the end')] }
      ]
    });
    const walked = (d: typeof doc) => {
      const out: { from: number; to: number; text: string }[] = [];
      d.descendants((n, pos) => {
        if (!n.isText || !n.marks.some((m) => m.type.name === 'pasted')) return;
        const last = out[out.length - 1];
        if (last && last.to === pos) Object.assign(last, { to: pos + n.nodeSize, text: last.text + n.text });
        else out.push({ from: pos, to: pos + n.nodeSize, text: n.text! });
      });
      return out;
    };
    expect(pastedRanges(doc)).toEqual(walked(doc));
    expect(pastedRanges(doc).map((r) => r.text)).toEqual(['theirs bold', 'quoted', 'at the end']);
    // Text typed before the first block moves every run after it.
    doc = doc.replace(1, 1, new Slice(Fragment.from(schema.text('New ')), 0, 0));
    expect(pastedRanges(doc)).toEqual(walked(doc));
    doc = doc.replace(doc.content.size - 3, doc.content.size - 3, new Slice(Fragment.from(schema.text('!', [schema.marks.pasted.create()])), 0, 0));
    expect(pastedRanges(doc)).toEqual(walked(doc));
  });
});
