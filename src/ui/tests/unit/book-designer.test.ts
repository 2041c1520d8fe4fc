// The book designer's logic: the built-in designs and how one is applied,
// the setting search, the row badges/filter/folding, and the rules that tie
// controls together.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import NumberBox from '../../src/lib/views/styler/NumberBox.svelte';
import { clearProjectStyle, defaultStyleConfig, styleState, type StyleRecord } from '../../src/lib/stores/style.svelte';
import { applyCustomPreset, applyPreset, setPresetColour } from '../../src/lib/views/styler/presetActions.svelte';
import {
  activePresetName,
  deepMerge,
  normalisePreset,
  PRESET_CARDS,
  PRESET_PARTIALS,
  PRESETS,
  presetInBlackAndWhite
} from '../../src/lib/views/styler/presets';
import {
  applyParaStyle,
  applyTrim,
  backgroundPixels,
  chooseMainFont,
  chooseOrnament,
  chooseRunningHeadFont,
  clearCustomFamily,
  normaliseHexColour,
  shownOrnament,
  stepValue,
  variantNote,
  writePartPage
} from '../../src/lib/views/styler/rules';
import { applyRowRules, searchSettings, SETTING_ROWS, targetOf } from '../../src/lib/views/styler/settingIndex';
import { miniatureHeader, sceneGlyph } from '../../src/lib/views/styler/miniature';

const plain = (v: unknown) => JSON.parse(JSON.stringify(v));

beforeEach(() => {
  clearProjectStyle();
  styleState.presetColour = false;
  styleState.activeCustomPresetId = 'old';
});
afterEach(() => localStorage.clear());

describe('built-in designs', () => {
  it('holds the 26 designs in order, each a whole style with the table values', () => {
    expect(Object.keys(PRESETS)).toEqual(PRESET_CARDS.map((c) => c.name));
    expect(PRESET_CARDS).toHaveLength(26);
    expect(PRESET_CARDS.filter((c) => c.group === 'Popular')).toHaveLength(8);
    expect(PRESET_CARDS.filter((c) => c.group === 'Specialized Formats').map((c) => c.name)).toEqual(['Chroma', 'Legible', 'Dyslexic', 'Academic', 'Epic']);
    const keys = Object.keys(defaultStyleConfig()).sort();
    for (const [name, p] of Object.entries(PRESETS)) {
      expect(Object.keys(p).sort(), name).toEqual(keys);
      expect(p.first_para, name).not.toBe('small_caps');
      expect(p.scene_break.spacing_em, name).toBe(p.body_text.line_height);
      expect(p.print_specs.page_size, name).toBe('us6x9');
      expect(p.citations, name).toEqual(defaultStyleConfig().citations);
    }
    const m = PRESETS.Meridian;
    expect([m.body_font, m.header_font, m.header_font_size, m.first_para, m.small_caps.enabled]).toEqual(['sourceserif4', 'leaguespartan', 22, 'plain', true]);
    expect(m.colors).toEqual({ text: '#1a1a2e', bg: '#f8f8fc', heading: '#0d1b2a', accent: '#1a3a5c' });
    expect(m.chapter_header.typography).toMatchObject({ number_size_em: 1.2, number_tracking_em: 0.3, post_header_space_em: 1.5, ornament_source: 'none' });
    expect(m.print_specs).toMatchObject({ running_header_font: 'leaguespartan', header_italic: false, header_small_caps: true, header_separator: true, widow_orphan_control: true });
    expect(PRESETS.Artisan.drop_cap).toMatchObject({ lines: 4, color: '#4a2c0a', drop_cap_padding_top_em: 0.02 });
    expect(PRESETS.Trace.special_pages.toc).toMatchObject({ style: 'minimal', show_page_numbers: false, show_chapter_numbers: false, title_text: 'Contents' });
    expect(PRESETS.Trace.body_text).toMatchObject({ para_style: 'block', indent_em: 0, spacing_em: 1, hyphenate: false, text_align: 'left' });
    expect(PRESETS.Academic.special_blocks).toMatchObject({ blockquote_font_size_scale: 0.9, epigraph_italic: false, epigraph_align: 'left' });
    expect(PRESETS.Legible.chapter_header.typography.post_header_space_pt).toBe(36);
    expect(PRESETS.Tradition.chapter_header).toMatchObject({ above: 'chapter_label', chapter_label: 'Chapter', label_number_one_line: true });
  });

  it('normalises by a deep merge in which null and lists replace', () => {
    const merged = deepMerge({ a: { b: 1, c: 2 }, l: [1, 2], n: 5 }, { a: { c: 3 }, l: [9], n: null, u: undefined });
    expect(merged).toEqual({ a: { b: 1, c: 3 }, l: [9], n: null });
    expect(normalisePreset({ first_para: 'small_caps' })).toMatchObject({ first_para: 'plain', small_caps: { enabled: true, word_count: 4 } });
    expect(PRESET_PARTIALS.Meridian.first_para).toBe('small_caps');
  });

  it('turns a design black and white: text, page, heading, accent and drop cap', () => {
    const bw = presetInBlackAndWhite(PRESETS.Noir);
    expect(bw.colors).toEqual({ text: '#000000', bg: '#ffffff', heading: '#000000', accent: '#000000' });
    expect(bw.drop_cap.color).toBe('#000000');
    expect(PRESETS.Noir.colors.bg).toBe('#1a1a1a');
  });
});

describe('applying a design', () => {
  function ownStyle(): StyleRecord {
    const s = defaultStyleConfig();
    s.book_metadata.title = 'Harbour Lights';
    s.book_metadata.author = 'A. Keeper';
    s.page_background.image = 'bg.png';
    s.forced_edge.image = 'edge.png';
    s.scene_break.custom_path = 'break.svg';
    s.chapter_header.ornament_image = 'orn.png';
    s.chapter_header.bg_cover_text_color = '#112233';
    s.chapter_header.bg_cover_image_opacity = 40;
    s.citations.enabled = true;
    s.notes.style = 'endnote';
    return s;
  }

  it('Meridian without colour: plain opening with small caps, black on white, own details and pictures kept', () => {
    styleState.config = ownStyle();
    applyTrim(styleState.config, 'bod135x215');
    applyPreset('Meridian');
    const c = plain(styleState.config);
    expect(c.first_para).toBe('plain');
    expect(c.small_caps.enabled).toBe(true);
    expect(c.colors).toEqual({ text: '#000000', bg: '#ffffff', heading: '#000000', accent: '#000000' });
    expect(c.drop_cap.color).toBe('#000000');
    expect(c.book_metadata).toMatchObject({ title: 'Harbour Lights', author: 'A. Keeper' });
    expect([c.page_background.image, c.forced_edge.image, c.scene_break.custom_path, c.chapter_header.ornament_image]).toEqual(['bg.png', 'edge.png', 'break.svg', 'orn.png']);
    expect([c.chapter_header.bg_cover_text_color, c.chapter_header.bg_cover_image_opacity]).toEqual(['#112233', 40]);
    // Everything else the design carries comes back to its values.
    expect(c.citations.enabled).toBe(false);
    expect(c.notes.style).toBe('footnote');
    expect(c.print_specs).toMatchObject({ page_size: 'us6x9', margin_top_in: 0.875, margin_bottom_in: 1.25, margin_inner_in: 1.25, margin_outer_in: 0.75 });
    expect(styleState.activeCustomPresetId).toBeNull();
    expect(PRESETS.Meridian.page_background.image).toBe('');
  });

  it('keeps the colours with colour on, and ignores an unknown name', () => {
    styleState.presetColour = true;
    applyPreset('Crimson');
    expect(styleState.config.colors.accent).toBe('#8b1a1a');
    const before = plain(styleState.config);
    applyPreset('Nope');
    expect(plain(styleState.config)).toEqual(before);
  });

  it('a saved preset missing a section keeps the current one with the pictures', () => {
    styleState.config = ownStyle();
    const saved = plain(PRESETS.Scribe);
    delete saved.page_background;
    applyCustomPreset({ id: 'p1', config: saved });
    expect(styleState.config.page_background.image).toBe('bg.png');
    expect(styleState.config.body_font).toBe('ebgaramond');
    expect(styleState.activeCustomPresetId).toBe('p1');
  });

  it('the colour switch stores its choice and swaps only the named design colours', () => {
    applyPreset('Spectrum');
    styleState.config.body_size_pt = 13;
    setPresetColour(true, 'Spectrum');
    expect(localStorage.getItem('parvel.presets.colour')).toBe('1');
    expect(styleState.config.colors.heading).toBe('#c0391b');
    expect(styleState.config.drop_cap.color).toBe('#e67e22');
    expect(styleState.config.body_size_pt).toBe(13);
    setPresetColour(false, null);
    expect(localStorage.getItem('parvel.presets.colour')).toBe('0');
    expect(styleState.config.colors.heading).toBe('#c0391b');
  });

  it('the active card follows the fonts only', () => {
    applyPreset('Kindred');
    expect(activePresetName(styleState.config)).toBe('Kindred');
    styleState.config.colors.accent = '#ff0000';
    applyTrim(styleState.config, 'us5x8');
    expect(activePresetName(styleState.config)).toBe('Kindred');
    styleState.config.body_font = 'inter';
    styleState.config.header_font = 'worksans';
    expect(activePresetName(styleState.config)).toBe('Trace');
    // The first in table order wins when two share the fonts.
    styleState.config.header_font = 'oswald';
    expect(activePresetName(styleState.config)).toBe('Metro');
  });
});

describe('setting search', () => {
  it('"drop" finds the drop-cap rows by their synonyms; one letter finds nothing', () => {
    const labels = searchSettings('drop').map((r) => r.label);
    expect(labels).toContain('Initial');
    expect(labels.slice(0, 3)).toEqual(['Lines', 'Color', 'Initial']);
    expect(searchSettings(' d ')).toEqual([]);
  });

  it('ranks label starts, then contains, then synonyms, then the category; at most 12, once per category and label', () => {
    const r = searchSettings('size');
    expect(r.length).toBe(12);
    expect(r[0].score).toBeLessThan(1);
    expect(r.map((x) => x.score)).toEqual([...r.map((x) => x.score)].sort((a, b) => a - b));
    const keys = r.map((x) => `${x.category}|${x.label}`);
    expect(new Set(keys).size).toBe(keys.length);
    expect(searchSettings('grayscale')[0]).toMatchObject({ label: 'Print in colour', target: 'print' });
    const byPage = searchSettings('glossary');
    expect(byPage[0]).toMatchObject({ category: 'pages', page: 'glossary', pageName: 'Glossary' });
    expect(Math.floor(byPage[0].score)).toBe(3);
  });

  it('targets rows by the print and ebook lists, then by PDF/EPUB in the label', () => {
    expect(targetOf('print', 'Enable bleed')).toBe('print');
    expect(targetOf('chapter', 'Number size EPUB (em)')).toBe('ebook');
    expect(targetOf('firstpara', 'Right margin, PDF (em)')).toBe('print');
    expect(targetOf('print', 'Top')).toBeNull();
    expect(targetOf('typography', 'Body font')).toBeNull();
  });
});

describe('badges, filter and folding', () => {
  function panelOf(labels: string[], headings: Record<number, string> = {}): HTMLElement {
    const panel = document.createElement('div');
    labels.forEach((label, i) => {
      if (headings[i]) {
        const h = document.createElement('div');
        h.setAttribute('data-row-heading', '');
        h.textContent = headings[i];
        panel.appendChild(h);
      }
      const row = document.createElement('div');
      row.setAttribute('data-row', '');
      row.innerHTML = `<span class="row-label">${label}</span>`;
      panel.appendChild(row);
    });
    return panel;
  }
  const shown = (p: HTMLElement) => Array.from(p.querySelectorAll<HTMLElement>('[data-row]')).filter((r) => !r.hidden).map((r) => r.textContent?.replace(/(Print|eBook)$/, ''));

  it('a panel of 8 rows never folds; one of 9 folds its non-essential rows until expanded', () => {
    const eight = panelOf(SETTING_ROWS.scene.concat(['A', 'B']));
    expect(applyRowRules(eight, 'scene', 'all', false)).toBe(0);
    expect(shown(eight)).toHaveLength(8);
    const nine = panelOf(SETTING_ROWS.firstpara.slice(0, 9));
    expect(applyRowRules(nine, 'firstpara', 'all', false)).toBe(6);
    expect(shown(nine)).toEqual(['Initial', 'Lines', 'Bold']);
    expect(applyRowRules(nine, 'firstpara', 'all', true)).toBe(0);
    expect(shown(nine)).toHaveLength(9);
  });

  it('the eBook filter hides print rows and headings left empty; badges say the target', () => {
    const p = panelOf(['Show running header', 'Content', 'Font', 'Top', 'Bottom'], { 0: 'Running header', 3: 'Margins' });
    applyRowRules(p, 'print', 'ebook', true);
    expect(shown(p)).toEqual(['Top', 'Bottom']);
    const headings = Array.from(p.querySelectorAll<HTMLElement>('[data-row-heading]'));
    expect(headings.map((h) => h.hidden)).toEqual([true, false]);
    expect(p.querySelector('.target-badge')?.textContent).toBe('Print');
    expect(p.querySelectorAll('.target-badge')).toHaveLength(3);
    applyRowRules(p, 'print', 'all', true);
    expect(p.querySelectorAll('.target-badge')).toHaveLength(3);
    expect(headings.map((h) => h.hidden)).toEqual([false, false]);
  });
});

describe('control rules', () => {
  it('trim bod135x215 sets body size, line height and the four margins', () => {
    const s = defaultStyleConfig();
    applyTrim(s, 'bod135x215');
    expect([s.body_size_pt, s.body_text.line_height]).toEqual([11, 1.35]);
    expect([s.print_specs.margin_top_in, s.print_specs.margin_bottom_in, s.print_specs.margin_inner_in, s.print_specs.margin_outer_in]).toEqual([0.5906, 1.0236, 0.7087, 0.5906]);
    expect(s.print_specs.page_size).toBe('bod135x215');
  });

  it('block paragraphs set indent 0 and spacing 1; indented back 1.5 and 0', () => {
    const s = defaultStyleConfig();
    applyParaStyle(s, 'block');
    expect([s.body_text.indent_em, s.body_text.spacing_em]).toEqual([0, 1]);
    applyParaStyle(s, 'indented');
    expect([s.body_text.indent_em, s.body_text.spacing_em]).toEqual([1.5, 0]);
  });

  it.each([
    ['abc', '#AABBCC'],
    ['#a1B2c3', '#A1B2C3'],
    ['  fff ', '#FFFFFF'],
    ['red', null],
    ['#abcd', null]
  ])('cover colour text %j → %j', (text, want) => expect(normaliseHexColour(text)).toBe(want));

  it('ornaments: Custom without a picture leaves an empty ornament; None turns the rule off', () => {
    const h = defaultStyleConfig().chapter_header;
    expect(shownOrnament(h, false)).toBe('fleuron');
    expect(chooseOrnament(h, 'custom')).toBe(true);
    expect([h.above, h.ornament, h.ornament_image]).toEqual(['ornamental_rule', '', '']);
    expect(shownOrnament(h, true)).toBe('custom');
    expect(shownOrnament(h, false)).toBe('rule');
    expect(miniatureHeader(h).ornament).toBeNull();
    h.ornament_image = 'x.png';
    chooseOrnament(h, 'asterism');
    expect([h.ornament, h.ornament_image]).toEqual(['⁂', '']);
    chooseOrnament(h, 'none');
    expect(h.above).toBe('nothing');
    expect(shownOrnament(h, true)).toBe('none');
  });

  it('custom fonts go into their own keys, and deleting the family clears every use', () => {
    const s = defaultStyleConfig();
    const families = [{ stem: 'hand', display: 'Hand' }];
    chooseMainFont(s, 'body', 'custom:hand', families);
    chooseMainFont(s, 'header', 'custom:hand', families);
    chooseRunningHeadFont(s, 'custom:hand', families);
    expect([s.custom_body_font, s.custom_header_font, s.print_specs.running_header_custom_font]).toEqual([families[0], families[0], families[0]]);
    expect(s.body_font).toBe('ebgaramond');
    expect(clearCustomFamily(s, 'hand')).toBe(true);
    expect([s.custom_body_font, s.custom_header_font, s.print_specs.running_header_custom_font]).toEqual([null, null, null]);
    chooseRunningHeadFont(s, 'none', families);
    expect(s.print_specs.running_header_font).toBeNull();
    chooseMainFont(s, 'body', 'custom:unknown', families);
    expect([s.custom_body_font, s.body_font]).toEqual([null, 'custom:unknown']);
  });

  it.each([
    [['bold'], 'Only the Bold file of this font was uploaded, so everything set in it prints in Bold. Upload the Regular file too for upright text.'],
    [['regular'], 'Bold and Italic are not available for this font, so it will render as regular.'],
    [['regular', 'bold', 'italic'], 'Bold Italic is not available for this font, so it will render as regular.'],
    [['regular', 'italic'], 'Bold is not available for this font, so it will render as regular.'],
    [['regular', 'bold', 'italic', 'bold-italic'], null]
  ])('variant note for %j', (variants, want) => expect(variantNote(variants)).toBe(want));

  it('Part pages are written whole; steps keep the step decimals within range; art sizes from the trim', () => {
    const s = defaultStyleConfig();
    delete s.special_pages.part;
    writePartPage(s, { image_opacity: 40 });
    expect(s.special_pages.part).toEqual({ title_over_image: true, text_color: '#FFFFFF', image_opacity: 40, title_scale: 1, title_position: 'top' });
    expect(stepValue(0.1 + 0.2, 0.05, 1, 0, 1)).toBe(0.35);
    expect(stepValue(2, 0.5, 1, 0, 2)).toBe(2);
    expect(stepValue(0.0625, 0.0625, -1, 0.0625, 0.25)).toBe(0.0625);
    expect(backgroundPixels(s)).toEqual({ width: 1838, height: 2775 });
  });
});

describe('number boxes', () => {
  it('a held spin button steps once, then after 400 ms every 60 ms, within range and to the step', () => {
    vi.useFakeTimers();
    const seen: number[] = [];
    const target = document.createElement('div');
    document.body.appendChild(target);
    const box = mount(NumberBox, { target, props: { value: 1.2, min: 0, max: 1.5, step: 0.05, label: 'Size', onvalue: (n: number) => seen.push(n) } });
    flushSync();
    const up = target.querySelector<HTMLButtonElement>('[aria-label="Increment"]')!;
    expect(up.tabIndex).toBe(-1);
    up.dispatchEvent(new Event('pointerdown', { bubbles: true, cancelable: true }));
    expect(seen).toEqual([1.25]);
    vi.advanceTimersByTime(399);
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(61 + 120);
    expect(seen).toEqual([1.25, 1.3, 1.35, 1.4]);
    vi.advanceTimersByTime(600);
    expect(seen.at(-1)).toBe(1.5);
    up.dispatchEvent(new Event('pointerup', { bubbles: true }));
    const n = seen.length;
    vi.advanceTimersByTime(600);
    expect(seen).toHaveLength(n);
    // Leaving the box empty puts back the last valid number.
    const input = target.querySelector('input')!;
    input.dispatchEvent(new Event('focus'));
    input.value = '';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new Event('blur'));
    expect(input.value).toBe('1.5');
    unmount(box);
    target.remove();
    vi.useRealTimers();
  });
});

describe('miniature page and citation files', () => {
  it('sets the number line by format, label and one-line rule, and the break glyph by style', () => {
    const h = { ...defaultStyleConfig().chapter_header, number_format: 'roman', chapter_label: 'Chapter', above: 'decorative_numeral' };
    expect(miniatureHeader(h)).toMatchObject({ label: 'Chapter', number: 'I', bigNumber: true, title: 'The Harbour', ornament: null });
    expect(miniatureHeader({ ...h, label_number_one_line: true })).toMatchObject({ label: null, number: 'CHAPTER I', bigNumber: false });
    expect(miniatureHeader({ ...h, number_above_title: false, number_format: 'uppercase' })).toMatchObject({ number: null, title: 'ONE — The Harbour' });
    expect(miniatureHeader({ ...h, number_format: 'hidden' })).toMatchObject({ number: null, label: null });
    expect(sceneGlyph({ style: 'asterism', break_glyph: '' })).toBe('⁂');
    expect(sceneGlyph({ style: 'custom', break_glyph: ' ', custom_glyph: '✦' })).toBe('✦');
    expect(sceneGlyph({ style: 'whitespace', break_glyph: '' })).toBe('');
  });
});
