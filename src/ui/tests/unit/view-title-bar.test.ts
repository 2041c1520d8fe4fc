import { afterEach, describe, expect, it } from 'vitest';
import { keepsOverflowOpen, overflowsBox, searchLevel, withArticle } from '../../src/lib/components/viewTitleBar';
import { keptSteps, takeTourOffer, wasOffered } from '../../src/lib/components/viewTours.svelte';
import { tourState } from '../../src/lib/workspace/tour.svelte';

/** A bar whose content width at each level is given; it fits in `room`. */
function fakeBar(widths: number[], room: number) {
  let level = 0;
  const applied: number[] = [];
  return {
    applied,
    apply: async (l: number) => {
      level = l;
      applied.push(l);
    },
    overflows: () => widths[level] > room,
    get level() {
      return level;
    }
  };
}

describe('title bar compaction', () => {
  const WIDTHS = [900, 700, 500, 300];
  it.each([
    // start level, room, expected level
    [0, 1000, 0],
    [0, 800, 1],
    [0, 600, 2],
    [0, 100, 3], // never past the maximum, even when it still overflows
    [3, 1000, 0], // a wider window lowers it again
    [3, 600, 2],
    [2, 800, 1]
  ])('from level %i with %ipx of room settles at %i', async (start, room, expected) => {
    const bar = fakeBar(WIDTHS, room);
    await bar.apply(start);
    expect(await searchLevel(start, 3, bar.apply, bar.overflows)).toBe(expected);
    expect(bar.level).toBe(expected);
  });

  it('is capped at the maximum and stays at 0 without one', async () => {
    const bar = fakeBar(WIDTHS, 100);
    expect(await searchLevel(3, 1, bar.apply, bar.overflows)).toBe(1);
    expect(await searchLevel(2, 0, bar.apply, bar.overflows)).toBe(0);
  });

  it('measures overflow past the padding with half a pixel of grace, ignoring the spacer and hidden children', () => {
    const kid = (right: number, ignored = false) => ({ right, ignored });
    expect(overflowsBox(500, 400, 12, [kid(488)])).toBe(false);
    expect(overflowsBox(500, 400, 12, [kid(488.4)])).toBe(false);
    expect(overflowsBox(500, 400, 12, [kid(489)])).toBe(true);
    expect(overflowsBox(500, 400, 12, [kid(300), kid(900, true)])).toBe(false);
    expect(overflowsBox(0, 0, 0, [kid(900)])).toBe(false);
  });
});

describe('the More menu', () => {
  it.each([
    ['<button class="plain">x</button>', false],
    ['<button class="dropdown-trigger">x</button>', true],
    ['<button aria-haspopup="menu">x</button>', true],
    ['<div data-keep-open><button>x</button></div>', true],
    ['<span class="label">text</span>', true]
  ])('a click on %s keeps it open: %s', (html, keep) => {
    const menu = document.createElement('div');
    menu.innerHTML = html;
    const target = menu.querySelector('button, span')!;
    expect(keepsOverflowOpen(target, menu)).toBe(keep);
  });
});

describe('view tours', () => {
  afterEach(() => {
    localStorage.clear();
    tourState.running = false;
    document.body.innerHTML = '';
  });

  it('names the view with "the" except for the four plural or title-like names', () => {
    expect(withArticle('Codex')).toBe('the Codex');
    expect(withArticle('Writing Stats')).toBe('Writing Stats');
    expect(withArticle('All Comments')).toBe('All Comments');
  });

  it('offers a tour once, and never while the guided tour runs', () => {
    tourState.running = true;
    expect(takeTourOffer('codex')).toBe(false);
    expect(wasOffered('codex')).toBe(false);
    tourState.running = false;
    expect(takeTourOffer('codex')).toBe(true);
    expect(localStorage.getItem('parvel.viewTour.codex.offered')).toBe('1');
    expect(takeTourOffer('codex')).toBe(false);
  });

  it('drops steps whose condition fails or whose element is missing', () => {
    document.body.innerHTML = '<div data-tour="here"></div>';
    const step = (element: string, needs?: () => boolean) => ({ element, needs, title: element, description: '' });
    const kept = keptSteps([
      step('[data-tour="here"]'),
      step('[data-tour="gone"]'),
      step('[data-tour="gone-but-kept"]', () => true),
      step('[data-tour="here"]', () => false)
    ]);
    expect(kept.map((s) => s.element)).toEqual(['[data-tour="here"]', '[data-tour="gone-but-kept"]']);
  });
});
