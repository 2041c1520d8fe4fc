// Changes other than a chapter's text in a book that refuses every write,
// in Chromium against the real backend: another program (the sqlite3 shell)
// writes the book's file while it is open. A new name from the binder, a
// synopsis and an edited comment keep what was typed across a switch away
// and back, are named by the lasting bar (no passing toast), and are in the
// copy that "Save a Copy As…" makes and opens. In a book opened read-only
// (its open could not be noted), chapters only opened and left are not
// taken for unsaved, and the copy, read-only too, holds every held change.

import { execFileSync } from 'node:child_process';
import { rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launch } from './harness';
import { haveBridge, invokeIn, recordInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const para = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });

describe.skipIf(!haveBridge)('changes the book refuses, through the bridge', { timeout: 120000 }, () => {
  let browser: Browser;
  let bridge: Bridge;
  let page: Page;
  let book = '';
  const ids: Record<string, string> = {};

  const row = (id: string) => page.locator(`[data-testid="binder-item"][data-id="${id}"]`);
  const editorOf = (id: string) => page.locator(`[data-testid="editor-pane"][data-doc-id="${id}"] .manuscript-editor`);
  const synopsis = () => page.locator('[data-testid="synopsis-field"] [role="textbox"]');
  const kept = async () => (await page.getByTestId('refusal-kept').textContent().catch(() => '')) ?? '';
  const comments = () => page.getByTestId('inspector-comments');

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, autosave_interval_ms: 300 } });
    const made = await invokeIn(page, 'create_project', { name: 'Fields', parentDir: bridge.home });
    book = made.dbPath;
    for (const [i, name] of ['Harbour', 'Quay'].entries()) {
      const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name, docType: 'chapter', position: 2 + i });
      ids[name] = doc.id;
      await invokeIn(page, 'update_document_content', { id: doc.id, content: JSON.stringify({ type: 'doc', content: [para(`${name} at dawn.`)] }) });
    }
    await invokeIn(page, 'create_comment', { docId: ids.Harbour, anchorId: 'global', content: 'Check the tide.' });
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    stopBridge(bridge);
  });

  it('keep what was typed, show the bar, and go into the copy', async () => {
    await row(ids.Harbour).click();
    await editorOf(ids.Harbour).waitFor();
    if ((await page.getByTestId('properties-panel').count()) === 0) await page.getByTestId('rail-inspector').click();
    await synopsis().waitFor();
    execFileSync('sqlite3', [book, `UPDATE documents SET notes = 'Noted elsewhere.' WHERE id = '${ids.Quay}'`]);

    // A new name from the binder.
    await row(ids.Quay).locator('.name').dblclick();
    await page.getByTestId('rename-input').waitFor();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Quay at Night');
    await page.keyboard.press('Enter');
    const bar = page.getByTestId('refusal-bar');
    await expect.poll(() => bar.getAttribute('data-kind').catch(() => null), { timeout: 15000 }).toBe('changed');
    await expect.poll(kept).toContain('the name “Quay at Night”');
    expect(await row(ids.Quay).locator('.name').textContent()).toBe('Quay at Night');

    // A synopsis of the first chapter (the double click opened the second).
    await row(ids.Harbour).click();
    await editorOf(ids.Harbour).waitFor();
    await synopsis().click();
    await page.keyboard.type('Fog on the quay.');
    await expect.poll(kept, { timeout: 15000 }).toContain('the synopsis and notes of “Harbour”');

    // An edited comment.
    await page.locator('[data-inspector-tab="comments"]').click();
    await comments().getByRole('button', { name: 'Edit', exact: true }).click();
    await comments().locator('.edit .ProseMirror').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' At noon.');
    await comments().getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(kept, { timeout: 15000 }).toContain('a comment');
    expect(await comments().locator('.body').textContent()).toBe('Check the tide. At noon.');
    expect(await page.getByTestId('toast').count()).toBe(0);

    // A switch away and back shows what was typed, not the file's values.
    await row(ids.Quay).click();
    await editorOf(ids.Quay).waitFor();
    await row(ids.Harbour).click();
    await editorOf(ids.Harbour).waitFor();
    await expect.poll(() => comments().locator('.body').textContent()).toBe('Check the tide. At noon.');
    await page.locator('[data-inspector-tab="synopsis"]').click();
    await expect.poll(() => synopsis().textContent()).toBe('Fog on the quay.');
    expect(await row(ids.Quay).locator('.name').textContent()).toBe('Quay at Night');
    expect(await bar.isVisible()).toBe(true);

    // Save a Copy As…: the copy opens in its place, holding all three.
    await page.getByTestId('refusal-save-copy').click();
    await page.getByTestId('sa-name').fill('Fields Copy');
    await page.getByTestId('sa-save').click();
    await expect.poll(() => invokeIn<string | null>(page, 'get_current_file'), { timeout: 30000 }).toMatch(/Fields Copy\.parvel$/);
    await expect.poll(() => bar.count(), { timeout: 15000 }).toBe(0);
    // The held changes are in the copy before it takes its name.
    const stored = async () => {
      const docs = new Map((await invokeIn<any[]>(page, 'get_all_documents')).map((d) => [d.id, d]));
      const notes = await invokeIn<any[]>(page, 'get_document_comments', { docId: ids.Harbour });
      return [docs.get(ids.Quay)?.name, docs.get(ids.Harbour)?.synopsis, notes.map((c) => c.content)];
    };
    await expect
      .poll(stored, { timeout: 30000 })
      .toEqual(['Quay at Night', 'Fog on the quay.', ['Check the tide. At noon.']]);
    await expect.poll(() => row(ids.Quay).locator('.name').textContent()).toBe('Quay at Night');
    expect(await bar.count()).toBe(0);
  });
});

describe.skipIf(!haveBridge)('a book opened read-only, through the bridge', { timeout: 120000 }, () => {
  let browser: Browser;
  let bridge: Bridge;
  let page: Page;
  let sent: { cmd: string; args: any }[];
  const ids: Record<string, string> = {};

  const row = (id: string) => page.locator(`[data-testid="binder-item"][data-id="${id}"]`);
  const editorOf = (id: string) => page.locator(`[data-testid="editor-pane"][data-doc-id="${id}"] .manuscript-editor`);
  const bar = () => page.getByTestId('refusal-bar');
  const kept = async () => (await page.getByTestId('refusal-kept').textContent().catch(() => '')) ?? '';

  /** Asks the window to close, as its close button would, and waits until the page has let it go. */
  async function closeWindowNow() {
    const closes = sent.filter((s) => s.cmd === 'plugin:window|destroy').length;
    await page.evaluate(() => (window as any).__PARVEL_DELIVER__({ event: 'window:close-requested', payload: null }));
    await expect.poll(() => sent.filter((s) => s.cmd === 'plugin:window|destroy').length, { timeout: 30000 }).toBe(closes + 1);
  }

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    sent = recordInvokes(page);
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, autosave_interval_ms: 300 } });
    const made = await invokeIn(page, 'create_project', { name: 'Shut', parentDir: bridge.home });
    for (const [i, name] of ['Harbour', 'Quay'].entries()) {
      const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name, docType: 'chapter', position: 2 + i });
      ids[name] = doc.id;
      await invokeIn(page, 'update_document_content', { id: doc.id, content: JSON.stringify({ type: 'doc', content: [para(`${name} at dawn.`)] }) });
    }
    // Opened again with its open not noted (a file where the open-books folder goes): held read-only.
    await invokeIn(page, 'close_project');
    const notes = join(bridge.dataDir, 'open-books');
    rmSync(notes, { recursive: true, force: true });
    writeFileSync(notes, 'not a folder');
    await invokeIn(page, 'open_project', { path: made.dbPath });
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    stopBridge(bridge);
  });

  it('chapters only opened are not unsaved, and the copy holds every held change', async () => {
    // Only switching: nothing is marked, no bar, the close asks nothing.
    for (const name of ['Harbour', 'Quay', 'Harbour']) {
      await row(ids[name]).click();
      await editorOf(ids[name]).waitFor();
    }
    await closeWindowNow();
    expect(await page.getByTestId('binder-unsaved').count()).toBe(0);
    expect(await bar().count()).toBe(0);
    // The page comes up again on the book, still open read-only.
    await page.reload();
    await row(ids.Quay).waitFor();

    // A new name and typed text, both refused and held.
    await row(ids.Quay).locator('.name').dblclick();
    await page.getByTestId('rename-input').waitFor();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('Quay at Night');
    await page.keyboard.press('Enter');
    await expect.poll(() => bar().getAttribute('data-kind').catch(() => null), { timeout: 15000 }).toBe('read-only');
    await row(ids.Harbour).click();
    await editorOf(ids.Harbour).click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' Held words.');
    await expect.poll(kept, { timeout: 15000 }).toContain('“Harbour”');
    expect(await kept()).toContain('the name “Quay at Night”');

    // The copy opens read-only too, and holds both.
    await page.getByTestId('refusal-save-copy').click();
    await page.getByTestId('sa-name').fill('Shut Copy');
    await page.getByTestId('sa-save').click();
    await expect.poll(() => invokeIn<string | null>(page, 'get_current_file'), { timeout: 30000 }).toMatch(/Shut Copy\.parvel$/);
    const stored = async () => {
      const docs = new Map((await invokeIn<any[]>(page, 'get_all_documents')).map((d) => [d.id, d]));
      return [docs.get(ids.Quay)?.name, String(docs.get(ids.Harbour)?.content ?? '').includes('Harbour at dawn. Held words.')];
    };
    await expect.poll(stored, { timeout: 30000 }).toEqual(['Quay at Night', true]);
    await expect.poll(() => row(ids.Quay).locator('.name').textContent()).toBe('Quay at Night');
    // Nothing is held any longer.
    expect(await bar().count()).toBe(0);
    expect(await page.getByTestId('binder-unsaved').count()).toBe(0);
  });
});
