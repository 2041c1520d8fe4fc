// A book that refuses the writer's saves, in Chromium against the real
// backend: another program (the sqlite3 shell) writes the book's file while
// it is open. The text typed since stays in the editor through the
// continuous view and back; "Reload from the File" asks first, naming what
// is lost, and only then opens the book as the other program left it.

import { execFileSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launch } from './harness';
import { haveBridge, invokeIn, overrideInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const para = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });

describe.skipIf(!haveBridge)('a save the book refuses, through the bridge', { timeout: 120000 }, () => {
  let browser: Browser;
  let bridge: Bridge;
  let page: Page;
  let book = '';
  const ids: Record<string, string> = {};
  // The answers given to the native message boxes, and what they said.
  const answers: string[] = [];
  const asked: string[] = [];

  const editorOf = (id: string) => page.locator(`[data-testid="editor-pane"][data-doc-id="${id}"] .manuscript-editor`);
  const stored = async (id: string) => (await invokeIn<string>(page, 'get_document_content', { id })) ?? '';

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await overrideInvokes(page, {
      'plugin:dialog|message': (args) => {
        asked.push(String(args?.message ?? ''));
        return { value: answers.shift() ?? 'Cancel' };
      }
    });
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, autosave_interval_ms: 300 } });
    await page.evaluate(() => localStorage.setItem('parvel.viewTour.scrivenings.offered', '1'));
    const made = await invokeIn(page, 'create_project', { name: 'Refused', parentDir: bridge.home });
    book = made.dbPath;
    for (const [i, name] of ['Harbour', 'Quay'].entries()) {
      const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name, docType: 'chapter', position: 2 + i });
      ids[name] = doc.id;
      await invokeIn(page, 'update_document_content', { id: doc.id, content: JSON.stringify({ type: 'doc', content: [para(`${name} at dawn.`)] }) });
    }
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    stopBridge(bridge);
  });

  it('keeps the text through the continuous view, and reloads from the file only once the writer agrees', async () => {
    await page.locator(`[data-testid="binder-item"][data-id="${ids.Harbour}"]`).click();
    await editorOf(ids.Harbour).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' Typed first.');
    await expect.poll(() => stored(ids.Harbour), { timeout: 15000 }).toContain('Typed first.');

    execFileSync('sqlite3', [book, `UPDATE documents SET name = 'Quay, renamed elsewhere' WHERE id = '${ids.Quay}'`]);
    await page.keyboard.type(' Kept words.');
    const bar = page.getByTestId('refusal-bar');
    await expect.poll(() => bar.getAttribute('data-kind'), { timeout: 15000 }).toBe('changed');
    expect(await page.getByTestId('toast').count()).toBe(0);

    // Into the continuous view and out: the text is there each time.
    await page.getByTestId('rail-scrivenings').click();
    await page.getByTestId('continuous-view').waitFor();
    const section = page.locator(`[data-testid="scriv-section"][data-doc-id="${ids.Harbour}"] .scriv-editor-content`);
    await expect.poll(() => section.textContent()).toBe('Harbour at dawn. Typed first. Kept words.');
    expect(await bar.isVisible()).toBe(true);
    await page.getByRole('button', { name: 'Close Continuous View' }).click();
    await page.getByTestId('continuous-view').waitFor({ state: 'detached' });
    await expect.poll(() => editorOf(ids.Harbour).textContent()).toBe('Harbour at dawn. Typed first. Kept words.');

    // Reload from the File asks, naming what is lost; Cancel keeps everything.
    answers.push('Cancel');
    await page.getByTestId('refusal-reload').click();
    await expect.poll(() => asked.length).toBe(1);
    expect(asked[0]).toContain('“Harbour”');
    expect(asked[0]).toContain('cannot be brought back');
    await expect.poll(() => page.getByTestId('refusal-reload').isEnabled()).toBe(true);
    expect(await editorOf(ids.Harbour).textContent()).toBe('Harbour at dawn. Typed first. Kept words.');
    expect(await bar.isVisible()).toBe(true);

    // Agreed: the book as the other program left it, saving again.
    answers.push('Reload and Lose It');
    await page.getByTestId('refusal-reload').click();
    await expect.poll(() => bar.count(), { timeout: 15000 }).toBe(0);
    await expect.poll(() => page.locator(`[data-testid="binder-item"][data-id="${ids.Quay}"] .name`).textContent()).toBe('Quay, renamed elsewhere');
    await page.locator(`[data-testid="binder-item"][data-id="${ids.Harbour}"]`).click();
    await expect.poll(() => editorOf(ids.Harbour).textContent()).toBe('Harbour at dawn. Typed first.');
    await editorOf(ids.Harbour).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' Saved again.');
    await expect.poll(() => stored(ids.Harbour), { timeout: 15000 }).toContain('Typed first. Saved again.');
  });
});
