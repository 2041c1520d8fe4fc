// The start screen kept between starts: the copy that is kept, when it is
// kept, and the boot page's own script that puts it up at the next start
// (run here from app.html as it stands).

import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import StartScreen from '../../src/lib/views/StartScreen.svelte';
import {
  KEEP_AFTER_QUIET_MS,
  KEPT_START_KEY,
  keepStartWhenStill,
  keptStartHtml,
  keptStartRecord,
  readyToKeep,
  type KeptStart
} from '../../src/lib/boot/keptStart';
import { TAGLINES } from '../../src/lib/boot/startScreen';
import { bootState, bootWindow, resetBootState } from '../../src/lib/boot/boot.svelte';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { resetAppState } from '../../src/lib/stores/app.svelte';
import { resetSettings } from '../../src/lib/stores/settings.svelte';
import { FakeTransport, settle } from './fake-transport';

const appHtml = readFileSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../src/app.html'), 'utf8');
const bootScript = /<!-- Puts up the start screen kept[^]*?-->\s*<script>([^]*?)<\/script>/.exec(appHtml)![1];

const SHEETS = ['/_app/immutable/assets/0.abc.css', '/_app/immutable/assets/2.def.css'];
const withAuthor = TAGLINES.findIndex((t) => t.by);
const withoutAuthor = TAGLINES.findIndex((t) => !t.by);

function linkSheets(doc: Document, hrefs = SHEETS) {
  for (const href of hrefs) {
    const link = doc.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    doc.head.appendChild(link);
  }
}

/** A screen as the start screen draws it: a tagline block and test ids. */
function screen(tagline: { text: string; by?: string }): HTMLElement {
  const root = document.createElement('div');
  root.className = 'app-root home svelte-w1';
  root.dataset.testid = 'workspace';
  root.innerHTML =
    '<main class="start svelte-s1" data-testid="start-screen" id="start">' +
    `<blockquote class="tagline svelte-s1" data-testid="tagline"><p class="svelte-s1">${tagline.text}</p>` +
    (tagline.by ? `<footer class="svelte-s1">${tagline.by}</footer>` : '') +
    '</blockquote><button data-testid="start-open">Open…</button></main>';
  document.body.appendChild(root);
  return root;
}

/** Runs the boot page's script in this document, as the page does before the interface loads. */
function runBootScript(hash = '') {
  window.location.hash = hash;
  new Function(bootScript)();
}

beforeEach(() => {
  localStorage.clear();
  document.head.innerHTML = '';
  document.body.innerHTML = '';
  for (const a of Array.from(document.documentElement.attributes)) document.documentElement.removeAttribute(a.name);
});

afterEach(() => {
  vi.useRealTimers();
  window.location.hash = '';
});

describe('the kept copy', () => {
  it.each([
    ['an author to none', withAuthor, withoutAuthor],
    ['none to an author', withoutAuthor, withAuthor],
    ['an author to another', withAuthor, TAGLINES.findIndex((t, i) => t.by && i !== withAuthor)]
  ])('carries the next start’s tagline (%s), and nothing the page looks up', (_, now, next) => {
    const holder = document.createElement('div');
    holder.innerHTML = keptStartHtml(screen(TAGLINES[now]), TAGLINES[next]);
    const block = holder.querySelector('.tagline')!;
    expect(block.querySelector('p')!.textContent).toBe(TAGLINES[next].text);
    const by = block.querySelector('footer');
    expect(by?.textContent ?? null).toBe(TAGLINES[next].by ?? null);
    if (by) expect(by.className).toBe('svelte-s1');
    expect(holder.querySelectorAll('[id], [data-testid]')).toHaveLength(0);
    // the screen itself is untouched
    expect(document.querySelector('[data-testid="tagline"] p')!.textContent).toBe(TAGLINES[now].text);
  });

  it.each([
    ['a dialog', '<div role="dialog"></div>'],
    ['a menu', '<div role="menu"></div>'],
    ['a toast', '<div data-testid="toast"></div>'],
    ['the new-project form', '<form data-testid="new-project-form"></form>'],
    ['the boot cover', '<div data-testid="splash"></div>'],
    ['a book still loading', '<li class="book loading"></li>']
  ])('is not taken while %s is up', (_, extra) => {
    const root = screen(TAGLINES[0]);
    expect(readyToKeep(root)).toBe(true);
    document.body.insertAdjacentHTML('beforeend', extra);
    expect(readyToKeep(root)).toBe(false);
  });

  it('is not taken before every cover has loaded', () => {
    const root = screen(TAGLINES[0]);
    const img = document.createElement('img');
    root.appendChild(img);
    Object.defineProperty(img, 'complete', { value: false, configurable: true });
    expect(readyToKeep(root)).toBe(false);
    Object.defineProperty(img, 'complete', { value: true });
    expect(readyToKeep(root)).toBe(true);
  });
});

describe('keeping the start screen', () => {
  const zoom = { value: 1 };
  const keep = (root: Element, tagline = withAuthor) => keepStartWhenStill(root, { tagline, zoom: () => zoom.value });
  const stored = () => JSON.parse(localStorage.getItem(KEPT_START_KEY) ?? 'null') as KeptStart | null;

  beforeEach(() => {
    vi.useFakeTimers();
    zoom.value = 1;
  });

  it('keeps a copy once the page has been still for a moment, and again after a change', async () => {
    const root = screen(TAGLINES[0]);
    const stop = keep(root);
    vi.advanceTimersByTime(KEEP_AFTER_QUIET_MS - 100);
    root.querySelector('button')!.textContent = 'Open';
    await Promise.resolve(); // the observer's record
    vi.advanceTimersByTime(KEEP_AFTER_QUIET_MS - 100);
    expect(stored()).toBeNull();
    vi.advanceTimersByTime(200);
    expect(stored()!.html).toContain('>Open</button>');
    expect(stored()!.tagline).toBe(withAuthor);

    root.querySelector('button')!.textContent = 'Open…';
    await Promise.resolve();
    vi.advanceTimersByTime(KEEP_AFTER_QUIET_MS);
    expect(stored()!.html).toContain('>Open…</button>');
    stop();
  });

  it('waits while something passes over the screen and keeps it once it has gone', async () => {
    const root = screen(TAGLINES[0]);
    const toast = document.createElement('div');
    toast.dataset.testid = 'toast';
    document.body.appendChild(toast);
    const stop = keep(root);
    vi.advanceTimersByTime(5 * KEEP_AFTER_QUIET_MS);
    expect(stored()).toBeNull();
    toast.remove();
    await Promise.resolve();
    vi.advanceTimersByTime(KEEP_AFTER_QUIET_MS);
    expect(stored()).not.toBeNull();
    stop();
  });

  it('writes nothing when the copy is the one kept', () => {
    const root = screen(TAGLINES[0]);
    keep(root)();
    const stop = keep(root);
    vi.advanceTimersByTime(KEEP_AFTER_QUIET_MS);
    const write = vi.spyOn(Storage.prototype, 'setItem');
    const again = keep(root);
    vi.advanceTimersByTime(KEEP_AFTER_QUIET_MS);
    expect(write).not.toHaveBeenCalled();
    write.mockRestore();
    stop();
    again();
  });

  it('forgets the copy at a zoom other than 1, and keeps nothing once stopped', async () => {
    const root = screen(TAGLINES[0]);
    let stop = keep(root);
    vi.advanceTimersByTime(KEEP_AFTER_QUIET_MS);
    expect(stored()).not.toBeNull();
    stop();
    zoom.value = 1.25;
    stop = keep(root);
    vi.advanceTimersByTime(KEEP_AFTER_QUIET_MS);
    expect(stored()).toBeNull();
    stop();
    zoom.value = 1;
    root.querySelector('button')!.textContent = 'Open';
    await Promise.resolve();
    vi.advanceTimersByTime(5 * KEEP_AFTER_QUIET_MS);
    expect(stored()).toBeNull();
  });
});

describe('the boot page’s script', () => {
  function keptRecord(sheets = SHEETS): KeptStart {
    linkSheets(document, sheets);
    document.documentElement.setAttribute('data-theme', 'midnight');
    document.documentElement.setAttribute('style', '--editor-size: 18px; color-scheme: dark;');
    const face = document.createElement('style');
    face.id = 'hero-font-face';
    face.textContent = '@font-face { font-family: Hero; src: url(asset://fonts/hero.woff2); }';
    document.head.appendChild(face);
    const record = keptStartRecord(screen(TAGLINES[0]), withAuthor)!;
    document.head.innerHTML = '';
    document.body.innerHTML = '';
    for (const a of Array.from(document.documentElement.attributes)) document.documentElement.removeAttribute(a.name);
    return record;
  }

  it('puts the kept copy up with the root’s attributes and the hero font, inert', () => {
    localStorage.setItem(KEPT_START_KEY, JSON.stringify(keptRecord()));
    linkSheets(document);
    runBootScript();
    const box = document.getElementById('kept-start')!;
    expect(box).not.toBeNull();
    expect(box.getAttribute('aria-hidden')).toBe('true');
    expect(box.dataset.tagline).toBe(String(withAuthor));
    expect(box.firstElementChild!.hasAttribute('inert')).toBe(true);
    expect(box.querySelector('.tagline p')!.textContent).toBe(TAGLINES[withAuthor].text);
    expect(document.querySelector('[data-testid]')).toBeNull();
    expect(document.documentElement.dataset.theme).toBe('midnight');
    expect(document.documentElement.style.getPropertyValue('--editor-size')).toBe('18px');
    expect(document.getElementById('hero-font-face')!.textContent).toContain('hero.woff2');
  });

  it.each([
    ['other style sheets (another build)', () => linkSheets(document, [SHEETS[0]]), ''],
    ['a pop-out window', () => linkSheets(document), '#/popout/doc-1'],
    ['an unreadable record', () => (linkSheets(document), localStorage.setItem(KEPT_START_KEY, '{"v":1,')), ''],
    ['a record of another kind', () => (linkSheets(document), localStorage.setItem(KEPT_START_KEY, '{"v":2}')), '']
  ])('puts nothing up for %s', (_, prepare, hash) => {
    localStorage.setItem(KEPT_START_KEY, JSON.stringify(keptRecord()));
    prepare();
    runBootScript(hash);
    expect(document.getElementById('kept-start')).toBeNull();
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
  });
});

describe('the start that shows a kept copy', () => {
  let instance: Record<string, any> | null = null;

  beforeEach(() => {
    resetClientState();
    resetAppState();
    resetSettings();
    resetBootState();
    setTransport(
      new FakeTransport('main', {
        get_global_config: { theme: 'midnight', setup_done: true },
        get_pending_file_to_open: null,
        get_app_data_dir: '/data/app',
        get_recent_projects: [],
        get_fonts_dir: '/opt/parvel/fonts'
      })
    );
  });

  afterEach(() => {
    if (instance) unmount(instance);
    instance = null;
    setTransport(null);
  });

  function putUp(tagline: number) {
    const box = document.createElement('div');
    box.id = 'kept-start';
    box.dataset.tagline = String(tagline);
    document.body.appendChild(box);
  }

  it('shows no fading cover and takes the copy down once start is decided', async () => {
    putUp(withAuthor);
    await bootWindow({ reload: () => {} });
    expect(bootState.splashVisible).toBe(false);
    expect(bootState.splashFading).toBe(false);
    await settle();
    expect(document.getElementById('kept-start')).toBeNull();
  });

  it('keeps the fading cover on a start without a copy', async () => {
    await bootWindow({ reload: () => {} });
    expect(bootState.splashVisible && bootState.splashFading).toBe(true);
  });

  it('draws the kept copy’s tagline and takes the copy down as the start screen comes up', async () => {
    putUp(withAuthor);
    const target = document.createElement('div');
    document.body.appendChild(target);
    instance = mount(StartScreen, { target });
    flushSync();
    expect(document.getElementById('kept-start')).toBeNull();
    expect(target.querySelector('[data-testid="tagline"] p')!.textContent).toBe(TAGLINES[withAuthor].text);
    expect(target.querySelector('[data-testid="tagline"] footer')!.textContent).toBe(TAGLINES[withAuthor].by);
    await settle(20);
  });
});
