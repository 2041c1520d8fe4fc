// The codex view in Chromium against the real backend: saving entries,
// the uncategorized block and drags, search snippets, exports read by their
// consumers, the import from another book, and the role colours on the
// mention card and in the palette.

import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bridgeSession, haveBridge, invokeIn, overrideInvokes, recordInvokes } from './bridge-harness';

describe.skipIf(!haveBridge)('the codex view', { timeout: 180000 }, () => {
  const session = bridgeSession();
  let page: Page;
  let sent: { cmd: string; args: any }[];
  let otherBook = '';
  let savePath = '';
  const ids: Record<string, string> = {};

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1300, height: 850 });
    sent = recordInvokes(page);
    await overrideInvokes(page, {
      'plugin:dialog|save': () => ({ value: savePath }),
      'plugin:dialog|open': () => ({ value: otherBook })
    });
    await page.goto(session.bridge!.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });

    // The other book of the series, with three characters.
    const other = await invokeIn(page, 'create_project', { name: 'Book One', parentDir: session.bridge!.home });
    otherBook = other.dbPath;
    for (const name of ['Mara', 'Tobin', 'Vesk']) await invokeIn(page, 'create_codex_entry', { entryType: 'character', name });

    const made = await invokeIn(page, 'create_project', { name: 'Book Two', parentDir: session.bridge!.home });
    const add = async (key: string, entryType: string, name: string, fields?: string) => {
      const e = await invokeIn(page, 'create_codex_entry', { entryType, name });
      ids[key] = e.id;
      if (fields !== undefined) await invokeIn(page, 'update_codex_entry', { id: e.id, name, aliases: '[]', portraitPath: null, fields, templateId: null });
    };
    await add('ann', 'character', 'Ann', 'this is not json');
    await add('bo', 'character', 'Bo', JSON.stringify({ role: 'Antagonist', not_names: 'bo tree\nelbow room' }));
    await add('cy', 'character', 'Cy', JSON.stringify({ role: 'Protagonist' }));
    await add('stray', 'vanished-category', 'Wanderer');
    for (let i = 0; i < 3; i++) {
      const d = await invokeIn(page, 'create_document', { parentId: made.draftId, name: `Chapter ${i + 1}`, docType: 'chapter', position: i });
      const text = i === 1 ? 'Bo met Cy. Bo left.' : 'Nobody here.';
      await invokeIn(page, 'update_document_content', {
        id: d.id,
        content: JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] })
      });
      ids[`ch${i}`] = d.id;
    }
    await page.reload();
    await page.locator(`[data-testid="binder-item"][data-id="${ids.ch0}"]`).waitFor();
    await page.getByTestId('rail-codex').click();
    await page.getByTestId('codex-view').waitFor();
  });

  afterAll(async () => {
    await page?.close();
  });

  const row = (id: string) => page.locator(`[data-testid="codex-sidebar"] [data-entry-id="${id}"]`);
  const entries = () => invokeIn<any[]>(page, 'get_codex_entries');
  const stored = async (id: string) => (await entries()).find((e) => e.id === id);

  it('offers its tour once, and the tour starts on the home', async () => {
    const offer = page.locator('[data-view-tour-offer="codex"]');
    await offer.waitFor();
    await offer.getByRole('button', { name: 'Show me around' }).click();
    await page.locator('.driver-popover').waitFor();
    expect(await page.getByTestId('codex-entry-page').count()).toBe(0);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.driver-popover').count()).toBe(0);
    await expect.poll(() => offer.count()).toBe(0);
    // the title bar's Help menu starts it again
    await page.locator('[data-view-header="Codex"] [data-view-tour="codex"]').click();
    await page.getByRole('menuitem', { name: 'Show me around the Codex' }).click();
    await page.locator('.driver-popover').waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.driver-popover').count()).toBe(0);
  });

  it('an entry whose fields are not JSON opens empty, and a name typed and closed at once is saved as an object', async () => {
    await row(ids.ann).click();
    const name = page.getByLabel('Character name');
    await expect.poll(() => name.inputValue()).toBe('Ann');
    await expect.poll(() => page.getByLabel('Summary').inputValue()).toBe('');
    await name.fill('Annabel');
    await page.getByLabel('Codex: all entries').click();
    await expect.poll(async () => (await stored(ids.ann))?.name).toBe('Annabel');
    expect(typeof JSON.parse((await stored(ids.ann)).fields)).toBe('object');
  });

  it('counts mentions in the Draft and lists them under Mentions', async () => {
    await row(ids.bo).click();
    await expect.poll(() => page.getByTitle("Where it's named").textContent()).toBe('2 mentions');
    await page.locator('[data-tab="mentions"]').click();
    await expect(page.locator('[data-place="draft"] .pill').allTextContents()).resolves.toEqual([expect.stringContaining('Chapter 2')]);
    await page.getByLabel('Codex: all entries').click();
  });

  it('an entry of a deleted category shows under Uncategorized and drags onto a category; a drag back to its own place sends nothing', async () => {
    await expect.poll(() => page.locator('.stray').getByText('Wanderer').count()).toBe(1);
    const drag = async (from: string, to: string, where: 'top' | 'bottom') => {
      const a = (await row(from).boundingBox())!;
      const b = (await row(to).boundingBox())!;
      await page.mouse.move(a.x + 20, a.y + a.height / 2);
      await page.mouse.down();
      await page.mouse.move(a.x + 20, a.y + a.height / 2 + 12, { steps: 3 });
      const y = where === 'top' ? b.y + 3 : b.y + b.height - 3;
      await page.mouse.move(b.x + 30, y, { steps: 6 });
      await page.mouse.up();
    };
    const before = sent.filter((s) => s.cmd === 'move_codex_entry').length;
    await drag(ids.bo, ids.cy, 'top');
    await page.waitForTimeout(300);
    expect(sent.filter((s) => s.cmd === 'move_codex_entry').length).toBe(before);

    await drag(ids.stray, ids.cy, 'bottom');
    await expect.poll(async () => (await stored(ids.stray))?.entry_type).toBe('character');
    expect(sent.filter((s) => s.cmd === 'move_codex_entry').at(-1)!.args).toEqual({ id: ids.stray, entryType: 'character', newIndex: 3 });
    await expect.poll(() => page.locator('.stray').count()).toBe(0);
    // the release opened nothing
    expect(await page.getByTestId('codex-entry-page').count()).toBe(0);
    // A row's click within 400 ms after a drag ends counts as the drag's own
    // release and is ignored; the next tests click rows, so let that pass.
    await page.waitForTimeout(400);
  });

  it('finds a word that is only among the not-names, labelled "Not this entry"', async () => {
    await page.getByTitle('Find any entry from anywhere in Parvel').click();
    await page.keyboard.type('elbow');
    const snippet = row(ids.bo).locator('.snippet');
    await expect.poll(() => snippet.textContent()).toContain('Not this entry:');
    expect(await snippet.locator('mark').textContent()).toBe('elbow');
    await page.keyboard.press('Escape');
    await expect.poll(() => row(ids.ann).count()).toBe(1);
    // the whole list is back once no row shows a search snippet
    await expect.poll(() => page.locator('[data-testid="codex-sidebar"] .snippet').count()).toBe(0);
  });

  it('exports a sheet with a safe file name, read by qpdf and pandoc', async () => {
    await row(ids.cy).click();
    await page.getByLabel('Character name').fill('Tom/Jerry: Who?');
    for (const [format, file] of [
      ['pdf', 'sheet.pdf'],
      ['docx', 'sheet.docx']
    ]) {
      savePath = join(session.bridge!.home, file);
      await page.getByTestId('codex-export-sheet').click();
      await page.locator(`[data-format="${format}"]`).click();
      await expect.poll(() => existsSync(savePath), { timeout: 60000 }).toBe(true);
    }
    const dialogs = sent.filter((s) => s.cmd === 'plugin:dialog|save');
    // a safe name, in the folder of the book
    expect(dialogs[0].args.options.defaultPath).toBe(join(session.bridge!.home, 'Book Two', 'TomJerry Who.pdf'));
    execFileSync('qpdf', ['--check', join(session.bridge!.home, 'sheet.pdf')]);
    expect(execFileSync('pdftotext', [join(session.bridge!.home, 'sheet.pdf'), '-']).toString()).toContain('Tom/Jerry: Who?');
    expect(execFileSync('pandoc', ['-t', 'plain', join(session.bridge!.home, 'sheet.docx')]).toString()).toMatch(/protagonist/i);
    expect(await page.getByTestId('codex-export-status').count()).toBe(0);
    await page.getByLabel('Codex: all entries').click();
  });

  it('imports two of three entries from another book, then offers nothing new', async () => {
    await page.getByRole('button', { name: 'Import from Another Book…' }).click();
    const dialog = page.getByTestId('codex-import-modal');
    await dialog.waitFor();
    const run = dialog.getByRole('button', { name: /^Import/ });
    await expect.poll(() => run.textContent()).toBe('Import 3');
    await dialog.locator('label', { hasText: 'Vesk' }).locator('input').uncheck();
    await run.click();
    await expect.poll(() => page.getByText('Added 2 entries from Book One.').count()).toBe(1);
    expect((await entries()).map((e) => e.name)).toEqual(expect.arrayContaining(['Mara', 'Tobin']));

    await page.getByRole('button', { name: 'Import from Another Book…' }).click();
    await dialog.waitFor();
    await dialog.locator('label', { hasText: 'Vesk' }).locator('input').check();
    await dialog.getByRole('button', { name: 'Import 1' }).click();
    await expect.poll(() => dialog.count()).toBe(0);

    await page.getByRole('button', { name: 'Import from Another Book…' }).click();
    await dialog.waitFor();
    expect(await dialog.locator('input[type="checkbox"]:checked').count()).toBe(0);
    await expect(dialog.getByRole('button', { name: 'Import', exact: true }).isDisabled()).resolves.toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
  });

  it('the mention card shows the role chip in its colour, and the palette tints the avatar', async () => {
    await page.locator('[data-testid="codex-view"] [aria-label="Close the Codex"]').first().click();
    await page.locator(`[data-testid="binder-item"][data-id="${ids.ch1}"]`).click();
    const mention = page.locator('.codex-mention', { hasText: 'Bo' }).first();
    await mention.waitFor();
    await mention.hover();
    const chip = page.getByTestId('codex-card-role');
    await expect.poll(() => chip.textContent(), { timeout: 5000 }).toBe('Antagonist');
    expect(await chip.evaluate((el) => [getComputedStyle(el).color, getComputedStyle(el).backgroundColor])).toEqual([
      'rgb(180, 80, 80)',
      'rgba(180, 80, 80, 0.2)'
    ]);
    await page.mouse.move(5, 5);
    await page.keyboard.press('Control+k');
    await page.getByTestId('codex-quick-open').waitFor();
    await page.keyboard.type('Bo');
    const avatar = page.getByTestId('quick-open-row').first().locator('.avatar');
    expect(await avatar.evaluate((el) => getComputedStyle(el).getPropertyValue('--avatar-tint').trim())).toBe('#b45050');
    await page.keyboard.press('Escape');
  });
});
