// The book-style store's delayed save, the trim tables and the gutter check.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync } from 'svelte';
import { setTransport } from '../../src/lib/client/transport';
import {
  PAGE_SIZES,
  TRIM_SPECS,
  clearProjectStyle,
  defaultStyleConfig,
  kdpGutterWarning,
  loadProjectStyle,
  styleState,
  watchProjectStyle
} from '../../src/lib/stores/style.svelte';
import { FakeTransport } from './fake-transport';

let fake: FakeTransport;
let stop: () => void;

beforeEach(() => {
  vi.useFakeTimers();
  clearProjectStyle();
  fake = new FakeTransport();
  setTransport(fake);
  stop = $effect.root(() => watchProjectStyle());
  flushSync();
});

afterEach(() => {
  stop();
  vi.useRealTimers();
  setTransport(null);
});

const saves = () => fake.commands().filter((c) => c === 'save_project_style').length;

describe('book style saving', () => {
  it('loading saves nothing; a burst of edits saves once, 400 ms after the last', async () => {
    fake.on('get_project_style', defaultStyleConfig());
    await loadProjectStyle();
    flushSync();
    await vi.advanceTimersByTimeAsync(1000);
    expect(saves()).toBe(0);

    for (const size of [10, 11, 12]) {
      styleState.config.body_size_pt = size;
      flushSync();
      await vi.advanceTimersByTimeAsync(300);
    }
    expect(saves()).toBe(0);
    await vi.advanceTimersByTimeAsync(100);
    expect(saves()).toBe(1);
    expect((fake.argsOf('save_project_style')[0]!.config as { body_size_pt: number }).body_size_pt).toBe(12);
  });

  it('after a failed load shows the defaults and never saves', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fake.fail('get_project_style', 'unknown variant');
    await loadProjectStyle();
    flushSync();
    expect(styleState.loadFailed).toBe(true);
    expect(styleState.config).toEqual(defaultStyleConfig());
    styleState.config.body_size_pt = 14;
    flushSync();
    await vi.advanceTimersByTimeAsync(2000);
    expect(saves()).toBe(0);
  });
});

describe('trim sizes and the gutter check', () => {
  it.each([
    [0.5, 320, 'us6x9', 'KDP Warning: Spine margin (0.500") is below minimum (0.625") for 320 pages.'],
    [0.7, 320, 'a5148x210', 'BoD Warning: Spine margin (0.700") is below the recommended minimum (0.709", 18mm).'],
    [0.5, 100, 'us_letter', null],
    [
      0.3,
      100,
      'a4210x297',
      'Inner margin (0.300") is below the 0.375" a print shop needs at 100 pages. Left as set, which is right for a thesis or a file submission — widen it yourself if this book is going to print.'
    ],
    [0.875, 701, 'us5x8', null]
  ])('kdpGutterWarning(%d, %d, %s)', (inner, pages, size, text) => {
    expect(kdpGutterWarning(inner, pages, size)).toBe(text);
  });

  it('labels every trim size and proposes a page layout for each', () => {
    expect(PAGE_SIZES.us6x9.label).toBe('6" × 9"');
    expect(PAGE_SIZES.kdp6_14x9_21.label).toBe('6.14" × 9.21" (KDP)');
    expect(PAGE_SIZES.us_letter.label).toBe('8.5" × 11" (US Letter)');
    expect(Object.keys(TRIM_SPECS)).toEqual(Object.keys(PAGE_SIZES));
  });

  it('gives fresh default records that differ from a new project on purpose', () => {
    const a = defaultStyleConfig();
    a.special_pages.copyright.body_style.alignment = 'left';
    const b = defaultStyleConfig();
    expect(b.special_pages.copyright.body_style.alignment).toBe('center');
    expect(b.chapter_header.number_format).toBe('spelled_out');
    expect(b.chapter_header.ornament).toBe('❧');
    expect(b.special_pages.title_page.image_fit).toBe('fill');
    expect(b.advanced_elements.attribution.alignment).toBe('right');
  });
});
