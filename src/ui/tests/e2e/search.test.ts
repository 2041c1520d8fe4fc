// Find and replace, the project search panel and the main window's side of
// the pop-out messages, in Chromium against the real backend through the
// loopback bridge. The two-window cases open a second page of the same
// bridge as the window "popout-<id>". Commands not routed yet skip their
// test by name.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { launch } from './harness';
import { haveBridge, invokeIn, recordInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const routed = new Set(routedCommands());
const needs = (...cmds: string[]) => !cmds.every((c) => routed.has(c));

const json = (...paras: string[]) =>
  JSON.stringify({ type: 'doc', content: paras.map((t) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] })) });

const plain = (raw: string) => {
  const text = (n: any): string => (n.text ?? '') + (n.content ?? []).map(text).join('|');
  return raw && raw.startsWith('{') ? text(JSON.parse(raw)).replace(/^\|+/, '') : raw;
};

describe.skipIf(!haveBridge)('find and replace and the project search through the bridge', { timeout: 120000 }, () => {
  let browser: Browser;
  let context: BrowserContext;
  let bridge: Bridge;
  let page: Page;
  let sent: { cmd: string; args: any }[];
  const ids: Record<string, string> = {};
  let made: any;

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    page = await context.newPage();
    sent = recordInvokes(page);
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, autosave_interval_ms: 300 } });
    made = await invokeIn(page, 'create_project', { name: 'Search Test', parentDir: bridge.home });
    const folders = await invokeIn(page, 'get_system_folder_ids');
    const zebras = (n: number) => json(Array.from({ length: n }, () => 'zebra').join(' '));
    const docs: [string, string, string, string?][] = [
      ['Alpha', folders.draftId, json("a cat and a cat's toy")],
      ['Cat', folders.draftId, json('the cat sat'), 'a cat in the notes'],
      ['Herd one', folders.draftId, zebras(600)],
      ['Herd two', folders.draftId, zebras(600)],
      ['Noted', folders.notesId, json('a ferret in the notes folder')],
      ['Binned', folders.trashId, json('a lost ferret')],
      ['Pop', folders.draftId, json('popped text')],
      ['Pop two', folders.draftId, json('second popped')]
    ];
    for (const [i, [name, parentId, content, notes]] of docs.entries()) {
      const doc = await invokeIn(page, 'create_document', { parentId, name, docType: 'chapter', position: i });
      ids[name] = doc.id;
      await invokeIn(page, 'update_document_content', { id: doc.id, content });
      if (notes) await invokeIn(page, 'update_document_meta', { id: doc.id, synopsis: '', notes, labelId: null, statusId: null });
    }
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
  });

  afterAll(async () => {
    await context?.close();
    await browser?.close();
    stopBridge(bridge);
  });

  const stored = async (name: string) => plain((await invokeIn<string>(page, 'get_document_content', { id: ids[name] })) ?? '');

  async function openDoc(name: string): Promise<void> {
    await page.keyboard.press('Escape');
    if (await page.getByTestId('project-search').isVisible()) await page.getByTitle('Close (Esc)').first().click();
    await page.locator(`[data-testid="binder-item"][data-id="${ids[name]}"]`).click();
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids[name]}"] .manuscript-editor`).waitFor();
  }

  async function search(term: string): Promise<void> {
    if (!(await page.getByTestId('project-search').isVisible())) await page.keyboard.press('Control+Shift+F');
    await page.getByTestId('search-input').fill(term);
    // the search runs 250 ms after the last change
    await page.waitForTimeout(400);
    await expect.poll(() => page.getByTestId('search-summary').innerText()).toMatch(/results? in|No results/);
  }

  it.skipIf(needs('update_document_content'))('finds in the open document and replaces with a curly apostrophe', async () => {
    await openDoc('Alpha');
    await page.locator('.manuscript-editor').first().click();
    await page.keyboard.press('Control+Home');
    await page.keyboard.press('Control+h');
    await page.getByTestId('find-input').fill('cat');
    await expect.poll(() => page.getByTestId('find-count').innerText()).toBe('1 of 2');
    expect(await page.locator('.search-match').count()).toBe(2);
    await page.getByTestId('find-input').press('Enter');
    await expect.poll(() => page.getByTestId('find-count').innerText()).toBe('2 of 2');
    await page.getByTestId('replace-input').fill("dog'");
    await page.getByTestId('replace-one').click();
    await expect.poll(() => stored('Alpha'), { timeout: 5000 }).toBe("a cat and a dog\u2019's toy");
    await page.getByTestId('find-input').press('Escape');
    await expect.poll(() => page.getByTestId('find-bar').count()).toBe(0);
    expect(await page.locator('.search-match').count()).toBe(0);
  });

  it.skipIf(needs('get_document_content'))('caps a search at 1000 hits and counts the steps against the cap', async () => {
    await search('zebra');
    expect(await page.getByTestId('search-summary').innerText()).toContain('1000+ results in 2 files');
    await page.getByTestId('search-next').click();
    await expect.poll(() => page.getByTestId('search-summary').innerText()).toContain('1 of 1000+');
  });

  it.skipIf(needs('get_document_content'))('shows title, text and notes hits of one document as one group, title first', async () => {
    await search('cat');
    const group = page.locator(`[data-testid="search-group"][data-doc-id="${ids.Cat}"]`);
    const fields = await group.getByTestId('search-hit').evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.field));
    expect(fields).toEqual(['title', 'text', 'notes']);
  });

  it.skipIf(needs('update_document_content'))('lists a Notes-folder document under the manuscript; replaces a Trash hit with "1" and never with "All"', async () => {
    await search('ferret');
    const sections = page.getByTestId('search-section');
    expect(await sections.evaluateAll((els) => els.map((e) => (e as HTMLElement).dataset.key))).toEqual(['draft', 'trash']);
    const manuscript = page.locator('[data-testid="search-section"][data-key="draft"]');
    expect(await manuscript.locator(`[data-testid="search-group"][data-doc-id="${ids.Noted}"]`).count()).toBe(1);
    // the Trash section starts collapsed, its hit still counts
    expect(await page.locator('[data-testid="search-section"][data-key="trash"] [data-testid="search-hit"]').count()).toBe(0);
    await page.getByTestId('search-toggle-replace').click();
    await page.getByTestId('search-replace-input').fill('stoat');
    await page.getByTestId('search-replace-all').click();
    await expect.poll(() => stored('Noted')).toBe('a stoat in the notes folder');
    expect(await stored('Binned')).toBe('a lost ferret');
    await expect.poll(() => page.getByTestId('search-summary').innerText()).toContain('1 result in 1 file');
    await page.getByTestId('search-prev').click();
    await expect.poll(() => page.getByTestId('search-summary').innerText()).toContain('1 of 1');
    await page.getByTestId('search-replace-one').click();
    await expect.poll(() => stored('Binned')).toBe('a lost stoat');
  });

  it.skipIf(needs('update_document_content'))('saves a pop-out\'s text one autosave interval after it arrives, with its pasted words, and reports the count', async () => {
    const popout = await context.newPage();
    const origin = new URL(bridge.url);
    await popout.goto(`${origin.origin}/?parvel-token=${origin.searchParams.get('parvel-token')}&parvel-label=popout-${ids.Pop}#/popout/${ids.Pop}`);
    await popout.getByTestId('popout').waitFor({ state: 'attached' });
    expect(await popout.evaluate(() => (window as any).__PARVEL__.label)).toBe(`popout-${ids.Pop}`);
    await popout.evaluate(async () => {
      const w = window as any;
      w.__counted = [];
      await w.__PARVEL__.listen('document-counted', (m: any) => w.__counted.push(m.payload));
    });
    const before = sent.length;
    const content = json('one two three four');
    const contentTwo = json('five six');
    await popout.evaluate(
      async ([a, b, ca, cb]) => {
        const w = window as any;
        await w.__PARVEL__.emit('popout-update', { docId: a, content: ca, pastedWords: 3, pastedChars: 9 });
        await w.__PARVEL__.emit('popout-update', { docId: b, content: cb, pastedWords: 1, pastedChars: 3 });
      },
      [ids.Pop, ids['Pop two'], content, contentTwo] as const
    );
    await expect.poll(() => sent.slice(before).filter((s) => s.cmd === 'update_document_content').length, { timeout: 5000 }).toBe(2);
    const saves = sent.slice(before).filter((s) => s.cmd === 'update_document_content').map((s) => s.args);
    expect(saves).toEqual([
      { id: ids.Pop, content, pastedWords: 3 },
      { id: ids['Pop two'], content: contentTwo, pastedWords: 1 }
    ]);
    // The two saves run side by side, so their counts may come in either order.
    const counted = async () =>
      ((await popout.evaluate(() => (window as any).__counted)) as { id: string; words: number }[]).sort((a, b) => b.words - a.words);
    await expect.poll(counted).toEqual([
      { id: ids.Pop, words: 4 },
      { id: ids['Pop two'], words: 2 }
    ]);
    expect(await stored('Pop')).toBe('one two three four');
    await popout.close();
  });

  it.skipIf(needs('update_document_content', 'open_project'))('does not save a late pop-out update into the next project', async () => {
    const popout = await context.newPage();
    const origin = new URL(bridge.url);
    await popout.goto(`${origin.origin}/?parvel-token=${origin.searchParams.get('parvel-token')}&parvel-label=popout-${ids.Pop}#/popout/${ids.Pop}`);
    await popout.getByTestId('popout').waitFor({ state: 'attached' });
    const other = await invokeIn(page, 'create_project', { name: 'Other', parentDir: bridge.home });
    void other;
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    const before = sent.length;
    await popout.evaluate(
      async ([id]) => (window as any).__PARVEL__.emit('popout-update', { docId: id, content: '{"type":"doc"}', pastedWords: 0 }),
      [ids.Pop] as const
    );
    await page.waitForTimeout(1000);
    expect(sent.slice(before).filter((s) => s.cmd === 'update_document_content')).toEqual([]);
    await popout.close();
  });
});
