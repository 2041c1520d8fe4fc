// Index entries, special blocks and the conversation message view in a
// manuscript editor: what Enter does in each block, how entries are added,
// edited and removed, and how a term is marked everywhere in a document.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/client/transport';
import { FakeTransport } from './fake-transport';
import { Selection, TextSelection } from '@tiptap/pm/state';
import type { Editor } from '@tiptap/core';
import {
  draftFromMark,
  draftFromSelection,
  markAllInDoc,
  markAllMessage,
  newIndexId,
  removeIndexEntry,
  saveIndexEntry,
  termPattern
} from '../../src/lib/editor/indexEntries';
import { caretAtEnd, makeEditor, type } from './editor-helpers';

vi.setConfig({ testTimeout: 20000 });

const para = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });
const doc = (...content: unknown[]) => ({ type: 'doc', content });

function press(editor: Editor, key: string, shift = false): void {
  const ev = new KeyboardEvent('keydown', { key, shiftKey: shift, bubbles: true, cancelable: true });
  const handled = editor.view.someProp('handleKeyDown', (f) => f(editor.view, ev));
  if (!handled && key === 'Enter') editor.commands.splitBlock();
}

/** The caret at the end of the first top-level block (a trailing paragraph may follow it). */
function caretInFirst(editor: Editor): void {
  const d = editor.state.doc;
  editor.view.dispatch(editor.state.tr.setSelection(Selection.near(d.resolve(d.firstChild!.nodeSize - 1), -1)));
}

/** Selects the first occurrence of `text` in the document. */
function selectText(editor: Editor, text: string, withTrailing = ''): void {
  let from = -1;
  editor.state.doc.descendants((node, pos) => {
    if (from < 0 && node.isText && node.text!.includes(text)) from = pos + node.text!.indexOf(text);
  });
  const to = from + text.length + withTrailing.length;
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, from, to)));
}

function nodesOf(editor: Editor, name: string): { pos: number; attrs: Record<string, any> }[] {
  const out: { pos: number; attrs: Record<string, any> }[] = [];
  editor.state.doc.descendants((n, pos) => {
    if (n.type.name === name) out.push({ pos, attrs: n.attrs });
  });
  return out;
}

const values = (over: Partial<{ term: string; sub: string; see: string; seeOnly: boolean; range: boolean }> = {}) => ({
  term: '',
  sub: '',
  see: '',
  seeOnly: false,
  range: true,
  ...over
});

describe('index entries', () => {
  it('take a short selection as the term and go before its trailing space', () => {
    const e = makeEditor(doc(para('The old stone harbour lay still.')));
    selectText(e, 'old stone harbour', ' ');
    const d = draftFromSelection(e.state);
    expect(d.term).toBe('old stone harbour');
    expect(d.passage).toBeNull();
    expect(saveIndexEntry(e, d, values({ term: d.term }))).toBe(true);
    const text = (e.state.doc.firstChild!.toJSON().content as any[]).map((n) => n.text ?? `[${n.attrs.term}]`).join('');
    expect(text).toBe('The old stone harbour[old stone harbour] lay still.');
  });

  it('take more than six words as a passage: end marker at its end, mark at its start, one undo step', () => {
    const e = makeEditor(doc(para('Before. One two three four. Five six seven eight. After.')));
    selectText(e, 'One two three four. Five six seven eight.');
    const d = draftFromSelection(e.state);
    expect(d.term).toBe('');
    expect(d.passage).not.toBeNull();
    saveIndexEntry(e, d, values({ term: '  Numbers   counted ' }));
    const [mark] = nodesOf(e, 'indexMark');
    const [end] = nodesOf(e, 'indexEnd');
    expect(mark.attrs.term).toBe('Numbers counted');
    expect(end.attrs.id).toBe(mark.attrs.id);
    expect(e.state.doc.textBetween(mark.pos, end.pos)).toBe('One two three four. Five six seven eight.');
    e.commands.undo();
    expect(nodesOf(e, 'indexMark')).toHaveLength(0);
    expect(nodesOf(e, 'indexEnd')).toHaveLength(0);
  });

  it('insert only the mark for a see-only passage', () => {
    const e = makeEditor(doc(para('One two three four five six seven eight.')));
    selectText(e, 'One two three four five six seven eight.');
    saveIndexEntry(e, draftFromSelection(e.state), values({ term: 'Count', see: 'Numbers', seeOnly: true }));
    expect(nodesOf(e, 'indexEnd')).toHaveLength(0);
    expect(nodesOf(e, 'indexMark')[0].attrs).toMatchObject({ see: 'Numbers', seeOnly: true });
  });

  it('remove the mark and its end when the term is cleared, and drop the end when the range is unticked', () => {
    const e = makeEditor(doc(para('One two three four five six seven eight.')));
    selectText(e, 'One two three four five six seven eight.');
    saveIndexEntry(e, draftFromSelection(e.state), values({ term: 'Count' }));
    const first = draftFromMark(e.state, nodesOf(e, 'indexMark')[0].pos)!;
    expect(first.hasEnd).toBe(true);
    saveIndexEntry(e, first, values({ term: 'Count', sub: 'small', range: false }));
    expect(nodesOf(e, 'indexEnd')).toHaveLength(0);
    expect(nodesOf(e, 'indexMark')[0].attrs.sub).toBe('small');

    e.commands.insertContentAt(e.state.doc.content.size, para('Alpha beta gamma delta epsilon zeta eta.'));
    selectText(e, 'Alpha beta gamma delta epsilon zeta eta.');
    saveIndexEntry(e, draftFromSelection(e.state), values({ term: 'Range' }));
    selectText(e, 'Alpha beta');
    saveIndexEntry(e, draftFromSelection(e.state), values({ term: 'x' }));
    const range = nodesOf(e, 'indexMark').find((m) => m.attrs.term === 'Range')!;
    saveIndexEntry(e, draftFromMark(e.state, range.pos)!, values({ term: '   ' }));
    expect(nodesOf(e, 'indexMark').map((m) => m.attrs.term).sort()).toEqual(['Count', 'x']);
    expect(nodesOf(e, 'indexEnd')).toHaveLength(0);
    expect(removeIndexEntry(e, nodesOf(e, 'indexMark')[0].pos)).toBe(true);
    expect(nodesOf(e, 'indexMark')).toHaveLength(1);
  });

  it('make ids of letters, digits and "-" only', () => {
    expect(newIndexId()).toMatch(/^[A-Za-z0-9-]{1,36}$/);
    const saved = globalThis.crypto.randomUUID;
    (globalThis.crypto as any).randomUUID = undefined;
    try {
      expect(newIndexId()).toMatch(/^[a-z0-9]{8,36}$/);
    } finally {
      (globalThis.crypto as any).randomUUID = saved;
    }
  });
});

describe('marking every place of a term', () => {
  let n = 0;
  const ids = () => `id${++n}`;

  it.each([
    ['Harbour', 'The harbour and the HARBOUR, not harbours or seaharbour.', 2],
    ["Smith's yard", 'At Smith\u2019s yard and smith\u2018s yard.', 2],
    ['the "Rose"', 'On the \u201cRose\u201d and the "rose".', 2],
    ['C++', 'Use C++ or c++ here.', 2],
    ['Jean-Luc', 'Jean-Luc and jean-luc, not Jean Luc.', 2],
    ['Ἀρχή', 'Ἀρχή and ἀρχή.', 2]
  ])('matches %j as a whole word in any case and quote form', (term, text, count) => {
    expect(termPattern(term)!.test('')).toBe(false);
    const r = markAllInDoc(doc(para(text)) as any, term, '', ids);
    expect(r.added).toBe(count);
  });

  it('puts the mark right after each match, inside verse and through marked text', () => {
    const input = doc(
      { type: 'verseBlock', content: [para('a harbour')] },
      { type: 'paragraph', content: [{ type: 'text', text: 'Har' }, { type: 'text', text: 'bour end', marks: [{ type: 'bold' }] }] }
    );
    const r = markAllInDoc(input as any, 'Harbour', 'Old', ids);
    expect(r.added).toBe(2);
    const verse = (r.doc.content![0].content![0].content as any[]).map((k) => k.text ?? `[${k.attrs.term}/${k.attrs.sub}]`);
    expect(verse).toEqual(['a harbour', '[Harbour/Old]']);
    const second = r.doc.content![1].content as any[];
    expect(second.map((k) => k.text ?? '|')).toEqual(['Har', 'bour', '|', ' end']);
    expect(second[3].marks).toEqual([{ type: 'bold' }]);
    expect((input as any).content[1].content).toHaveLength(2);
  });

  it('adds nothing where a mark of the same term and sub follows already', () => {
    const marked = doc({
      type: 'paragraph',
      content: [
        { type: 'text', text: 'The Harbour' },
        { type: 'indexMark', attrs: { id: 'a', term: ' harbour ', sub: '', see: '', seeOnly: false } },
        { type: 'text', text: ' and harbour' },
        { type: 'indexMark', attrs: { id: 'b', term: 'Harbour', sub: 'other', see: '', seeOnly: false } }
      ]
    });
    expect(markAllInDoc(marked as any, 'Harbour', '', ids).added).toBe(1);
    const again = markAllInDoc(markAllInDoc(marked as any, 'Harbour', '', ids).doc, 'Harbour', '', ids);
    expect(again.added).toBe(0);
    expect(markAllMessage(0, 'Harbour')).toBe('Every \u201cHarbour\u201d is already marked');
    expect(markAllMessage(1, 'Harbour')).toBe('Marked 1 place for \u201cHarbour\u201d');
    expect(markAllMessage(3, 'Harbour')).toBe('Marked 3 places for \u201cHarbour\u201d');
  });
});

describe('typing in special blocks', () => {
  const json = (e: Editor) => e.getJSON() as any;
  /** The top-level block types, without the empty paragraph the editor keeps at the end. */
  const blocks = (e: Editor) => {
    const out = json(e).content as any[];
    const last = out[out.length - 1];
    return (last?.type === 'paragraph' && !last.content ? out.slice(0, -1) : out).map((b) => b.type);
  };

  it('leaves a verse after Enter twice at the end of a line; Enter once is a line break', () => {
    const e = makeEditor(doc({ type: 'verseBlock', content: [para('Roses are red')] }, para('Next')));
    caretInFirst(e);
    press(e, 'Enter');
    expect(json(e).content[0].content[0].content.map((n: any) => n.type)).toEqual(['text', 'hardBreak']);
    type(e, 'violets');
    press(e, 'Enter');
    press(e, 'Enter');
    const out = json(e).content;
    expect(out[0].type).toBe('verseBlock');
    expect(out[0].content).toHaveLength(1);
    expect(out[0].content[0].content.map((n: any) => n.type)).toEqual(['text', 'hardBreak', 'text']);
    expect(out.slice(1).map((b: any) => b.content?.[0]?.text ?? '')).toEqual(['', 'Next']);
    expect(e.state.selection.$from.parent.type.name).toBe('paragraph');
    expect(e.state.selection.$from.depth).toBe(1);
  });

  it('starts a new stanza on Enter right after a line break inside a line', () => {
    const e = makeEditor(doc({ type: 'verseBlock', content: [{ type: 'paragraph', content: [
      { type: 'text', text: 'one' }, { type: 'hardBreak' }, { type: 'text', text: 'two' }] }] }));
    selectText(e, 'two');
    e.commands.setTextSelection(e.state.selection.from);
    press(e, 'Enter');
    const verse = json(e).content[0];
    expect(verse.content.map((p: any) => p.content.map((n: any) => n.text ?? n.type))).toEqual([['one'], ['two']]);
  });

  it.each([
    ['subheading', { type: 'subheading', attrs: { level: 2 }, content: [{ type: 'text', text: 'Head' }] }],
    ['attributionBlock', { type: 'attributionBlock', content: [{ type: 'text', text: 'Someone' }] }]
  ])('hands over from %s to a paragraph on Enter', (name, block) => {
    const e = makeEditor(doc(block));
    caretInFirst(e);
    press(e, 'Enter');
    expect(blocks(e)).toEqual([name, 'paragraph']);
  });

  it('turns an empty subheading into a paragraph on Backspace', () => {
    const e = makeEditor(doc(para('x'), { type: 'subheading', attrs: { level: 3 } }, para('y')));
    e.commands.setTextSelection(4);
    press(e, 'Backspace');
    expect(blocks(e)).toEqual(['paragraph', 'paragraph', 'paragraph']);
  });

  it.each(['writtenNote', 'insetBlock'])('lifts an empty block out of %s on Enter', (wrapper) => {
    const e = makeEditor(doc({ type: wrapper, content: [para('Note'), { type: 'paragraph' }] }));
    caretInFirst(e);
    press(e, 'Enter');
    expect(blocks(e)).toEqual([wrapper, 'paragraph']);
  });

  const convo = (msgType: string, text: string) =>
    doc({
      type: 'conversation',
      content: [
        { type: 'conversationMessage', attrs: { msgType: 'received', speakerName: 'Ana' }, content: [{ type: 'text', text: 'Hi' }] },
        { type: 'conversationMessage', attrs: { msgType, speakerName: 'Me' }, content: text ? [{ type: 'text', text }] : [] }
      ]
    });

  it('continues a sent message as another sent message without a name', () => {
    const e = makeEditor(convo('sent', 'Hello'));
    caretInFirst(e);
    press(e, 'Enter');
    const msgs = json(e).content[0].content;
    expect(msgs.map((m: any) => [m.attrs.msgType, m.attrs.speakerName])).toEqual([
      ['received', 'Ana'],
      ['sent', 'Me'],
      ['sent', '']
    ]);
  });

  it('leaves the conversation as a paragraph on Enter in an empty sent message', () => {
    const e = makeEditor(convo('sent', ''));
    caretInFirst(e);
    press(e, 'Enter');
    const out = json(e).content;
    expect(blocks(e)).toEqual(['conversation', 'paragraph']);
    expect(out[0].content).toHaveLength(1);
  });

  it('makes a received message in a conversation and lifts out again', () => {
    const e = makeEditor(doc(para('Text')));
    e.commands.toggleConversation();
    expect(json(e).content[0]).toMatchObject({
      type: 'conversation',
      content: [{ type: 'conversationMessage', attrs: { msgType: 'received', speakerName: '' } }]
    });
    e.commands.setConversationMessageType('sent');
    expect(json(e).content[0].content[0].attrs.msgType).toBe('sent');
    e.commands.toggleConversation();
    // A message outside a conversation is kept as a plain paragraph.
    expect(json(e).content[0]).toMatchObject({ type: 'paragraph', content: [{ text: 'Text' }] });
  });
});

describe('the conversation message view', () => {
  it('shows the side and the name, sets them, and restores the name on Escape', () => {
    const e = makeEditor(doc({ type: 'conversation', content: [
      { type: 'conversationMessage', attrs: { msgType: 'received', speakerName: 'Ana' }, content: [{ type: 'text', text: 'Hi' }] }] }));
    const wrap = e.view.dom.querySelector('.se-conv-msg-wrap') as HTMLElement;
    expect(wrap.classList.contains('se-conv-msg-wrap--received')).toBe(true);
    const buttons = [...wrap.querySelectorAll('button')];
    expect(buttons.map((b) => [b.textContent, b.classList.contains('active')])).toEqual([['Received', true], ['Sent', false]]);
    buttons[1].click();
    expect((e.getJSON() as any).content[0].content[0].attrs.msgType).toBe('sent');
    expect(wrap.classList.contains('se-conv-msg-wrap--sent')).toBe(true);
    expect(wrap.querySelector('p')!.getAttribute('data-msg-type')).toBe('sent');

    const name = wrap.querySelector('input.se-conv-name-cap') as HTMLInputElement;
    expect(name.value).toBe('Ana');
    name.focus();
    name.value = '  Bea ';
    name.dispatchEvent(new Event('input'));
    expect((e.getJSON() as any).content[0].content[0].attrs.speakerName).toBe('Bea');
    name.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(name.value).toBe('Ana');
    expect((e.getJSON() as any).content[0].content[0].attrs.speakerName).toBe('Ana');
  });
});

describe('the figure view and the picture menu', () => {
  const NAME = '0123abcd-0000-4000-8000-0123456789ab.png';
  // The spelling menu's own right-click handler asks for the position under
  // the pointer, which jsdom cannot lay out.
  if (!('elementFromPoint' in document)) (document as any).elementFromPoint = () => null;
  afterEach(() => setTransport(null));

  it('marks an empty caption, shows a caption, raises the caption click and keeps the native ratio', () => {
    const e = makeEditor(
      doc(
        { type: 'image', attrs: { src: NAME, sizeVariant: 'M', nativeWidth: 400, nativeHeight: 200 } },
        { type: 'image', attrs: { src: NAME, caption: 'Old <b>plain</b>' } }
      )
    );
    const [a, b] = [...e.view.dom.querySelectorAll('figure')] as HTMLElement[];
    expect([...a.classList].filter((c) => !c.startsWith('ProseMirror'))).toEqual(['book-figure', 'size-m']);
    expect([a.dataset.nw, a.dataset.nh]).toEqual(['400', '200']);
    expect(a.querySelector('img')!.style.aspectRatio).toBe('400 / 200');
    expect(b.querySelector('img')!.style.aspectRatio).toBe('3 / 2');
    const cap = a.querySelector('figcaption')!;
    expect([cap.className, cap.title]).toEqual(['book-figcaption-editable is-empty', 'Click to edit caption']);
    expect(b.querySelector('figcaption')!.innerHTML).toBe('Old &lt;b&gt;plain&lt;/b&gt;');
    const seen: any[] = [];
    e.view.dom.addEventListener('se:caption-clicked', (ev) => seen.push((ev as CustomEvent).detail));
    (b.querySelector('figcaption') as HTMLElement).click();
    expect(seen).toEqual([{ pos: 1, captionContent: '', caption: 'Old <b>plain</b>' }]);
  });

  it('opens the picture menu on a project image only, and opens or reveals the file', async () => {
    const fake = new FakeTransport('main');
    setTransport(fake);
    const e = makeEditor(doc({ type: 'image', attrs: { src: NAME } }, { type: 'image', attrs: { src: 'https://example.com/x.png' } }));
    const [own, web] = [...e.view.dom.querySelectorAll('figure')];
    web.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
    expect(document.querySelector('.img-ctx-menu')).toBeNull();
    own.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
    const menu = document.querySelector('.img-ctx-menu')!;
    expect(menu.getAttribute('role')).toBe('menu');
    const items = [...menu.querySelectorAll('button')];
    expect(items.map((i) => i.textContent)).toEqual(['Open Image', 'Show in Explorer']);
    items[1].click();
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.calls.filter((c) => c.cmd === 'open_project_image').map((c) => c.args)).toEqual([{ name: NAME, reveal: true }]);
    expect(document.querySelector('.img-ctx-menu')).toBeNull();
    own.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(document.querySelector('.img-ctx-menu')).toBeNull();
  });
});
