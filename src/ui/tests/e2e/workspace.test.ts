// The workspace frame and its rail in the built page, against the backend
// stand-in: panel fit, focus mode, the File menu's commands and the update
// prompts. No test reaches the maker's update service: the stand-in answers.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { callLog, installStandIn, launch, serveBuild } from './harness';

// What's new has been seen for this version, so it stays closed.
const VERSION = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8')).version as string;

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

const PROJECT = '/books/Novel/Novel.parvel';

function project(extra: Record<string, unknown> = {}, config: Record<string, unknown> = {}) {
  return {
    get_global_config: { theme: 'ink-quill', setup_done: true, ...config },
    get_current_file: PROJECT,
    get_all_documents: [{ id: 'd1', parent_id: 'draft', name: 'Opening', doc_type: 'scene', content: '' }],
    get_system_folder_ids: { draftId: 'draft', notesId: 'notes', researchId: 'res', trashId: 'trash' },
    ...extra
  };
}

async function openPage(
  answers: Record<string, unknown>,
  opts: { width?: number; failures?: Record<string, string>; label?: string } = {}
): Promise<Page> {
  const page = await browser.newPage({ viewport: { width: opts.width ?? 1400, height: 800 } });
  await installStandIn(page, { answers, failures: opts.failures, label: opts.label });
  await page.addInitScript((v) => localStorage.setItem('parvel_seen_whats_new', v), VERSION);
  await page.goto(server.url);
  return page;
}

/** Holds every call of `cmd` until `window.__release()` is called. */
async function holdCommand(page: Page, cmd: string): Promise<void> {
  await page.evaluate((c) => {
    const w = window as any;
    const original = w.__PARVEL__.invoke;
    let release: () => void = () => {};
    const gate = new Promise<void>((ok) => (release = ok));
    w.__release = () => release();
    w.__PARVEL__.invoke = async (name: string, args: unknown) => {
      if (name === c) await gate;
      return original(name, args);
    };
  }, cmd);
}

describe('workspace frame', () => {
  it('folds the inspector in a 1000 px window and narrows the binder to 200 px', async () => {
    const page = await openPage(project({}, { binder_width: 300, inspector_width: 300 }), { width: 1400 });
    await page.getByTestId('inspector').waitFor();
    await page.setViewportSize({ width: 1000, height: 800 });
    await page.getByTestId('inspector').waitFor({ state: 'detached' });
    expect(await page.getByTestId('inspector').count()).toBe(0);
    expect(await page.getByTestId('binder').evaluate((el) => el.getBoundingClientRect().width)).toBe(200);
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.waitForTimeout(50);
    expect(await page.getByTestId('inspector').count()).toBe(0);
    await page.setViewportSize({ width: 1240, height: 800 });
    await page.getByTestId('inspector').waitFor();
    expect(await page.getByTestId('inspector').evaluate((el) => el.getBoundingClientRect().width)).toBe(300);
    await page.close();
  });

  it('puts the first of three panes over the full height on the left', async () => {
    const page = await openPage(project());
    await page.getByTestId('binder-item').click();
    await page.getByTestId('rail-split').click();
    await page.getByTestId('rail-split').click();
    const boxes = await page.getByTestId('pane').evaluateAll((els) => els.map((e) => e.getBoundingClientRect().toJSON()));
    expect(boxes).toHaveLength(3);
    expect(boxes[0].height).toBeGreaterThan(boxes[1].height * 1.8);
    expect(boxes[1].left).toBe(boxes[2].left);
    expect(boxes[1].left).toBeGreaterThan(boxes[0].right);
    // the divider stops at 20 % of the grid
    const grid = await page.getByTestId('editor-grid').evaluate((el) => el.getBoundingClientRect().toJSON());
    const handle = await page.getByTestId('split-handle').boundingBox();
    await page.mouse.move(handle!.x + 2, handle!.y + 50);
    await page.mouse.down();
    await page.mouse.move(grid.left + 1, handle!.y + 50);
    await page.mouse.up();
    const first = await page.getByTestId('pane').first().evaluate((el) => el.getBoundingClientRect().width);
    expect(Math.abs(first - (grid.width - 5) * 0.2)).toBeLessThan(2);
    await page.close();
  });

  it.each([
    ['button', true, false],
    ['escape', false, true],
    ['both', true, true]
  ])('focus mode with focus_exit "%s": exit button %s, Escape leaves %s', async (exit, button, escape) => {
    const page = await openPage(project({}, { focus_exit: exit }));
    await page.getByTestId('rail-focus').click();
    await page.locator('.app-root.focus-mode').waitFor();
    expect(await page.getByTestId('focus-exit').count()).toBe(button ? 1 : 0);
    if (button) expect(await page.getByTestId('focus-exit').getAttribute('title')).toBe('Exit Focus Mode');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(50);
    expect(await page.locator('.app-root.focus-mode').count()).toBe(escape ? 0 : 1);
    await page.close();
  });

  it('leaves focus mode on Ctrl+O and then asks the open dialog', async () => {
    const page = await openPage(project());
    await page.getByTestId('rail-focus').click();
    await page.locator('.app-root.focus-mode').waitFor();
    expect(await page.getByTestId('menubar').count()).toBe(0);
    await page.keyboard.press('Control+o');
    await page.getByTestId('menubar').waitFor();
    await page.waitForFunction(() => (window as any).__parvelCalls.some((c: any) => c.cmd === 'plugin:dialog|open'));
    await page.close();
  });
});

describe('rail and File menu', () => {
  it('opens the export dialog on Ctrl+E only with a project', async () => {
    const home = await openPage({ get_global_config: { theme: 'ink-quill', setup_done: true } });
    await home.getByTestId('start-screen').waitFor();
    await home.keyboard.press('Control+e');
    await home.waitForTimeout(50);
    expect(await home.getByTestId('export-dialog').count()).toBe(0);
    await home.close();

    const page = await openPage(project());
    await page.getByTestId('menubar').waitFor();
    await page.keyboard.press('Control+e');
    await page.getByTestId('export-dialog').waitFor({ state: 'attached' });
    await page.close();
  }, 60000);

  it('lists recent projects without the application data folder', async () => {
    const page = await openPage(
      project({
        get_app_data_dir: '/home/w/.local/share/parvel',
        get_recent_projects: ['/books/Novel/Novel.parvel', '/home/w/.local/share/parvel/Parvel Tour/Parvel Tour.parvel']
      })
    );
    await page.getByTestId('menubar-file').click();
    await page.getByTestId('open-recent').click();
    // Each book by its file name, beside the folder it sits in (no tooltip over the menu).
    const items = await page.getByTestId('recent-list').locator('button').evaluateAll((bs) => bs.map((b) => [...b.children].map((c) => c.textContent)));
    expect(items).toEqual([['Novel.parvel', 'books']]);
    expect(await page.getByTestId('recent-list').locator('[title]').count()).toBe(0);
    await page.close();
  });

  it('reads "Backing Up…" during a backup and toasts "Backup complete."', async () => {
    const page = await openPage(project());
    await page.getByTestId('menubar').waitFor();
    await holdCommand(page, 'backup_project_now');
    await page.getByTestId('menubar-file').click();
    await page.getByTestId('backup-now').click();
    expect(await page.getByTestId('backup-now').textContent()).toBe('Backing Up…');
    expect(await page.getByTestId('backup-now').isDisabled()).toBe(true);
    await page.evaluate(() => (window as any).__release());
    await page.getByTestId('toast-message').waitFor();
    expect(await page.getByTestId('toast-message').textContent()).toBe('Backup complete.');
    expect(await page.getByTestId('toast').textContent()).toContain('✓');
    await page.close();
  });

  it('keeps Save As open with the reason when the copy already exists', async () => {
    const exists = 'A project folder named "Novel copy" already exists in /books.';
    const page = await openPage(project(), { failures: { save_project_as: exists } });
    await page.getByTestId('menubar').waitFor();
    await page.keyboard.press('Control+Shift+S');
    await page.getByTestId('save-as-dialog').waitFor();
    expect(await page.getByTestId('sa-name').inputValue()).toBe('Novel copy');
    expect(await page.getByTestId('sa-location').inputValue()).toBe('/books');
    await page.getByTestId('sa-save').click();
    await page.getByTestId('sa-error').waitFor();
    expect(await page.getByTestId('sa-error').textContent()).toBe(
      `${exists} Choose a different name: Save As makes a separate copy, and your book is already saved automatically.`
    );
    expect(await page.getByTestId('save-as-dialog').count()).toBe(1);
    await page.close();
  });
});

describe('update prompts', () => {
  it('on Linux names a found version and the package manager it comes through, with nothing to install', async () => {
    const page = await openPage({
      get_global_config: { theme: 'ink-quill', setup_done: true },
      'plugin:updater|check': { rid: 1, version: '1.9.0', currentVersion: '1.8.2' }
    });
    await page.getByTestId('update-available').waitFor();
    expect(await page.getByTestId('update-available').textContent()).toContain(
      "Version 1.9.0 of Parvel is available (you have 1.8.2). Parvel is updated through your system's package manager"
    );
    expect(await page.getByTestId('update-available-cancel').count()).toBe(0);
    expect(await page.getByTestId('update-available-confirm').textContent()).toBe('OK');
    await page.getByTestId('update-available-confirm').click();
    await page.getByTestId('update-available').waitFor({ state: 'detached' });
    expect((await callLog(page)).map((c) => c.cmd)).not.toContain('plugin:updater|download_and_install');
    expect(await page.locator('[data-testid^="update-"]').count()).toBe(0);
    await page.close();
  });

  it('shows nothing for a failing check and never checks from a pop-out', async () => {
    const page = await openPage(
      { get_global_config: { theme: 'ink-quill', setup_done: true } },
      { failures: { 'plugin:updater|check': 'offline' } }
    );
    await page.getByTestId('start-screen').waitFor();
    await page.waitForFunction(() => (window as any).__parvelCalls.some((c: any) => c.cmd === 'plugin:updater|check'));
    await page.waitForTimeout(50);
    expect(await page.locator('[data-testid^="update-"]').count()).toBe(0);
    await page.close();

    const popout = await browser.newPage();
    await installStandIn(popout, { label: 'popout-d1', answers: { get_global_config: { theme: 'ink-quill', setup_done: true } } });
    await popout.goto(`${server.url}#/popout/d1`);
    await popout.getByTestId('popout').waitFor({ state: 'attached' });
    await popout.waitForTimeout(300);
    expect((await callLog(popout)).map((c) => c.cmd)).not.toContain('plugin:updater|check');
    await popout.close();
  }, 60000);
});
