import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appState, resetAppState } from '../../src/lib/stores/app.svelte';
import { menubarState, resetMenubarState } from '../../src/lib/workspace/menu.svelte';
import { movedPopover, typingTarget, visibleFraction } from '../../src/lib/workspace/tourPlacement';
import { activeTourIndex, applyTourState, pauseTour, runMainTour } from '../../src/lib/workspace/tourRunner';
import { sectionStarts, TOUR_SECTIONS, TOUR_STEPS } from '../../src/lib/workspace/tourSteps';
import { resetTourState, tourState } from '../../src/lib/workspace/tour.svelte';

const frames = async (n = 6) => {
  for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(() => r(null)));
};
// Waits until the tour has caught up with what the test did (its steps move over a few frames and timers).
const settled = (check: () => void) => vi.waitFor(check, { timeout: 5000, interval: 20 });
const key = (k: string, target: EventTarget = document.body) =>
  target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
const popoverTitle = () => document.querySelector('.driver-popover-title')?.textContent;

describe('tour steps', () => {
  it('has 33 steps in 9 sections, in order', () => {
    expect(TOUR_STEPS).toHaveLength(33);
    const order = [...new Set(TOUR_STEPS.map((s) => s.section))];
    expect(order).toEqual([...TOUR_SECTIONS]);
    const starts = sectionStarts();
    expect(starts.get('Editor')).toBe(5);
    expect(starts.get('Focus')).toBe(31);
    expect(TOUR_STEPS[0]).toMatchObject({ draft: 'closed', popover: { title: 'The Binder' } });
    expect(TOUR_STEPS[19]).toMatchObject({ overlay: 'compile', popover: { title: 'Export' } });
    expect(TOUR_STEPS[25]).toMatchObject({ view: 'styler', styler: 'advanced', inspector: 'preview' });
    expect(TOUR_STEPS[32].popover.title).toBe('You’re set');
  });
});

describe('popover placement', () => {
  const view = { width: 1000, height: 800 };
  it.each([
    // element, popover, expected
    ['small element covered: moved to the roomiest side', { left: 100, top: 100, width: 200, height: 100 }, { left: 120, top: 120, width: 300, height: 150 }, { left: 312, top: 75 }],
    ['barely covered (under 10 %): stays', { left: 100, top: 100, width: 200, height: 100 }, { left: 290, top: 190, width: 300, height: 150 }, null],
    ['element over 40 % of the window: stays', { left: 0, top: 0, width: 900, height: 700 }, { left: 100, top: 100, width: 300, height: 150 }, null]
  ])('%s', (_name, element, popover, expected) => {
    expect(movedPopover(element, popover, view)).toEqual(expected);
  });

  it('keeps a moved popover 8 px inside the window', () => {
    const moved = movedPopover({ left: 700, top: 10, width: 290, height: 40 }, { left: 700, top: 10, width: 300, height: 400 }, view);
    expect(moved).toEqual({ left: 692, top: 62 });
  });

  it('measures what shows inside the scrolling ancestors', () => {
    const el = { left: 0, top: 90, width: 100, height: 20 };
    expect(visibleFraction(el, [{ left: 0, top: 0, width: 500, height: 500 }])).toBe(1);
    expect(visibleFraction(el, [{ left: 0, top: 0, width: 500, height: 100 }])).toBe(0.5);
    expect(visibleFraction(el, [{ left: 0, top: 200, width: 500, height: 100 }])).toBe(0);
  });

  it('tells typing targets from others', () => {
    const input = document.createElement('input');
    const box = document.createElement('input');
    box.type = 'checkbox';
    const editable = document.createElement('div');
    editable.setAttribute('contenteditable', 'true');
    const inner = document.createElement('span');
    editable.appendChild(inner);
    document.body.append(input, box, editable);
    expect([input, box, editable, inner, document.createElement('select'), document.body].map(typingTarget)).toEqual([
      true, false, true, true, true, false
    ]);
    input.remove();
    box.remove();
    editable.remove();
  });
});

describe('the main tour', () => {
  beforeEach(() => {
    resetAppState();
    resetMenubarState();
    resetTourState();
    document.body.innerHTML = '<nav data-tour="binder">binder</nav><button data-tour="draft-row" aria-expanded="true">Draft</button>';
    document.querySelector('[data-tour="draft-row"]')!.addEventListener('click', (e) => {
      const b = e.currentTarget as HTMLElement;
      b.setAttribute('aria-expanded', b.getAttribute('aria-expanded') === 'true' ? 'false' : 'true');
    });
  });
  afterEach(() => {
    pauseTour();
    document.body.innerHTML = '';
  });

  it('puts the workspace into each step’s state', async () => {
    menubarState.fileMenuOpen = true;
    await applyTourState({ draft: 'closed' });
    expect(menubarState.fileMenuOpen).toBe(false);
    expect(document.querySelector('[data-tour="draft-row"]')!.getAttribute('aria-expanded')).toBe('false');
    await applyTourState({ view: 'stats', statsTab: 'manuscript', overlay: 'compile' });
    expect(appState.activeViewMode).toBe('stats');
    expect(appState.statsActiveTab).toBe('manuscript');
    expect(menubarState.exportOpen).toBe(true);
    expect(document.querySelector('[data-tour="draft-row"]')!.getAttribute('aria-expanded')).toBe('true');
    await applyTourState({ view: 'styler', inspector: 'preview' });
    expect(appState.activeViewMode).toBe('styler');
    expect(appState.inspectorSection).toBe('preview');
    expect(menubarState.exportOpen).toBe(false);
    await applyTourState({ overlay: 'settings' });
    expect(appState.activeViewMode).toBe('editor');
    expect(menubarState.settingsTab).not.toBeNull();
    await applyTourState({});
    expect(menubarState.settingsTab).toBeNull();
  });

  it('moves with the arrow keys but not while typing, pauses on Escape and resumes there', async () => {
    await runMainTour(0);
    await settled(() => expect(popoverTitle()).toBe('The Binder'));
    expect(tourState.running).toBe(true);
    expect(document.querySelector('.driver-popover-next-btn')?.textContent).toBe('Next');
    expect(document.querySelector('.driver-popover-prev-btn')?.getAttribute('title')).toBe('Back (←)');
    expect(document.querySelector('.tour-section.current')?.textContent).toBe('Binder');

    key('ArrowRight');
    await settled(() => expect(activeTourIndex()).toBe(1));

    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    key('ArrowRight', field);
    await frames();
    expect(activeTourIndex()).toBe(1);
    field.remove();

    await runMainTour(12);
    await settled(() => expect(activeTourIndex()).toBe(12));
    key('Escape');
    expect(tourState).toMatchObject({ running: false, paused: true, lastStep: 12 });
    expect(document.querySelector('.driver-popover')).toBeNull();

    await runMainTour(tourState.lastStep);
    await settled(() => expect(activeTourIndex()).toBe(12));
    expect(tourState.paused).toBe(false);
  });

  it('completes on the last step and starts over next time', async () => {
    await runMainTour(32);
    await settled(() => expect(document.querySelector('.driver-popover-next-btn')?.textContent).toBe('Done'));
    (document.querySelector('.driver-popover-next-btn') as HTMLElement).click();
    await settled(() => expect(tourState).toMatchObject({ running: false, completed: true, paused: false, lastStep: 0 }));
  });
});
