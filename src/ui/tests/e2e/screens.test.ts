import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { callLog, deliver, installStandIn, launch, serveBuild } from './harness';
import { PNG } from 'pngjs';
import pixelmatch from 'pixelmatch';
import { CURRENT_VERSION, SEEN_KEY } from '../../src/lib/boot/releaseNotes';

let browser: Browser;
let server: { url: string; close: () => Promise<void> };

beforeAll(async () => {
  server = await serveBuild();
  browser = await launch();
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const SAVE_ANSWER = {
  words: 2,
  chars: 9,
  wordsDelta: 2,
  charsDelta: 9,
  today: '2026-12-16',
  todayActivity: { words: 2, pasted_words: 0 },
  draftWords: 2,
  draftChars: 9
};

describe('the built page', () => {
  it.each([
    ['light', 'rgb(242, 227, 207)'],
    ['dark', 'rgb(22, 18, 16)']
  ] as const)('paints the first frame for a %s system scheme in %s', async (scheme, colour) => {
    const page = await browser.newPage({ colorScheme: scheme });
    // no script runs: only the boot page's own style paints
    await page.route('**/_app/**', (route) => route.abort());
    await page.goto(server.url);
    const painted = await page.evaluate(() => [
      getComputedStyle(document.documentElement).backgroundColor,
      getComputedStyle(document.body).backgroundColor,
      getComputedStyle(document.getElementById('app')!).backgroundColor
    ]);
    expect(painted).toEqual([colour, colour, colour]);
    await page.close();
  });

  it('boots: settings, then the window is shown, then the pending file is asked for', async () => {
    const page = await browser.newPage();
    await installStandIn(page, { answers: { get_global_config: { theme: 'midnight', setup_done: true } } });
    await page.goto(server.url);
    await page.getByTestId('start-screen').waitFor();
    const cmds = (await callLog(page)).map((c) => c.cmd);
    const boot = cmds.filter((c) => ['get_global_config', 'show_main_window', 'get_pending_file_to_open'].includes(c));
    expect(boot).toEqual(['get_global_config', 'show_main_window', 'get_pending_file_to_open']);
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('midnight');
    await page.close();
  });

  it('keeps the start screen and puts it up at the next start before the interface has booted', async () => {
    const cover =
      'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAADwAAABaCAIAAABrM6JiAAAAaklEQVR4nO3OAQkAIBAAMeMYwtgGNIb3MFiArXv2OOv7QDpMWlo6QFpaOkBaWjpAWlo6QFpaOkBaWjpAWlo6QFpaOkBaWjpAWlo6QFpaOkBaWjpAWlo6QFpaOkBaWjpAWlo6QFpaOmBk+gF04BOasrp1kQAAAABJRU5ErkJggg==';
    const standIn = {
      answers: {
        get_global_config: { theme: 'midnight', setup_done: true },
        get_app_data_dir: '/data/parvel',
        get_recent_projects: ['/books/Novel.parvel', '/books/Second.parvel'],
        get_recent_books: [
          { path: '/books/Novel.parvel', title: 'Novel', author: 'A. Writer', cover },
          { path: '/books/Second.parvel', title: 'Second', author: null, cover: null }
        ]
      }
    };
    const context = await browser.newContext();
    // a returning writer who has read this version's notes
    await context.addInitScript(([key, version]) => localStorage.setItem(key, version), [SEEN_KEY, CURRENT_VERSION]);
    const first = await context.newPage();
    await installStandIn(first, standIn);
    await first.goto(server.url);
    await first.getByTestId('start-screen').waitFor();
    await first.waitForFunction(() => localStorage.getItem('parvel.keptStart') !== null);
    const kept = JSON.parse((await first.evaluate(() => localStorage.getItem('parvel.keptStart')))!);
    await first.close();

    // The boot page alone, its modules held back: the kept copy is all there is.
    const early = await context.newPage();
    await early.route('**/_app/**/*.js', (route) => route.abort());
    await early.goto(server.url);
    await early.locator('#kept-start img').evaluateAll((imgs: HTMLImageElement[]) => Promise.all(imgs.map((i) => i.decode())));
    await early.evaluate(() => document.fonts.ready);
    const keptShot = await early.screenshot();
    await early.close();

    // A whole start: the copy is up when the page is parsed, no fading cover
    // comes, and the page's own start screen takes its place unchanged.
    const next = await context.newPage();
    await installStandIn(next, standIn);
    await next.addInitScript(() => {
      const w = window as unknown as { __seen: { keptAtParse: boolean; splash: boolean } };
      w.__seen = { keptAtParse: false, splash: false };
      document.addEventListener('DOMContentLoaded', () => (w.__seen.keptAtParse = !!document.getElementById('kept-start')));
      new MutationObserver(() => {
        if (document.querySelector('[data-testid="splash"]')) w.__seen.splash = true;
      }).observe(document, { subtree: true, childList: true });
    });
    await next.goto(server.url);
    await next.getByTestId('start-screen').waitFor();
    await next.waitForFunction(() => !document.getElementById('kept-start'));
    await next.locator('img').evaluateAll((imgs: HTMLImageElement[]) => Promise.all(imgs.map((i) => i.decode())));
    await next.evaluate(() => document.fonts.ready);
    expect(await next.evaluate(() => (window as unknown as { __seen: unknown }).__seen)).toEqual({ keptAtParse: true, splash: false });
    const shownTagline = await next.getByTestId('tagline').locator('p').textContent();
    expect(kept.html).toContain(`<p class="svelte-`);
    expect(kept.html).toContain(`>${shownTagline}</p>`);
    // The same picture; the rotated papers' edges may be smoothed a shade apart.
    const [was, is] = [keptShot, await next.screenshot()].map((shot) => PNG.sync.read(shot));
    expect(pixelmatch(was.data, is.data, undefined, was.width, was.height, { threshold: 0.05 })).toBe(0);
    await context.close();
  });

  it('saves an edit still waiting for its autosave before the main window goes', async () => {
    const page = await browser.newPage();
    await installStandIn(page, {
      answers: {
        // a long autosave delay: the edit is still pending when the window closes
        get_global_config: { theme: 'ink-quill', setup_done: true, autosave_interval_ms: 600000 },
        get_current_file: '/books/Novel.parvel',
        get_all_documents: [{ id: 'd1', parent_id: 'draft', name: 'Opening', doc_type: 'scene', content: '' }],
        get_system_folder_ids: { draftId: 'draft', notesId: 'notes', researchId: 'res', trashId: 'trash' },
        update_document_content: SAVE_ANSWER
      }
    });
    await page.goto(server.url);
    await page.getByTestId('binder-item').click();
    await page.locator('.manuscript-editor').click();
    await page.keyboard.type('new words');
    await deliver(page, 'window:close-requested');
    await page.waitForFunction(() =>
      (window as unknown as { __parvelCalls: { cmd: string }[] }).__parvelCalls.some((c) => c.cmd === 'plugin:window|destroy')
    );
    const calls = await callLog(page);
    const cmds = calls.map((c) => c.cmd);
    const saveIndex = calls.findIndex((c) => c.cmd === 'update_document_content' && String(c.args?.content).includes('"text":"New words"'));
    expect(saveIndex).toBeGreaterThanOrEqual(0);
    expect(saveIndex).toBeLessThan(cmds.indexOf('backup_project_now'));
    expect(cmds.slice(-3)).toEqual(['backup_project_now', 'mark_project_closed_cleanly', 'plugin:window|destroy']);
    await page.close();
  });
});
