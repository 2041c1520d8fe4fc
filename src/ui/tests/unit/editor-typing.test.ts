import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TextSelection } from '@tiptap/pm/state';
import { isElision, smartQuoteText, startsSentence, ELISIONS, ABBREVIATIONS } from '../../src/lib/editor/typography';
import { directionOfText } from '../../src/lib/editor/typing';
import { resetSettings, settings } from '../../src/lib/stores/settings.svelte';
import { caretAtEnd, firstBlockText, makeEditor, type } from './editor-helpers';

// Editors in jsdom are slow on a busy machine.
vi.setConfig({ testTimeout: 20000 });

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../../..');

afterEach(() => resetSettings());

describe('quote helpers', () => {
  const table = JSON.parse(readFileSync(join(repo, 'tests/tiptap/data/smart_quote_cases.json'), 'utf8')) as {
    cases: { text: string; before: string | null; expected: string }[];
  };

  it('agree with the backend on the shared table of cases', () => {
    for (const c of table.cases) expect(smartQuoteText(c.text, c.before), c.text).toBe(c.expected);
  });

  it('read the elision list the backend reads, and hold the abbreviations', () => {
    expect(ELISIONS.size).toBe(43);
    expect(ABBREVIATIONS.size).toBe(55);
  });

  it.each([
    ['tis', true],
    ['TIS', true],
    ['90', true],
    ['90s', true],
    ['1990', false],
    ["twasn't", true],
    ['twasn\u2019t', true],
    ["em's", true],
    ["em'x", false],
    ['is', false],
    ["tis'", false]
  ])('isElision(%j) is %s', (word, yes) => {
    expect(isElision(word)).toBe(yes);
  });

  it.each([
    ['', true],
    ['  "(\u201c', true],
    ['It ended. ', true],
    ['Really?! ', true],
    ['Why? \u201c', true],
    ['He left.\u201d ', true],
    // a speech tag after a question or an exclamation in quotation marks keeps its case
    ['\u201cWho made these?\u201d ', false],
    ['\u201cStop!\u201d ', false],
    ["'Why?' ", false],
    ['\u00abQui?\u00bb ', false],
    // a new quotation after one is no speech tag
    ['\u201cWho?\u201d \u201c', true],
    ["'Why?' '", true],
    ['\u00abQui?\u00bb \u00ab', true],
    ['\u201cStop!\u201d (', false],
    ['\u201cWho?!\u201d\u2019 ', false],
    ['(Really?) ', true],
    ['See e.g. ', false],
    ['Ask Mr. ', false],
    ['At 5. ', false],
    ['Plan A. ', false],
    ['Wait... ', false],
    ['Wait\u2026 ', false],
    ['no stop ', false],
    ['ended.', false]
  ])('a letter after %j starts a sentence: %s', (before, yes) => {
    expect(startsSentence(before)).toBe(yes);
  });
});

describe('typing rules', () => {
  const typed = (text: string, content = '<p></p>') => {
    const editor = makeEditor(content);
    caretAtEnd(editor);
    type(editor, text);
    const out = firstBlockText(editor);
    const json = editor.getJSON();
    editor.destroy();
    return { out, json };
  };

  it.each([
    ["'tis ", '\u2019Tis '],
    ["and 'tis ", 'And \u2019tis '],
    ["'tis'", '\u2018Tis\u2019'],
    ["rock 'n' roll", 'Rock \u2019n\u2019 roll'],
    ["'90s,", '\u201990s,'],
    ["so 'twasn't ", 'So \u2019twasn\u2019t '],
    ['say "word" now', 'Say \u201cword\u201d now'],
    ['a--b', 'A\u2014b'],
    ['e.g. word', 'E.g. word'],
    ['At 5. then', 'At 5. then'],
    ['one. two', 'One. Two'],
    ['so... yes', 'So... yes'],
    ['what?! no', 'What?! No'],
    ['"who?" he asked', '\u201cWho?\u201d he asked'],
    ['"who?" "me', '\u201cWho?\u201d \u201cMe']
  ])('%j comes out as %j', (text, expected) => {
    expect(typed(text).out).toBe(expected);
  });

  it('three hyphens at the start of an empty block give a scene break', () => {
    const { json } = typed('---');
    expect(json.content!.map((n) => n.type)).toContain('horizontalRule');
  });

  it('does not capitalise a letter typed inside a word', () => {
    const editor = makeEditor('<p>Done. xample</p>');
    editor.view.dispatch(editor.state.tr.setSelection(TextSelection.create(editor.state.doc, 7)));
    type(editor, 'e');
    expect(firstBlockText(editor)).toBe('Done. example');
    editor.destroy();
  });

  it('reads the capitalisation setting at each keystroke', () => {
    const editor = makeEditor('<p></p>');
    caretAtEnd(editor);
    type(editor, 'a');
    settings.auto_capitalise = false;
    type(editor, '. b');
    expect(firstBlockText(editor)).toBe('A. b');
    editor.destroy();
  });

  it('Backspace right after a rule puts back what was typed', () => {
    const editor = makeEditor('<p>x</p>');
    caretAtEnd(editor);
    type(editor, '--');
    expect(firstBlockText(editor)).toBe('x\u2014');
    editor.commands.keyboardShortcut('Backspace');
    expect(firstBlockText(editor)).toBe('x--');
    editor.destroy();
  });

  it('Enter and caret moves close an open clipped word', () => {
    const enter = makeEditor('<p></p>');
    caretAtEnd(enter);
    type(enter, "and 'tis");
    expect(firstBlockText(enter)).toBe('And \u2018tis');
    enter.commands.keyboardShortcut('Enter');
    expect(firstBlockText(enter)).toBe('And \u2019tis');
    enter.destroy();

    const moved = makeEditor('<p></p>');
    caretAtEnd(moved);
    type(moved, "'em");
    moved.view.dispatch(moved.state.tr.setSelection(TextSelection.create(moved.state.doc, 1)));
    expect(firstBlockText(moved)).toBe('\u2019Em');
    moved.destroy();
  });

  // The rules read at most RULES_READ characters before the caret, and the
  // whole text before it where a rule could reach further: in a long block
  // each comes out as in a short one.
  it.each<[string, string, string, number, string]>([
    ['a sentence ends far into a block', `${'word '.repeat(60)}end. `, 'x', 0, 'X'],
    ['an abbreviation far into a block', `${'word '.repeat(60)}Mr. `, 'x', 0, 'x'],
    ['an em dash far into a block', `${'word '.repeat(60)}a-`, '-', 1, '\u2014'],
    ['a clipped word closed far into a block', `${'word '.repeat(60)}and \u2018tis`, ' ', 4, '\u2019tis '],
    ['a numeral and letters of one long word before the stop', `a${'1'.repeat(300)}. `, 'x', 0, 'X'],
    ['a numeral alone as long a word before the stop', `${'1'.repeat(300)}. `, 'x', 0, 'x'],
    ['only white space and opening quotes before the caret', `${' ('.repeat(150)}`, 'x', 0, 'X'],
    ['a long run of white space after a sentence', `end.${' '.repeat(300)}`, 'x', 0, 'X'],
    ['a long run of white space after an abbreviation', `Mr.${' '.repeat(300)}`, 'x', 0, 'x']
  ])('%s', (_what, start, key, replaced, tail) => {
    const editor = makeEditor({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: start }] }] });
    caretAtEnd(editor);
    type(editor, key);
    expect(firstBlockText(editor)).toBe(start.slice(0, start.length - replaced) + tail);
    editor.destroy();
  });

  it('Enter closes a clipped word at the end of a long block', () => {
    const editor = makeEditor({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: `${'word '.repeat(60)}and \u2018tis` }] }] });
    caretAtEnd(editor);
    editor.commands.keyboardShortcut('Enter');
    expect(firstBlockText(editor).slice(-8)).toBe('and \u2019tis');
    editor.destroy();
  });

  it('whole text input gets dashes and curly quotes and never the pasted mark', () => {
    const editor = makeEditor('<p><span data-pasted>from the web</span></p>');
    caretAtEnd(editor);
    const view = editor.view;
    const { from, to } = view.state.selection;
    view.someProp('handleTextInput', (f) => f(view, from, to, ' said "so" --', () => view.state.tr));
    expect(firstBlockText(editor)).toBe('from the web said \u201cso\u201d \u2014');
    const last = editor.getJSON().content![0].content!.at(-1)!;
    expect(last.marks ?? []).toEqual([]);
    editor.destroy();
  });
});

describe('block direction', () => {
  it.each([
    ['\u05e9\u05dc\u05d5\u05dd', 'rtl'],
    ['12 \u0645\u0631\u062d\u0628\u0627', 'rtl'],
    ['Hello', 'ltr'],
    ['123 !', null]
  ])('%j reads as %s', (text, dir) => {
    expect(directionOfText(text)).toBe(dir);
  });

  it('decorates wrapper blocks from their first letter and sets text blocks on request', () => {
    const editor = makeEditor('<blockquote><p>\u05e9\u05dc\u05d5\u05dd</p></blockquote><p>x</p>');
    expect(editor.view.dom.querySelector('blockquote')?.getAttribute('dir')).toBe('rtl');
    expect(editor.view.dom.querySelector('p')?.getAttribute('dir')).toBe('auto');
    editor.commands.setTextSelection(2);
    expect(editor.commands.setBlockDirection('ltr')).toBe(true);
    expect((editor.getJSON().content![0].content![0] as { attrs?: Record<string, unknown> }).attrs?.dir).toBe('ltr');
    expect(editor.commands.setBlockDirection('ltr')).toBe(false);
    editor.destroy();
  });
});
