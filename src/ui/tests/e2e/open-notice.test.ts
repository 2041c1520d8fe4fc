// A book from elsewhere, opened from the start screen in Chromium against
// the real backend: it is read into a new file, and the notice of where the
// book as it was is kept stays on screen until the writer closes it, its
// long path wrapping inside the box, with a button that shows that copy;
// once closed, File ▸ Show Opening Notice brings it back until the book is
// left.

import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bridgeSession, haveBridge, invokeIn, makeShelfBook, overrideInvokes, recordInvokes } from './bridge-harness';

describe.skipIf(!haveBridge)('the notice of a book from elsewhere', { timeout: 120000 }, () => {
  const session = bridgeSession();
  let page: Page;
  let sent: { cmd: string; args: any }[];

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1100, height: 800 });
    sent = recordInvokes(page);
    // The file manager is not started from a test: the command's answer stands in for it.
    await overrideInvokes(page, { show_kept_copy: () => ({ value: null }) });
  });

  afterAll(async () => {
    await page?.close();
  });

  it('stays until closed, wraps its path and shows the copy kept', async () => {
    const book = await makeShelfBook(page, session.bridge!, 'Brought In');
    await invokeIn(page, 'close_project');
    // Another program added a table of its own.
    execFileSync('sqlite3', [book.dbPath, 'CREATE TABLE their_notes (x TEXT);']);
    await page.reload();
    await page.locator(`[data-testid="recent-book"][data-path="${book.dbPath}"] .cover-button`).click();
    await page.getByTestId('workspace').waitFor();
    const notice = page.getByTestId('open-notice');
    await expect.poll(() => notice.textContent()).toContain('read it into a new file of its own');
    const opened = sent.filter((s) => s.cmd === 'open_project');
    expect(opened).toHaveLength(1);
    // the words stay inside the box, however long the path
    const fits = await page.getByTestId('open-notice-text').evaluate((p) => p.scrollWidth <= p.clientWidth + 1);
    expect(fits).toBe(true);
    await page.getByTestId('open-notice-show').click();
    await expect.poll(() => sent.filter((s) => s.cmd === 'show_kept_copy').length).toBe(1);
    // no timer takes it away: it goes when the writer closes it
    expect(await notice.count()).toBe(1);
    await page.getByTestId('open-notice-close').click();
    await expect.poll(() => notice.count()).toBe(0);

    // read again from the File menu, the very notice with its button
    await page.getByTestId('menubar-file').click();
    await page.getByTestId('file-menu').getByRole('menuitem', { name: 'Show Opening Notice' }).click();
    await expect.poll(() => notice.textContent()).toContain('read it into a new file of its own');
    await expect.poll(() => page.getByTestId('file-menu').count()).toBe(0);
    await page.getByTestId('open-notice-show').click();
    await expect.poll(() => sent.filter((s) => s.cmd === 'show_kept_copy').length).toBe(2);
    await page.getByTestId('open-notice-close').click();
    await expect.poll(() => notice.count()).toBe(0);

    // the notice belongs to that open: a book opened afresh has none to show
    await invokeIn(page, 'close_project');
    await page.reload();
    await page.locator(`[data-testid="recent-book"][data-path="${book.dbPath}"] .cover-button`).click();
    await page.getByTestId('workspace').waitFor();
    await page.getByTestId('menubar-file').click();
    await page.getByTestId('file-menu').getByRole('menuitem', { name: 'Close Project' }).waitFor();
    expect(await page.getByTestId('show-open-notice').count()).toBe(0);
    expect(await notice.count()).toBe(0);
    await page.keyboard.press('Escape');
  });
});
