import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Fragment, Slice } from '@tiptap/pm/model';
import {
  COPY_RECORD_KEY,
  FAILED_LOCAL_IMAGE,
  FAILED_WEB_IMAGE,
  PasteAndDrop,
  classifyIncoming,
  conversationSlice,
  decodeDataUrl,
  htmlText,
  rememberCopy,
  tidyHtml,
  tidyText,
  uploadBlobImages,
  type PasteHost
} from '../../src/lib/editor/paste';
import { manuscriptSchema } from '../../src/lib/editor/extensions';
import { makeEditor } from './editor-helpers';

// Editors in jsdom are slow on a busy machine.
vi.setConfig({ testTimeout: 20000 });

(globalThis as any).ClipboardEvent ??= class extends Event {
  clipboardData = null;
};

function stubHost(over: Partial<PasteHost> = {}): PasteHost & { toasts: string[]; pasted: [number, number][] } {
  const toasts: string[] = [];
  const pasted: [number, number][] = [];
  return {
    toasts,
    pasted,
    insertImage: vi.fn(),
    addPastedWords: (w, c) => void pasted.push([w, c]),
    armImageCheck: vi.fn(),
    uploadImageBytes: vi.fn(async () => 'ab'.repeat(32) + '.png'),
    fetchAndUploadImage: vi.fn(async () => '0f8fad5b-d9cb-469f-a165-70867728950e.jpg'),
    countWords: vi.fn(async (t: string) => ({ words: t.split(/\s+/).filter(Boolean).length, chars: t.length })),
    pasteClipboardImage: vi.fn(async () => null),
    pasteClipboardText: vi.fn(async () => null),
    showToast: (m) => void toasts.push(m),
    ...over
  };
}

beforeEach(() => localStorage.clear());
afterEach(() => localStorage.clear());

describe('tidying', () => {
  it.each([
    ['two  spaces', 'two spaces'],
    ['tab\there', 'tab here'],
    ['nbsp\u00a0\u00a0run', 'nbsp run'],
    ['one space', 'one space']
  ])('%j → %j', (input, out) => expect(tidyText(input)).toBe(out));

  it('tidies only text between tags of HTML', () => {
    expect(tidyHtml('<p  class="a  b">x&nbsp;&nbsp;y  z</p>')).toBe('<p  class="a  b">x y z</p>');
    expect(htmlText('<p>a&nbsp;<b>b</b></p>')).toBe('a  b');
  });
});

describe('where text came from', () => {
  it.each([
    [null, 'some text', '', 'outside'],
    [JSON.stringify({ text: 'sometext', pasted: false }), 'some  text', '', 'typed'],
    [JSON.stringify({ text: 'sometext', pasted: true }), 'some text', '', 'pasted'],
    [JSON.stringify({ text: 'other', pasted: true }), 'some text', '', 'outside'],
    ['sometext', 'some text', '', 'typed'],
    [JSON.stringify({ text: '', pasted: false }), 'x', '', 'outside']
  ])('record %s and text %j: %s', (record, text, html, origin) => {
    if (record !== null) localStorage.setItem(COPY_RECORD_KEY, record);
    expect(classifyIncoming(text, html)).toBe(origin);
  });

  it('copying remembers the text without white space and whether it was all pasted', () => {
    const editor = makeEditor('<p><span data-pasted>from web</span> mine</p>');
    editor.commands.setTextSelection({ from: 1, to: 9 });
    rememberCopy(editor.view);
    expect(JSON.parse(localStorage.getItem(COPY_RECORD_KEY)!)).toEqual({ text: 'fromweb', pasted: true });
    editor.commands.setTextSelection({ from: 1, to: 14 });
    rememberCopy(editor.view);
    expect(JSON.parse(localStorage.getItem(COPY_RECORD_KEY)!).pasted).toBe(false);
    editor.destroy();
  });
});

function clipboardEvent(data: Record<string, string>, files: File[] = []): ClipboardEvent {
  const ev = new Event('paste', { cancelable: true }) as ClipboardEvent;
  Object.defineProperty(ev, 'clipboardData', {
    value: {
      getData: (t: string) => data[t] ?? '',
      items: files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f })),
      files,
      types: [...Object.keys(data), ...(files.length ? ['Files'] : [])]
    },
    configurable: true
  });
  return ev;
}

/** A clipboard as the browser hands it over, counting each question put to it. */
function countingClipboard(data: Record<string, string>, files: File[] = []) {
  const asked: Record<string, number> = {};
  const ask = (what: string) => void (asked[what] = (asked[what] ?? 0) + 1);
  const clipboard = {
    getData: (t: string) => (ask(t.toLowerCase()), data[t.toLowerCase() === 'text' ? 'text/plain' : t.toLowerCase()] ?? ''),
    get items() {
      ask('items');
      return files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f }));
    },
    get files() {
      ask('files');
      return files;
    },
    get types() {
      ask('types');
      return [...Object.keys(data), ...(files.length ? ['Files'] : [])];
    }
  };
  return { asked, clipboard };
}

/** A paste event as the browser sends it; the framework's own handler takes it. */
function paste(editor: ReturnType<typeof makeEditor>, data: Record<string, string>, files: File[] = []) {
  const ev = clipboardEvent(data, files);
  editor.view.dom.dispatchEvent(ev);
  return ev.defaultPrevented;
}

function pastedRuns(editor: ReturnType<typeof makeEditor>): string[] {
  const out: string[] = [];
  editor.state.doc.descendants((n) => {
    if (n.isText && n.marks.some((m) => m.type.name === 'pasted')) out.push(n.text!);
  });
  return out;
}

describe('paste', () => {
  const setup = (content = '<p>Start</p>') => {
    const host = stubHost();
    const editor = makeEditor(content, { extra: [PasteAndDrop.configure({ host })] });
    editor.commands.setTextSelection(editor.state.doc.content.size - 1);
    return { host, editor };
  };

  it('outside text: one space, curly quotes, the pasted mark, and counted words', async () => {
    const { host, editor } = setup();
    paste(editor, { 'text/plain': ' he said  "yes" there' });
    expect(editor.getText()).toBe('Start he said \u201cyes\u201d there');
    expect(pastedRuns(editor)).toEqual([' he said \u201cyes\u201d there']);
    await vi.waitFor(() => expect(host.pasted).toEqual([[4, 20]]));
    editor.destroy();
  });

  it('inside a verse block spaces and quotes are kept', () => {
    const { editor } = setup('<div class="se-verse"><p>Start</p></div>');
    paste(editor, { 'text/plain': 'a  "b"' });
    expect(editor.getText()).toContain('a  "b"');
    expect(pastedRuns(editor)).toEqual(['a  "b"']);
    editor.destroy();
  });

  it('text copied in the book adds no mark and counts nothing; pasted text keeps its mark', async () => {
    const { host, editor } = setup();
    localStorage.setItem(COPY_RECORD_KEY, JSON.stringify({ text: 'Mywords.', pasted: false }));
    paste(editor, { 'text/plain': 'My words.' });
    expect(pastedRuns(editor)).toEqual([]);
    localStorage.setItem(COPY_RECORD_KEY, JSON.stringify({ text: 'Webwords.', pasted: true }));
    paste(editor, { 'text/plain': 'Web words.' });
    expect(pastedRuns(editor)).toEqual(['Web words.']);
    await new Promise((r) => setTimeout(r, 10));
    expect(host.pasted).toEqual([]);
    editor.destroy();
  });

  it('a clipboard image is saved into the project with the alt "pasted image"', async () => {
    const host = stubHost({ pasteClipboardImage: vi.fn(async () => 'ab'.repeat(32) + '.png') });
    const editor = makeEditor('<p>x</p>', { extra: [PasteAndDrop.configure({ host })] });
    const shot = new File([new Uint8Array([1, 2])], 'image.png', { type: 'image/png' });
    expect(paste(editor, {}, [shot])).toBe(true);
    await vi.waitFor(() => expect(host.insertImage).toHaveBeenCalledWith('ab'.repeat(32) + '.png', 'pasted image'));
    editor.destroy();
  });

  it('a web picture without text goes through fetch_and_upload_image', async () => {
    const host = stubHost();
    const editor = makeEditor('<p>x</p>', { extra: [PasteAndDrop.configure({ host })] });
    expect(paste(editor, { 'text/html': '<img src="https://e.org/a.jpg?x=1&amp;y=2">' })).toBe(true);
    await vi.waitFor(() =>
      expect(host.insertImage).toHaveBeenCalledWith('0f8fad5b-d9cb-469f-a165-70867728950e.jpg', 'pasted image')
    );
    expect(host.fetchAndUploadImage).toHaveBeenCalledWith('https://e.org/a.jpg?x=1&y=2');
    editor.destroy();
  });

  it.each([
    ['a long text from a word processor', { 'text/html': '<p>One <b>two</b></p><p>Three</p>', 'text/plain': 'One two\n\nThree' }, 'One twoThree'],
    ['plain text only', { 'text/plain': 'Only text' }, 'StartOnly text'],
    ['text copied in the book', { 'text/html': '<p data-pm-slice="1 1 []">Mine</p>', 'text/plain': 'Mine' }, 'StartMine']
  ])('%s: each form of the clipboard is asked for once, however many read the paste', (_what, data, text) => {
    const { editor } = setup();
    const { asked, clipboard } = countingClipboard(data);
    const ev = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(ev, 'clipboardData', { value: clipboard, configurable: true });
    editor.view.dom.dispatchEvent(ev);
    expect(editor.getText().replace(/\n/g, '')).toContain(text);
    for (const [form, n] of Object.entries(asked)) expect([form, n]).toEqual([form, 1]);
    // a form the clipboard does not list is never asked for, nor items without files
    expect(Object.keys(asked).sort()).toEqual(['types', ...Object.keys(data)].sort());
    editor.destroy();
  });

  it('a clipboard with a picture file has its items asked for once', async () => {
    const host = stubHost({ pasteClipboardImage: vi.fn(async () => 'ab'.repeat(32) + '.png') });
    const editor = makeEditor('<p>x</p>', { extra: [PasteAndDrop.configure({ host })] });
    const shot = new File([new Uint8Array([1, 2])], 'image.png', { type: 'image/png' });
    const { asked, clipboard } = countingClipboard({}, [shot]);
    const ev = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(ev, 'clipboardData', { value: clipboard, configurable: true });
    editor.view.dom.dispatchEvent(ev);
    await vi.waitFor(() => expect(host.insertImage).toHaveBeenCalledWith('ab'.repeat(32) + '.png', 'pasted image'));
    expect(asked.items).toBe(1);
    expect(asked.types).toBe(1);
    expect(asked['text/html'] ?? 0).toBe(0);
    editor.destroy();
  });

  it('two messages pasted outside a conversation arrive as a whole conversation', () => {
    const schema = manuscriptSchema();
    const msg = (t: string) => schema.nodes.conversationMessage.create(null, schema.text(t));
    const conv = schema.nodes.conversation.create(null, [msg('a'), msg('b')]);
    const open = new Slice(Fragment.from(conv), 2, 2);
    const closed = conversationSlice(open, false);
    expect([closed.openStart, closed.openEnd]).toEqual([0, 0]);
    const inside = conversationSlice(new Slice(Fragment.from(conv), 1, 1), true);
    expect(inside.content.firstChild!.type.name).toBe('conversationMessage');
    expect([inside.openStart, inside.openEnd]).toEqual([0, 0]);
  });
});

describe('pictures pointing elsewhere', () => {
  const PNG_DATA = 'data:image/png;base64,iVBORw0KGgo=';

  it('decodes data addresses in the page', () => {
    expect(decodeDataUrl(PNG_DATA)).toEqual({ bytes: [137, 80, 78, 71, 13, 10, 26, 10], mime: 'image/png' });
    expect(decodeDataUrl('data:image/svg+xml,%3Csvg%3E')!.bytes).toEqual([60, 115, 118, 103, 62]);
    expect(decodeDataUrl('data:image/png;base64,@@@')).toBeNull();
  });

  it('uploads data and web addresses and points every image with that source at the file', async () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const host = stubHost();
    const editor = makeEditor(
      `<img src="${PNG_DATA}"><img src="${PNG_DATA}"><img src="https://e.org/p.jpg"><p>x</p>`
    );
    await uploadBlobImages(editor.view, host);
    const srcs = editor.getJSON().content!.filter((n) => n.type === 'image').map((n) => n.attrs!.src);
    expect(srcs).toEqual(['ab'.repeat(32) + '.png', 'ab'.repeat(32) + '.png', '0f8fad5b-d9cb-469f-a165-70867728950e.jpg']);
    expect(host.uploadImageBytes).toHaveBeenCalledTimes(1);
    expect(host.uploadImageBytes).toHaveBeenCalledWith([137, 80, 78, 71, 13, 10, 26, 10], 'png');
    // (the spell checker's dictionaries are the page's only fetches)
    expect(fetchSpy.mock.calls.filter(([url]) => !String(url).startsWith('/dictionaries/'))).toEqual([]);
    editor.destroy();
  });

  it('tells a failed web upload and a failed local upload apart', async () => {
    const host = stubHost({
      fetchAndUploadImage: vi.fn(async () => Promise.reject('offline')),
      uploadImageBytes: vi.fn(async () => Promise.reject('disk full'))
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const editor = makeEditor(`<img src="https://e.org/p.jpg"><img src="${PNG_DATA}"><p>x</p>`);
    await uploadBlobImages(editor.view, host);
    expect(host.toasts.sort()).toEqual([FAILED_LOCAL_IMAGE, FAILED_WEB_IMAGE].sort());
    expect(editor.getJSON().content![0].attrs!.src).toBe('https://e.org/p.jpg');
    editor.destroy();
  });
});

describe('the pasted mark during composition', () => {
  it('lets composed text take the mark, then takes it off 60 ms after the composition ends', async () => {
    vi.useFakeTimers();
    try {
      const editor = makeEditor(
        { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'theirs', marks: [{ type: 'pasted' }] }] }] },
        { extra: [PasteAndDrop.configure({ host: null })] }
      );
      const view = editor.view;
      editor.commands.setTextSelection(7);
      view.dom.dispatchEvent(new CompositionEvent('compositionstart'));
      expect(view.state.doc.resolve(7).marks().some((m) => m.type.name === 'pasted')).toBe(true);
      view.dispatch(view.state.tr.insertText('ä'));
      view.dom.dispatchEvent(new CompositionEvent('compositionend'));
      vi.advanceTimersByTime(59);
      const pastedText = () => {
        let t = '';
        view.state.doc.descendants((n) => {
          if (n.isText && n.marks.some((m) => m.type.name === 'pasted')) t += n.text;
        });
        return t;
      };
      expect(pastedText()).toBe('theirsä');
      vi.advanceTimersByTime(1);
      expect(pastedText()).toBe('theirs');
      expect(view.state.doc.resolve(7).marks().some((m) => m.type.name === 'pasted')).toBe(false);
      editor.destroy();
    } finally {
      vi.useRealTimers();
    }
  });
});
