import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { callLog, deliver, installStandIn, launch, serveBuild } from './harness';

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
