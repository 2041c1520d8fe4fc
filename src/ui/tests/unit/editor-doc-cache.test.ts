import { Fragment, Slice } from '@tiptap/pm/model';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Editor } from '@tiptap/core';
import { manuscriptExtensions, manuscriptSchema } from '../../src/lib/editor/extensions';
import { cachedIds, CACHE_BYTES, CACHE_LIMIT, copyBytes, dropAll, evict, flushWrites, pin, setCopyContent, sharedCopy, unpin } from '../../src/lib/editor/docCache';
import { keepPastedMarks, pastedRanges } from '../../src/lib/editor/pastedHistory';
import { COPY_QUIET_MS, SharedCopySync } from '../../src/lib/editor/copySync';
import { yXmlFragmentToProseMirrorRootNode, ySyncPluginKey } from '@tiptap/y-tiptap';
import type { SharedCopy } from '../../src/lib/editor/docCache';
import { type as typeKeys } from './editor-helpers';

const schema = manuscriptSchema();
const content = (text: string) => JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });

afterEach(() => {
  dropAll();
});

function editorOn(copy: SharedCopy) {
  const element = document.createElement('div');
  document.body.appendChild(element);
  return new Editor({ element, extensions: manuscriptExtensions({ history: false, extra: [SharedCopySync.configure({ copy })] }) });
}

function bind(id: string, text: string) {
  const copy = sharedCopy(id, content(text), schema);
  return { copy, editor: editorOn(copy) };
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

  it('evicts the least recently used while the copies hold more than their bytes, never one shown or pinned', () => {
    // Three long chapters hold more than the cache may: the oldest goes
    // first, and one pinned or shown stays whatever its age.
    const long = (c: string) => content(c.repeat(Math.ceil(CACHE_BYTES / 2 / 2.5)));
    for (const [keep, gone] of [
      [new Set<string>(), 'a'],
      [new Set(['a']), 'b']
    ] as const) {
      for (const id of ['a', 'b', 'c']) sharedCopy(id, long(id), schema);
      evict(keep);
      expect(cachedIds()).toEqual(['a', 'b', 'c'].filter((id) => id !== gone));
      dropAll();
    }
    pin('a');
    for (const id of ['a', 'b', 'c']) sharedCopy(id, long(id), schema);
    evict(new Set());
    expect(cachedIds()).toEqual(['a', 'c']);
    unpin('a');
  });

  it('counts the text a history keeps against the bytes', () => {
    // Text taken out is kept by the step that can put it back: three
    // chapters that fit are too many once the newest is cleared.
    const text = (c: string) => c.repeat(Math.floor(CACHE_BYTES / 2 / 3.6));
    for (const id of ['a', 'b']) sharedCopy(id, content(text(id)), schema);
    const { copy, editor } = bind('c', text('c'));
    evict(new Set(['c']));
    expect(cachedIds()).toEqual(['a', 'b', 'c']);
    const before = copyBytes(copy);
    editor.commands.deleteRange({ from: 1, to: editor.state.doc.content.size - 1 });
    flushWrites(copy);
    expect(copyBytes(copy) - before).toBe(2 * text('c').length);
    evict(new Set(['c']));
    expect(cachedIds()).toEqual(['b', 'c']);
    editor.destroy();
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

/** The text the shared copy holds. */
const held = (copy: SharedCopy) => yXmlFragmentToProseMirrorRootNode(copy.fragment, schema).textContent;

/** Until the frame after the next one has been drawn. */
const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0))));

/** Types `text` at the end of the first paragraph, one character per change, the clock at each time given. */
function type(editor: Editor, text: string, times?: number[]) {
  const clock = vi.spyOn(Date, 'now');
  [...text].forEach((ch, i) => {
    clock.mockReturnValue(times?.[i] ?? 0);
    editor.commands.insertContentAt(editor.state.doc.firstChild!.nodeSize - 1, ch);
  });
  clock.mockRestore();
}

describe('changes waiting for the shared copy', () => {
  it('go into the copy no other editor shows once typing pauses', async () => {
    const { copy, editor } = bind('f', 'x');
    type(editor, 'ab');
    await frames();
    expect(held(copy)).toBe('x');
    await new Promise((r) => setTimeout(r, COPY_QUIET_MS));
    expect(held(copy)).toBe('xab');
    editor.destroy();
  });

  // Each way the copy or its history is read right after typing, before any frame.
  it.each([
    ['undo', (e: Editor) => e.commands.undo(), 'x', 'x'],
    ['the end of a step', (_e: Editor, c: SharedCopy) => c.undo.stopCapturing(), 'xab', 'xab'],
    ['destroying the editor', (e: Editor) => e.destroy(), null, 'xab'],
    ['another editor taking the copy', () => sharedCopy('t', null, schema), 'xab', 'xab']
  ] as const)('are taken in first by %s', (_name, read, shown, inCopy) => {
    const { copy, editor } = bind('t', 'x');
    type(editor, 'ab');
    read(editor, copy);
    if (shown !== null) expect(editor.getText()).toBe(shown);
    expect(held(copy)).toBe(inCopy);
    if (!editor.isDestroyed) editor.destroy();
  });

  it('lose no text and no step when the editor is built again right after typing', () => {
    const first = bind('s', 'x');
    type(first.editor, 'ab');
    first.editor.destroy();
    const copy = sharedCopy('s', null, schema);
    expect(copy).toBe(first.copy);
    const back = editorOn(copy);
    expect(back.getText()).toBe('xab');
    back.commands.undo();
    expect(back.getText()).toBe('x');
    back.commands.redo();
    expect(back.getText()).toBe('xab');
    back.destroy();
  });

  it('reach another editor of the same copy once the frame is drawn', async () => {
    const a = bind('two', 'x');
    const b = bind('two', 'x');
    expect(b.copy).toBe(a.copy);
    type(a.editor, 'ab');
    await frames();
    expect(b.editor.getText()).toBe('xab');
    type(b.editor, 'c');
    await frames();
    expect(a.editor.getText()).toBe('xabc');
    expect(held(a.copy)).toBe('xabc');
    a.editor.destroy();
    b.editor.destroy();
  });

  // Keys typed at these times (ms), written in one go or frame by frame: the
  // steps the history makes are those of keys 500 ms or more apart.
  it.each([
    ['within 500 ms', [0, 100, 450], ['x']],
    ['a pause of 500 ms', [0, 100, 600], ['xab', 'x']],
    ['pauses before each', [0, 500, 1000], ['xab', 'xa', 'x']]
  ] as const)('group keys by when they were typed: %s', async (_name, times, undone) => {
    for (const framed of [false, true]) {
      const { copy, editor } = bind(`g${framed}`, 'x');
      const clock = vi.spyOn(Date, 'now');
      for (let i = 0; i < times.length; i++) {
        clock.mockReturnValue(times[i]);
        editor.commands.insertContentAt(editor.state.doc.firstChild!.nodeSize - 1, 'abc'[i]);
        if (framed) await frames();
      }
      clock.mockRestore();
      const seen = undone.map(() => {
        editor.commands.undo();
        return editor.getText();
      });
      expect(seen).toEqual(undone);
      expect(copy.undo.undoStack).toHaveLength(0);
      editor.destroy();
    }
  });

  it('open a step after a pause filled only by changes of the selection', () => {
    const { editor } = bind('sel', 'x');
    type(editor, 'a', [0]);
    const clock = vi.spyOn(Date, 'now').mockReturnValue(300);
    editor.commands.setTextSelection(1);
    editor.commands.setTextSelection(editor.state.doc.firstChild!.nodeSize - 1);
    clock.mockRestore();
    type(editor, 'b', [600]);
    editor.commands.undo();
    expect(editor.getText()).toBe('xa');
    editor.destroy();
  });

  it('keep a change left out of the history out of the steps around it', () => {
    const { editor } = bind('u', 'x');
    type(editor, 'a');
    editor.view.dispatch(editor.state.tr.insertText('X', 3).setMeta('addToHistory', false));
    type(editor, 'b');
    editor.commands.undo();
    expect(editor.getText()).toBe('xaX');
    editor.commands.undo();
    expect(editor.getText()).toBe('xX');
    editor.destroy();
  });

  it('undo takes back what an input rule made of the typing before the typing itself', () => {
    const { editor } = bind('r', 'x');
    editor.commands.insertContentAt(editor.state.doc.content.size, { type: 'paragraph' });
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    typeKeys(editor, '- ');
    expect(editor.state.doc.child(1).type.name).toBe('bulletList');
    editor.commands.undo();
    expect(editor.state.doc.child(1).type.name).toBe('paragraph');
    expect(editor.state.doc.child(1).textContent.startsWith('-')).toBe(true);
    // The typing went with the paragraph it was typed in, made in the same step.
    editor.commands.undo();
    expect(editor.getText()).toBe('x');
    editor.destroy();
  });

  it('undo puts the caret back where the undone typing began', () => {
    const { editor } = bind('c', 'Hello world');
    editor.commands.setTextSelection(6);
    editor.commands.insertContent('abc');
    editor.commands.setTextSelection(1);
    editor.commands.undo();
    expect(editor.getText()).toBe('Hello world');
    expect(editor.state.selection.from).toBe(6);
    editor.destroy();
  });

  it('an editor that ends leaves nothing of it on the history it shared', () => {
    // The history outlives its editors; one that kept their listeners would
    // keep every editor built on the document since it was opened.
    const copy = sharedCopy('l', content('x'), schema);
    const listeners = () => (copy.undo as unknown as { _observers: Map<string, Set<unknown>> })._observers.get('stack-item-added')?.size ?? 0;
    // Nor may its steps keep anything of it: each binding holds its editor's
    // documents, and their schema the editor itself.
    const stepKeys = () => [...copy.undo.undoStack, ...copy.undo.redoStack].flatMap((item) => [...item.meta.keys()]);
    const bindings: unknown[] = [];
    for (let i = 0; i < 3; i++) {
      const editor = editorOn(copy);
      expect(listeners()).toBe(1);
      bindings.push(ySyncPluginKey.getState(editor.state)!.binding);
      type(editor, 'a', [i * 1000]);
      flushWrites(copy);
      editor.destroy();
      expect(listeners()).toBe(0);
      expect(stepKeys().filter((k) => bindings.includes(k))).toEqual([]);
    }
    expect(copy.undo.undoStack.length).toBe(3);
    expect(held(copy)).toBe('xaaa');
  });

  it('undo in an editor built again puts the caret back where the undone typing began', () => {
    const copy = sharedCopy('r', content('Hello world'), schema);
    const first = editorOn(copy);
    first.commands.setTextSelection(6);
    first.commands.insertContent('abc');
    // The document left (the session puts the editor's waiting changes into
    // the copy first) and opened again: a new editor takes the history.
    flushWrites(copy);
    first.destroy();
    const again = editorOn(copy);
    again.commands.setTextSelection(1);
    again.commands.undo();
    expect(again.getText()).toBe('Hello world');
    expect(again.state.selection.from).toBe(6);
    again.destroy();
  });

  it('a selection moved without a change writes nothing', async () => {
    const { copy, editor } = bind('m', 'Hello world');
    let writes = 0;
    copy.doc.on('update', () => writes++);
    for (const at of [2, 5, 8]) editor.commands.setTextSelection(at);
    await frames();
    expect(writes).toBe(0);
    editor.destroy();
  });
});

