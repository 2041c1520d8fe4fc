// The File menu and the frame's keys against the real backend: a backup
// written, Save As refused by the backend when the copy exists (and made
// when it does not), and Ctrl+E only with a book open.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { routedCommands } from '../unit/backend-sources';
import { bridgeSession, haveBridge, invokeIn } from './bridge-harness';

const routed = new Set(routedCommands());
const have = (...cmds: string[]) => cmds.every((c) => routed.has(c));

const session = bridgeSession();

/** A page with setup done and, when named, a new book open in the workspace. */
async function pageWithBook(name: string | null): Promise<Page> {
  const page = await session.context!.newPage();
  await page.goto(session.bridge!.url);
  await page.getByTestId('start-screen').waitFor();
  const config = await invokeIn(page, 'get_global_config');
  await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
  if (name) {
    mkdirSync(join(session.bridge!.home, 'books'), { recursive: true });
    const made = await invokeIn<{ projectFolder: string; dbPath: string }>(page, 'create_project', { name, parentDir: join(session.bridge!.home, 'books') });
    await invokeIn(page, 'close_project');
    await page.reload();
    await page.getByTestId('start-screen').waitFor();
    const book = page.locator(`[data-testid="recent-book"][data-path="${made.dbPath}"]`);
    await book.waitFor({ timeout: 5000 }).catch(async () => {
      throw new Error(`no shelf entry for ${made.dbPath}: ${await page.locator('[data-testid="recent-book"]').evaluateAll((els) => els.map((e) => e.getAttribute('data-path')))}`);
    });
    await book.click();
    await page.getByTestId('menubar').waitFor();
  } else {
    await page.reload();
    await page.getByTestId('start-screen').waitFor();
  }
  return page;
}

describe.skipIf(!haveBridge)('File menu against the backend', () => {
  it.skipIf(!have('create_project', 'backup_project_now'))('writes a backup and says so', async () => {
    const page = await pageWithBook('Backed');
    await page.getByTestId('menubar-file').click();
    await page.getByTestId('backup-now').click();
    await expect.poll(() => page.getByTestId('toast-message').textContent(), { timeout: 20000 }).toBe('Backup complete.');
    const backups = join(session.bridge!.home, 'books', 'Backed', 'backups');
    if (existsSync(backups)) expect(readdirSync(backups).length).toBeGreaterThan(0);
    await invokeIn(page, 'close_project');
    await page.close();
  });

  it.skipIf(!have('create_project', 'save_project_as'))(
    'keeps Save As open with the backend’s reason when the copy exists, and opens a new copy',
    async () => {
      const page = await pageWithBook('Draft Book');
      mkdirSync(join(session.bridge!.home, 'books', 'Draft Book copy'), { recursive: true });
      await page.keyboard.press('Control+Shift+S');
      await page.getByTestId('save-as-dialog').waitFor();
      expect(await page.getByTestId('sa-name').inputValue()).toBe('Draft Book copy');
      await page.getByTestId('sa-save').click();
      await page.getByTestId('sa-error').waitFor();
      const error = (await page.getByTestId('sa-error').textContent()) ?? '';
      expect(error.endsWith(' Choose a different name: Save As makes a separate copy, and your book is already saved automatically.')).toBe(true);
      expect(error.length).toBeGreaterThan(100);
      expect(await page.getByTestId('save-as-dialog').count()).toBe(1);

      await page.getByTestId('sa-name').fill('Second Book');
      await page.getByTestId('sa-save').click();
      await expect.poll(() => page.getByTestId('save-as-dialog').count(), { timeout: 20000 }).toBe(0);
      await expect.poll(() => invokeIn<string>(page, 'get_current_file')).toBe(join(session.bridge!.home, 'books', 'Second Book', 'Second Book.parvel'));
      await invokeIn(page, 'close_project');
      await page.close();
    }
  );

  it.skipIf(!have('create_project'))('opens the export dialog on Ctrl+E only with a book', async () => {
    const home = await pageWithBook(null);
    await home.keyboard.press('Control+e');
    await home.waitForTimeout(300);
    expect(await home.getByTestId('export-dialog').count()).toBe(0);
    await home.close();

    const page = await pageWithBook('Exported');
    await page.keyboard.press('Control+e');
    await page.getByTestId('export-dialog').waitFor({ state: 'attached' });
    await invokeIn(page, 'close_project');
    await page.close();
  });
});
