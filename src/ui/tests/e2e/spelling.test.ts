// Spelling in the editor pane, in Chromium against the real backend through
// the bridge: the underline after leaving a word, the menu and its
// "Add to Dictionary", text marked as no language, and a locale whose word
// list is missing.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bridgeSession, haveBridge, invokeIn, recordInvokes } from './bridge-harness';

function para(text: string, marks?: unknown[]) {
  return { type: 'paragraph', content: [{ type: 'text', text, ...(marks ? { marks } : {}) }] };
}

describe.skipIf(!haveBridge)('spelling in the editor', { timeout: 120000 }, () => {
  const session = bridgeSession();
  let page: Page;
  let sent: { cmd: string; args: any }[];
  const ids: Record<string, string> = {};

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1300, height: 850 });
    sent = recordInvokes(page);
    await page.goto(session.bridge!.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, custom_dictionary: [] } });
    const made = await invokeIn(page, 'create_project', { name: 'Spelling Test', parentDir: session.bridge!.home });
    const docs: [string, unknown][] = [
      ['Typing', { type: 'doc', content: [para('A house by the sea and')] }],
      ['Foreign', { type: 'doc', content: [para('Plain wrods here.'), para('Zorblat qwixt', [{ type: 'lang', attrs: { lang: 'none' } }])] }],
      ['Long', { type: 'doc', content: Array.from({ length: 300 }, (_, i) => para(`Paragraph ${i} of a gralp by the sea.`)) }]
    ];
    for (const [i, [name, content]] of docs.entries()) {
      const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name, docType: 'chapter', position: i });
      ids[name] = doc.id;
      await invokeIn(page, 'update_document_content', { id: doc.id, content: JSON.stringify(content) });
    }
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
  });

  afterAll(async () => {
    await page?.close();
  });

  async function open(name: string) {
    await page.locator(`[data-testid="binder-item"][data-id="${ids[name]}"]`).click();
    const editor = page.locator(`[data-testid="editor-pane"][data-doc-id="${ids[name]}"] .manuscript-editor`);
    await editor.waitFor();
    return editor;
  }

  it('underlines a misspelt word once the caret leaves it, and adds it from the menu', async () => {
    const editor = await open('Typing');
    await editor.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' hosue');
    await page.waitForTimeout(900);
    // the caret is still in the word
    expect(await editor.locator('.spell-error').count()).toBe(0);
    await page.keyboard.type(' now');
    await expect.poll(() => editor.locator('.spell-error').allTextContents(), { timeout: 15000 }).toEqual(['hosue']);
    expect(await editor.getAttribute('spellcheck')).toBe('false');

    await editor.locator('.spell-error').click({ button: 'right' });
    const menu = page.getByTestId('spell-menu');
    await menu.waitFor();
    const labels = await menu.getByRole('menuitem').allTextContents();
    expect(labels.map((l) => l.trim())).toContain('house');
    await menu.getByRole('menuitem', { name: 'Add "hosue" to Dictionary' }).click();
    await expect.poll(() => sent.some((s) => s.cmd === 'add_to_dictionary' && s.args.word === 'hosue')).toBe(true);
    await expect.poll(() => editor.locator('.spell-error').count()).toBe(0);
    await expect(menu.count()).resolves.toBe(0);
  });

  it('never marks text under the language "none"', async () => {
    const editor = await open('Foreign');
    await expect.poll(() => editor.locator('.spell-error').allTextContents(), { timeout: 15000 }).toEqual(['wrods']);
  });

  it('marks the text near the view of a long chapter, and the text scrolled to', async () => {
    const editor = await open('Long');
    const paragraph = (i: number) => editor.locator('p').nth(i);
    await expect.poll(() => paragraph(0).locator('.spell-error').allTextContents(), { timeout: 15000 }).toEqual(['gralp']);
    // Far below the view nothing is marked (once the view has been measured).
    await expect.poll(() => paragraph(299).locator('.spell-error').count(), { timeout: 15000 }).toBe(0);
    expect(await editor.locator('.spell-error').count()).toBeLessThan(300);
    await editor.evaluate((el) => {
      const scroller = el.closest('.editor-scroll')!;
      scroller.scrollTop = scroller.scrollHeight;
    });
    await expect.poll(() => paragraph(299).locator('.spell-error').allTextContents(), { timeout: 15000 }).toEqual(['gralp']);
    // Typing down there keeps the marks current: a paragraph split before the word, then joined again.
    // ("gralp": the first test adds its own misspelling to the dictionary.)
    const marks = (i: number) => paragraph(i).locator('.spell-error').allTextContents();
    await paragraph(298).click();
    await page.keyboard.press('End');
    for (let i = 0; i < ' by the sea.'.length + 'gralp'.length; i++) await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowUp');
    await expect.poll(async () => [await marks(298), await marks(299)], { timeout: 15000 }).toEqual([[], ['gralp']]);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Home');
    await page.keyboard.press('Backspace');
    await page.keyboard.press('End');
    await expect.poll(async () => [await marks(298), await marks(299)], { timeout: 15000 }).toEqual([['gralp'], ['gralp']]);
    expect(await paragraph(298).textContent()).toBe('Paragraph 298 of a gralp by the sea.');
  });

  it('a missing word list marks nothing and the settings warn', async () => {
    await page.route('**/dictionaries/en-us/en-us.dic', (route) => route.fulfill({ status: 404, body: '' }));
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
    const editor = await open('Foreign');
    await page.waitForTimeout(1500);
    expect(await editor.locator('.spell-error').count()).toBe(0);
    await page.keyboard.press('Control+Comma');
    await page.getByTestId('settings-dialog').waitFor();
    await page.locator('[role="tab"][data-tab="editor"]').click();
    await expect
      .poll(async () => (await page.getByTestId('spell-unavailable').textContent())?.replace(/\s+/g, ' ').trim())
      .toBe(
        "Spellcheck isn't running for English (US). That dictionary failed to load, so words in that language aren't being checked, so text will appear error-free even if it isn't. Pick another language, or restart Parvel; if it keeps happening, please report it."
      );
  });
});
