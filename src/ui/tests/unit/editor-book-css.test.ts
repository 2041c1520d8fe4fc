import { describe, expect, it } from 'vitest';
import {
  buildEditorBookCss,
  dropCapMetrics,
  openingColour,
  orderedListStyle,
  sceneBreakLook,
  withAlpha
} from '../../src/lib/editor/bookCss';
import { editorDirection, headingFontStack } from '../../src/lib/editor/fonts';
import { BUILT_IN_THEMES } from '../../src/lib/stores/settings.svelte';
import { contrastRatio, parseColour } from '../../src/lib/themes/contrast';
import { BookOpening, bookOpeningKey, openingDecorations, openingLook } from '../../src/lib/editor/bookOpening';
import { manuscriptSchema } from '../../src/lib/editor/extensions';
import { makeEditor } from './editor-helpers';

const BODY = "Georgia, 'Times New Roman', Arial, serif";

describe('derived values of the book style sheet', () => {
  it.each([
    [2, 2.4, 0.85],
    [3, 3.6, 0.72],
    [10, 12, 0.4],
    [1, 2.4, 0.85]
  ])('a drop cap of %i lines is %s em with line height %s', (lines, size, lh) => {
    expect(dropCapMetrics(lines)).toMatchObject({ fontSizeEm: size, lineHeight: lh });
  });

  it.each([
    ['auto', 'fa-IR', 'persian'],
    ['auto', 'ur', 'persian'],
    ['auto', 'ar_EG', 'arabic-indic'],
    ['auto', 'en', 'decimal'],
    ['arabic', 'en', 'arabic-indic'],
    ['western', 'fa', 'decimal']
  ])('digits %s in %s number lists as %s', (digits, lang, style) => {
    expect(orderedListStyle(digits, lang)).toBe(style);
  });

  it.each([
    [{ style: 'asterism' }, '\u2042'],
    [{ style: 'whitespace' }, ''],
    [{ style: 'custom' }, '* * *'],
    [{ style: 'custom', custom_glyph: '~' }, '~'],
    [{ style: 'odd', break_glyph: '%' }, '%'],
    [{ style: 'odd' }, '\u2767']
  ])('scene break %j shows %j', (sb, glyph) => {
    expect(sceneBreakLook(sb, null)).toEqual({ glyph, picture: null });
  });

  it('a custom scene-break picture replaces the glyph', () => {
    const look = sceneBreakLook({ style: 'custom', custom_path: 'x.png', custom_glyph: '~' }, '/p/images');
    expect(look.glyph).toBe('');
    expect(look.picture).toContain(encodeURIComponent('/p/images/x.png'));
  });

  it('colours with transparency', () => {
    expect(withAlpha('#7a3d00', 0.06)).toBe('rgba(122, 61, 0, 0.06)');
    expect(withAlpha('abc', 1)).toBe('rgba(120, 60, 0, 1.00)');
  });

  it('the writing direction and heading stack', () => {
    expect(editorDirection(' he-IL ')).toBe('rtl');
    expect(editorDirection('hex')).toBe('auto');
    expect(headingFontStack('cinzel', BODY)).toBe("'Cinzel', serif");
    expect(headingFontStack('nope', BODY)).toBe(BODY);
  });
});

describe('buildEditorBookCss', () => {
  it('scopes editor rules but not images, helpers or previews', () => {
    const css = buildEditorBookCss({}, BODY, BODY, '.manuscript-editor');
    expect(css.split('\n')[0]).toMatch(/^\/\*.*\*\/$/);
    expect(css).toContain('.manuscript-editor p { margin: 0; text-indent: 0; margin-top: 0em; }');
    expect(css).toContain('\nfigure.book-figure { ');
    expect(css).toContain('\n.sr-only {');
    expect(css).toContain('\n.toc-title {');
  });

  it('blank lines keep their height as the editor draws them, found without asking for :empty', () => {
    const css = buildEditorBookCss({}, BODY, BODY, '.manuscript-editor');
    // WebKit restyles a paragraph at every typed character while a rule asks whether it is empty.
    expect(css).not.toContain(':empty');
    const rule = (prefix: string) => {
      const line = css.split('\n').find((l) => l.includes('min-height') && l.startsWith(prefix));
      return line ? line.slice(0, line.indexOf('{')).trim() : 'none';
    };
    const editor = makeEditor('<p>Words.</p><p></p><div class="se-verse"><p>A line</p><p></p></div>');
    editor.view.dom.classList.add('manuscript-editor');
    const [written, blank] = editor.view.dom.querySelectorAll(':scope > p');
    const verseLines = editor.view.dom.querySelectorAll('div.se-verse p');
    expect(verseLines.length).toBe(2);
    expect(blank.matches(rule('.manuscript-editor p:'))).toBe(true);
    expect(written.matches(rule('.manuscript-editor p:'))).toBe(false);
    expect(verseLines[1].matches(rule('.manuscript-editor div.se-verse p'))).toBe(true);
    expect(verseLines[0].matches(rule('.manuscript-editor div.se-verse p'))).toBe(false);
    editor.destroy();
  });

  it('block paragraphs are at least 0.6 em apart; indented ones indent all but the first', () => {
    const block = buildEditorBookCss({ body_text: { para_style: 'block', spacing_em: 0.2 } }, BODY, BODY, '.m');
    expect(block).toContain('.m p { margin: 0; text-indent: 0; margin-top: 0.6em; }');
    const indented = buildEditorBookCss({ body_text: { para_style: 'indented', indent_em: 1.5 } }, BODY, BODY, '.m');
    expect(indented).toContain('.m p:where(:not(:first-child)) { text-indent: 1.5em; }');
  });

  it('conversation bubbles leave the far side free and round their corners', () => {
    const css = buildEditorBookCss({ conversation: { width_pct: 70, bubble_radius_pt: 9 } }, BODY, BODY, '.m');
    expect(css).toMatch(/\.m p\.se-conv-received \{ margin-inline-end: 30%;.*border-radius: 12px;/);
    expect(css).toMatch(/\.m p\.se-conv-sent \{ margin-inline-start: 30%;/);
  });

  it('element styles come from the book style over the defaults', () => {
    const css = buildEditorBookCss(
      { advanced_elements: { blockquote: { italic: false, border_style: 'dashed', border_width: 2.25, border_color: '#112233' } } },
      BODY,
      BODY,
      '.m'
    );
    const rule = css.split('\n').find((l) => l.startsWith('.m blockquote {'))!;
    expect(rule).toContain('border: 2.3pt dashed #112233');
    expect(rule).not.toContain('font-style: italic');
    // defaults for the others: the written note is tinted with the accent
    expect(css).toMatch(/\.m div\.se-written-note \{[^}]*background: rgba\(122, 61, 0, 0\.06\)/);
  });
});

describe('font faces of the block styles', () => {
  it('adds one rule per chosen font, none for the generic families', async () => {
    const { blockFontFaces } = await import('../../src/lib/editor/fonts');
    const fonts = [
      { id: 'lora', display: 'Lora', asset_url: 'asset://localhost/lora.ttf' },
      { id: 'cinzel', display: 'Cinzel', asset_url: 'asset://localhost/cinzel.ttf' }
    ];
    const css = blockFontFaces(
      { subheading: { font_family: 'lora' }, blockquote: { font_family: 'Lora' }, verse: { font_family: 'body' }, written_note: { font_family: 'display' }, inset_block: { font_family: 'cinzel' } },
      fonts
    );
    expect(css.split('\n')).toEqual([
      "@font-face { font-family: 'Lora'; src: url('asset://localhost/lora.ttf') format('truetype'); font-display: swap; }",
      "@font-face { font-family: 'Cinzel'; src: url('asset://localhost/cinzel.ttf') format('truetype'); font-display: swap; }"
    ]);
  });

  it('takes style values only as colours, numbers and escaped text', () => {
    const hostile = '#123456; } .manuscript-editor, .rail { display: none !important } x {';
    const clean = buildEditorBookCss({}, BODY, BODY, '.m');
    const bad = buildEditorBookCss(
      {
        colors: { accent: hostile, text: 'red}' },
        drop_cap: { color: hostile, lines: '3; } x {' },
        body_text: { para_style: 'indented', indent_em: '1em } x {' },
        advanced_elements: { blockquote: { border_color: 'rgb(1,2,3);}', background_color: 'url(x)' } }
      },
      BODY,
      BODY,
      '.m'
    );
    expect(bad).toBe(clean);
    for (const ok of ['#abc', '#11223344', 'rebeccapurple', 'rgba(1, 2, 3, 0.5)', 'hsl(10 20% 30% / 50%)']) {
      expect(buildEditorBookCss({ drop_cap: { color: ok } }, BODY, BODY, '.m')).toContain(`color: ${ok};`);
    }
    // glyphs are text inside one string, whatever they hold
    const glyph = buildEditorBookCss({ scene_break: { break_glyph: '"}\n.rail{display:none}' } }, BODY, BODY, '.m');
    const rule = glyph.split('\n').find((l) => l.startsWith('.m hr.se-scene-break::after'))!;
    expect(rule).toContain('content: "\\22 \\7d \\a .rail\\7b display:none\\7d ";');
  });
});

describe('the colour of the opening on the editor page', () => {
  const capRule = (css: string) => css.split('\n').find((l) => l.startsWith('.m .se-drop-cap .se-drop-cap-glyph {'))!;

  it.each([
    // the Classic preset's black capital
    ['#000000ff', '#05111e', 'var(--editor-text)'],
    ['#000000ff', '#ffffff', '#000000ff'],
    ['#000', '#18140e', 'var(--editor-text)'],
    ['#7a3d00', '#fff9ed', '#7a3d00'],
    ['#7a3d00', '#14100b', 'var(--editor-text)'],
    ['#e9c349', '#14100b', '#e9c349'],
    // see-through colours are seen mixed with the page
    ['#ffffff22', '#05111e', 'var(--editor-text)'],
    ['#ffffffdd', '#05111e', '#ffffffdd'],
    ['rgb(200, 200, 200)', '#05111e', 'rgb(200, 200, 200)'],
    // a colour whose contrast cannot be read is not trusted on a known page
    ['rebeccapurple', '#05111e', 'var(--editor-text)'],
    // an unknown page keeps the book's colour
    ['#000000ff', null, '#000000ff']
  ])('a capital in %s on the page %s is drawn in %s', (book, page, want) => {
    expect(openingColour(book, page)).toBe(want);
  });

  it('reaches the capital of the style sheet, and every built-in theme keeps it at 3:1', () => {
    expect(capRule(buildEditorBookCss({ drop_cap: { color: '#000000ff' } }, BODY, BODY, '.m', null, '#05111e'))).toContain('color: var(--editor-text);');
    expect(capRule(buildEditorBookCss({ drop_cap: { color: '#000000ff' } }, BODY, BODY, '.m', null, '#ffffff'))).toContain('color: #000000ff;');
    expect(capRule(buildEditorBookCss({}, BODY, BODY, '.m'))).toContain('float: inline-start');
    for (const theme of BUILT_IN_THEMES) {
      for (const book of ['#000000ff', '#ffffff', '#7a3d00', '#808080']) {
        const drawn = openingColour(book, theme.page);
        if (drawn !== 'var(--editor-text)') expect(contrastRatio(parseColour(drawn)!, parseColour(theme.page)!), `${book} on ${theme.id}`).toBeGreaterThanOrEqual(3);
      }
    }
  });
});

describe('the opening of a chapter', () => {
  const para = (text: string) => ({ type: 'paragraph', content: text ? [{ type: 'text', text }] : [] });
  const classesOf = (content: unknown[], style: Record<string, unknown>) => {
    const doc = manuscriptSchema().nodeFromJSON({ type: 'doc', content });
    const set = openingDecorations(doc, openingLook(style));
    return set.find().map((d) => {
      if (d.spec.capital !== undefined) return `capital at ${d.from}:${d.spec.capital}`;
      const spec = (d as unknown as { type: { attrs: { class: string } } }).type.attrs.class;
      return `${spec}:${doc.textBetween(d.from, d.to)}`;
    });
  };

  it.each([
    ['a drop cap on the first paragraph with text', { first_para: 'drop_cap' }, [para(''), para('Once upon a time.'), para('Then.')], ['se-first-paragraph se-drop-cap:Once upon a time.', 'capital at 3:O']],
    ['a plain opening', { first_para: 'plain' }, [para('Once.')], ['se-first-paragraph:Once.']],
    [
      'a small-caps lead of three words beside the drop cap',
      { first_para: 'drop_cap', small_caps: { enabled: true, word_count: 3 } },
      [para('It was a dark night.')],
      ['se-first-paragraph se-drop-cap se-small-caps-lead:It was a dark night.', 'capital at 1:I', 'sc-lead:t was a']
    ],
    ['the older small_caps opening', { first_para: 'small_caps' }, [{ type: 'subheading', attrs: { level: 2 }, content: [{ type: 'text', text: 'Title' }] }, para('One two three four five')], ['se-first-paragraph se-small-caps-lead:One two three four five', 'sc-lead:One two three four']],
    ['only an empty paragraph: it keeps the mark while the first words are typed', { first_para: 'drop_cap' }, [para('')], ['se-first-paragraph se-drop-cap:']],
    ['a first letter alone', { first_para: 'drop_cap' }, [para('O')], ['se-first-paragraph se-drop-cap:O', 'capital at 1:O']],
    ['an opening quote goes with the capital', { first_para: 'drop_cap' }, [para('\u201cOnce,\u201d she said.')], ['se-first-paragraph se-drop-cap:\u201cOnce,\u201d she said.', 'capital at 1:\u201cO']],
    ['no capital without a letter', { first_para: 'drop_cap' }, [para('\u2014 ')], ['se-first-paragraph se-drop-cap:\u2014 ']]
  ])('%s', (_label, style, content, expected) => {
    expect(classesOf(content, style)).toEqual(expected);
  });

  it('the marks kept while typing are those worked out afresh, wherever the edit falls', () => {
    const look = openingLook({ first_para: 'drop_cap', small_caps: { enabled: true, word_count: 2 } });
    const content = [para(''), para('\u201cOnce upon a time.'), ...Array.from({ length: 30 }, (_, i) => para(`Later ${i}.`))];
    const editor = makeEditor({ type: 'doc', content }, { extra: [BookOpening.configure({ look: () => look })] });
    const view = editor.view;
    const shown = () => bookOpeningKey.getState(view.state)!.find().map((d) => [d.from, d.to]);
    const fresh = () => openingDecorations(view.state.doc, look).find().map((d) => [d.from, d.to]);
    const second = () => view.state.doc.child(0).nodeSize;
    const edits: [string, () => void][] = [
      // A change of marks moves no text, yet it splits the text the capital is read from.
      ['bold over the opening\'s first word, after its quote', () => view.dispatch(view.state.tr.addMark(second() + 2, second() + 6, view.state.schema.marks.bold.create()))],
      ['typing far below', () => view.dispatch(view.state.tr.insertText('x', view.state.doc.content.size - 3))],
      ['typing in the opening paragraph', () => view.dispatch(view.state.tr.insertText('Long ', second() + 1))],
      ['typing in the empty paragraph above it', () => view.dispatch(view.state.tr.insertText('Now.', 1))],
      ['emptying that paragraph again', () => view.dispatch(view.state.tr.delete(1, 5))],
      ['typing right after the opening', () => view.dispatch(view.state.tr.insertText('Then.', second() + view.state.doc.child(1).nodeSize + 1))],
      ['a paragraph added right after the opening', () => view.dispatch(view.state.tr.insert(second() + view.state.doc.child(1).nodeSize, view.state.schema.nodeFromJSON(para('New.'))))],
      ['removing the opening paragraph', () => view.dispatch(view.state.tr.delete(second(), second() + view.state.doc.child(1).nodeSize))],
      // A restored version that opens as the text does replaces the whole text in one step.
      ['the whole text replaced by an older one that opens the same', () => editor.commands.setContent({ type: 'doc', content: [...view.state.doc.toJSON().content.slice(0, 3), para('Older.')] }, { emitUpdate: false })],
      ['the whole text replaced by itself', () => editor.commands.setContent(view.state.doc.toJSON(), { emitUpdate: false })]
    ];
    for (const [what, edit] of edits) {
      edit();
      expect.soft(shown(), what).toEqual(fresh());
    }
    editor.destroy();
  });

  it('typing after the opening leaves the view the very set it drew; an edit inside it gives a new one', () => {
    const look = openingLook({ first_para: 'drop_cap', small_caps: { enabled: true, word_count: 2 } });
    const content = [para('Once upon a time.'), ...Array.from({ length: 5 }, (_, i) => para(`Later ${i}.`))];
    const editor = makeEditor({ type: 'doc', content }, { extra: [BookOpening.configure({ look: () => look })] });
    const view = editor.view;
    const set = () => bookOpeningKey.getState(view.state);
    const opening = () => view.state.doc.child(0).nodeSize;
    const cases: [string, () => void, boolean][] = [
      ['a key typed far below', () => view.dispatch(view.state.tr.insertText('x', view.state.doc.content.size - 3)), true],
      ['a paragraph added right after the opening', () => view.dispatch(view.state.tr.insert(opening(), view.state.schema.nodeFromJSON(para('New.')))), true],
      ['a word deleted further on', () => view.dispatch(view.state.tr.delete(opening() + 1, opening() + 4)), true],
      ['a key typed in the opening paragraph', () => view.dispatch(view.state.tr.insertText('x', opening() - 2)), false]
    ];
    for (const [what, edit, same] of cases) {
      const before = set();
      edit();
      if (same) expect.soft(set(), what).toBe(before);
      else expect.soft(set(), what).not.toBe(before);
      expect.soft(set()!.find().map((d) => [d.from, d.to]), what).toEqual(openingDecorations(view.state.doc, look).find().map((d) => [d.from, d.to]));
    }
    editor.destroy();
  });
});
