import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';

// The bar fits while its level is at least `needed`; the window's width sets `needed`.
const room = vi.hoisted(() => ({ needed: 0, observers: [] as (() => void)[] }));
vi.mock('../../src/lib/components/viewTitleBar', async (orig) => {
  const real = await orig<typeof import('../../src/lib/components/viewTitleBar')>();
  return {
    ...real,
    barOverflows: (bar: HTMLElement) => Number(bar.dataset.level) < room.needed
  };
});

import Host from './fixtures/TitleBarHost.svelte';
import { appState, resetAppState } from '../../src/lib/stores/app.svelte';
import { startViewTour, endViewTour } from '../../src/lib/components/viewTours.svelte';
import ViewTourOffer from '../../src/lib/components/ViewTourOffer.svelte';
import { tourState } from '../../src/lib/workspace/tour.svelte';

let mounted: Record<string, any>[] = [];
function render(component: any, props: Record<string, unknown> = {}) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted.push(mount(component, { target, props }));
  flushSync();
  return target;
}

beforeEach(() => {
  room.needed = 0;
  room.observers = [];
  vi.stubGlobal(
    'ResizeObserver',
    class {
      constructor(cb: () => void) {
        room.observers.push(cb);
      }
      observe() {}
      disconnect() {}
    }
  );
});

afterEach(() => {
  for (const m of mounted) unmount(m);
  mounted = [];
  document.body.innerHTML = '';
  localStorage.clear();
  vi.unstubAllGlobals();
});

const settle = async () => {
  for (let i = 0; i < 10; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
};
const resize = async (needed: number) => {
  room.needed = needed;
  for (const cb of room.observers) cb();
  await settle();
};

describe('the view title bar on screen', () => {
  it('raises its level while the controls overflow and lowers it when the window widens', async () => {
    const el = render(Host);
    await settle();
    const level = () => el.querySelector('.view-title-bar')!.getAttribute('data-level');
    expect(level()).toBe('0');
    await resize(2);
    expect(level()).toBe('2');
    expect(el.querySelector('.shown-level')!.getAttribute('data-level')).toBe('2');
    await resize(5);
    expect(level()).toBe('3');
    await resize(0);
    expect(level()).toBe('0');
  });

  it('keeps "More" open for dropdown triggers and popup buttons, and closes it for others', async () => {
    const el = render(Host);
    await settle();
    const menu = el.querySelector<HTMLElement>('[data-vtb-overflow]')!;
    const more = el.querySelector<HTMLButtonElement>('[data-vtb-more]')!;
    expect(menu.hidden).toBe(true);
    for (const sel of ['.dropdown-trigger', '[aria-haspopup]', '[data-keep-open] button']) {
      more.click();
      flushSync();
      if (menu.hidden) more.click();
      flushSync();
      expect(menu.hidden).toBe(false);
      menu.querySelector<HTMLButtonElement>(sel)!.click();
      flushSync();
      expect(menu.hidden, sel).toBe(false);
    }
    menu.querySelector<HTMLButtonElement>('.plain')!.click();
    flushSync();
    expect(menu.hidden).toBe(true);
  });

  it('offers the view tour from its help menu', async () => {
    const el = render(Host);
    el.querySelector<HTMLButtonElement>('[data-view-tour="timeline"]')!.click();
    flushSync();
    const item = el.querySelector<HTMLButtonElement>('[data-view-tour-go="timeline"]')!;
    expect(item.textContent!.trim()).toBe('Show me around the Timeline');
    expect(item.title).toBe('A short tour of the Timeline');
  });
});

describe('view tours on screen', () => {
  beforeEach(() => resetAppState());
  afterEach(() => {
    endViewTour();
    tourState.running = false;
  });

  it('starts the inspector tour in Properties when the inspector showed its Codex mode', async () => {
    appState.inspectorSection = 'codex';
    appState.showInspector = false;
    document.body.insertAdjacentHTML('beforeend', '<div data-tour="inspector-mode-toggle">modes</div>');
    const seenAtFirstStep: string[] = [];
    const observer = new MutationObserver(() => {
      if (document.querySelector('.driver-popover') && seenAtFirstStep.length === 0) seenAtFirstStep.push(appState.inspectorSection);
    });
    observer.observe(document.body, { childList: true, subtree: true });
    await startViewTour('inspector');
    await new Promise((r) => setTimeout(r, 50));
    observer.disconnect();
    expect(appState.showInspector).toBe(true);
    expect(seenAtFirstStep).toEqual(['meta']);
    expect(document.querySelector('.driver-popover-title')?.textContent).toBe('Three views of this document');
  });

  it('shows the offer banner only the first time, and never while the guided tour runs', () => {
    tourState.running = true;
    let el = render(ViewTourOffer, { tour: 'codex' });
    expect(el.querySelector('[data-view-tour-offer]')).toBeNull();
    tourState.running = false;
    el = render(ViewTourOffer, { tour: 'codex' });
    expect(el.querySelector('[data-view-tour-offer="codex"]')!.textContent).toContain('New to the Codex? A short tour shows you round.');
    el = render(ViewTourOffer, { tour: 'codex' });
    expect(el.querySelector('[data-view-tour-offer]')).toBeNull();
  });
});

describe('the Chapter Image Size dialog', () => {
  it.each([
    ['3', '10'],
    ['250', '100'],
    ['', '100']
  ])('takes an exact value of %j as %s %%', async (typed, shown) => {
    const { default: Dialog } = await import('../../src/lib/views/research/ChapterImageSizeDialog.svelte');
    render(Dialog, { onclose: () => {} });
    const field = document.querySelector<HTMLInputElement>('[data-testid="size-exact"]')!;
    field.value = typed;
    field.dispatchEvent(new Event('input', { bubbles: true }));
    field.dispatchEvent(new Event('change', { bubbles: true }));
    flushSync();
    expect(field.value).toBe(shown);
    expect(document.querySelector('[data-testid="chapter-image-size"]')!.textContent).toContain(`Width: ${shown}%`);
  });
});
