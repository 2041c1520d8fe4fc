// Codex names in the editor pane, in Chromium against the real backend:
// underlined mentions, "@" completion and quick open.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bridgeSession, haveBridge, invokeIn, recordInvokes } from './bridge-harness';

describe.skipIf(!haveBridge)('codex names in the editor', { timeout: 120000 }, () => {
  const session = bridgeSession();
  let page: Page;
  let sent: { cmd: string; args: any }[];
  let docId = '';
  let draftId = '';
  const entryIds: string[] = [];

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1300, height: 850 });
    sent = recordInvokes(page);
    await page.goto(session.bridge!.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
    const made = await invokeIn(page, 'create_project', { name: 'Codex Test', parentDir: session.bridge!.home });
    draftId = made.draftId;
    for (let i = 0; i < 14; i++) {
      const e = await invokeIn(page, 'create_codex_entry', { entryType: 'character', name: `Person ${String.fromCharCode(65 + i)}` });
      entryIds.push(e.id);
    }
    const kaleth = await invokeIn(page, 'create_codex_entry', { entryType: 'character', name: 'Kaleth' });
    entryIds.push(kaleth.id);
    const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name: 'One', docType: 'chapter', position: 0 });
    docId = doc.id;
    const content = { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Kaleth walked home' }] }] };
    await invokeIn(page, 'update_document_content', { id: doc.id, content: JSON.stringify(content) });
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
    await page.locator(`[data-testid="binder-item"][data-id="${docId}"]`).click();
  });

  afterAll(async () => {
    await page?.close();
  });

  const editor = () => page.locator(`[data-testid="editor-pane"][data-doc-id="${docId}"] .manuscript-editor`);

  it('underlines a codex name', async () => {
    // A name at the start of the chapter is drawn in two pieces (the drop
    // capital is a span of its own); the pieces of one mention read as one.
    const mentions = () =>
      editor().evaluate((root) => {
        const out: string[] = [];
        let last: Element | null = null;
        for (const el of root.querySelectorAll('.codex-mention')) {
          const gap = document.createRange();
          if (last) {
            gap.setStartAfter(last);
            gap.setEndBefore(el);
          }
          const joined = last !== null && last.getAttribute('data-codex-id') === el.getAttribute('data-codex-id') && gap.toString() === '';
          if (joined) out[out.length - 1] += el.textContent ?? '';
          else out.push(el.textContent ?? '');
          last = el;
        }
        return out;
      });
    await expect.poll(mentions, { timeout: 10000 }).toEqual(['Kaleth']);
  });

  it('"@" opens after a space but not after a letter, stays closed after Escape, and links the chosen entry', async () => {
    await editor().click();
    await page.keyboard.press('End');
    await page.keyboard.type(' mail@');
    await page.waitForTimeout(200);
    expect(await page.getByTestId('codex-at-list').count()).toBe(0);
    await page.keyboard.type(' (@Ka');
    await page.getByTestId('codex-at-list').waitFor();
    await page.keyboard.press('Escape');
    await page.keyboard.type('l');
    await page.waitForTimeout(200);
    expect(await page.getByTestId('codex-at-list').count()).toBe(0);

    // the caret right before a word: the name and a space go in
    await page.keyboard.type(' @Kal');
    await page.keyboard.type('word');
    for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowLeft');
    await page.getByTestId('codex-at-list').waitFor();
    await page.keyboard.press('Enter');
    await expect.poll(() => editor().textContent()).toContain('Kaleth word');
    await expect
      .poll(() => sent.some((s) => s.cmd === 'update_document_linked_entries' && s.args.id === docId && s.args.linkedEntryIds.includes(entryIds[14])))
      .toBe(true);
  });

  it('"@" and the keys after it each make no more than their own editor updates, the list open', async () => {
    await editor().click();
    await page.keyboard.press('End');
    await editor().evaluate((el: any) => {
      el.__updates = 0;
      el.editor.on('transaction', () => (el.__updates += 1));
    });
    await page.keyboard.type(' @Pe');
    await page.getByTestId('codex-at-list').waitFor();
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    expect(await editor().evaluate((el: any) => el.__updates)).toBeLessThan(12);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByTestId('codex-at-list').count()).toBe(0);
  });

  it('quick open with a blank query lists the twelve most recently edited entries', async () => {
    await page.keyboard.press('Control+k');
    await page.getByTestId('codex-quick-open').waitFor();
    await expect(page.getByTestId('codex-quick-open').getByText('Recently edited').count()).resolves.toBe(1);
    expect(await page.getByTestId('quick-open-row').count()).toBe(12);
    await page.keyboard.press('Escape');
    expect(await page.getByTestId('codex-quick-open').count()).toBe(0);
  });

  it('names with a hyphen and other pattern characters are underlined beside the others, and filter the outliner', async () => {
    const odd = ['Jean-Luc', 'Dr. (Who)?', 'C++ Club'];
    for (const name of odd) await invokeIn(page, 'create_codex_entry', { entryType: 'character', name });
    const named = await invokeIn(page, 'create_document', { parentId: draftId, name: 'Named', docType: 'chapter', position: 1 });
    const content = { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Jean-Luc met Kaleth and Dr. (Who)? at the C++ Club.' }] }] };
    await invokeIn(page, 'update_document_content', { id: named.id, content: JSON.stringify(content) });
    await page.reload();
    await page.locator(`[data-testid="binder-item"][data-id="${named.id}"]`).click();
    const pane = page.locator(`[data-testid="editor-pane"][data-doc-id="${named.id}"] .manuscript-editor`);
    // one underline may be drawn in several pieces (a spelling mark inside it): join the pieces of each entry
    const underlined = () =>
      pane.evaluate((el) => {
        const names: string[] = [];
        let last: Element | null = null;
        for (const m of el.querySelectorAll('.codex-mention')) {
          const joined = last && last.getAttribute('data-codex-id') === m.getAttribute('data-codex-id') && last.nextSibling === m;
          if (joined) names[names.length - 1] += m.textContent;
          else names.push(m.textContent ?? '');
          last = m;
        }
        return names;
      });
    await expect.poll(underlined, { timeout: 10000 }).toEqual(['Jean-Luc', 'Kaleth', 'Dr. (Who)?', 'C++ Club']);

    // the outliner's filter by a codex entry named in the text
    await page.getByTestId('rail-outliner').click();
    await page.getByTestId('outliner-view').waitFor();
    await page.getByTestId('outliner-filters-button').click();
    await page.getByTestId('outliner-entry-filter').click();
    await page.getByTestId('outliner-entry-filter-panel').getByLabel('Jean-Luc').check();
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByTestId('outliner-card-title').allTextContents()).toEqual(['Named']);
  });
});
