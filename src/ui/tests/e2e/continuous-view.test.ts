// The continuous view in Chromium against the real backend through the
// loopback bridge: which documents it shows, saving a section when the view
// closes, pasted counts, and a failed save sent again when the window
// closes. Commands not routed yet skip their test by name.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { launch } from './harness';
import { haveBridge, invokeIn, overrideInvokes, recordInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const routed = new Set(routedCommands());
const needs = (...cmds: string[]) => !cmds.every((c) => routed.has(c));

function para(text: string) {
  return { type: 'paragraph', content: [{ type: 'text', text }] };
}

describe.skipIf(!haveBridge)('the continuous view through the bridge', { timeout: 90000 }, () => {
  let browser: Browser;
  let bridge: Bridge;
  let page: Page;
  let sent: { cmd: string; args: any }[];
  // The first save of a document named here fails once.
  const failOnce = new Set<string>();
  const ids: Record<string, string> = {};

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    sent = recordInvokes(page);
    await overrideInvokes(page, {
      update_document_content: (args) => {
        if (!failOnce.has(args?.id)) return undefined;
        failOnce.delete(args.id);
        return { error: 'disk full' };
      }
    });
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    // A long autosave delay: an edit is still waiting when the view closes.
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, autosave_interval_ms: 4000 } });
    const made = await invokeIn(page, 'create_project', { name: 'Continuous Test', parentDir: bridge.home });
    const make = async (name: string, docType: string, parentId: string, position: number, text = '') => {
      const doc = await invokeIn(page, 'create_document', { parentId, name, docType, position });
      ids[name] = doc.id;
      if (text) await invokeIn(page, 'update_document_content', { id: doc.id, content: JSON.stringify({ type: 'doc', content: [para(text)] }) });
    };
    await make('Chapter One', 'chapter', made.draftId, 0, 'The chapter opens.');
    await make('Arrival', 'scene', ids['Chapter One'], 0, 'First scene.');
    await make('A note', 'note', ids['Chapter One'], 1, 'Not shown.');
    await make('Loose folder', 'folder', ids['Chapter One'], 2);
    await make('Departure', 'scene', ids['Chapter One'], 3, 'Second scene.');
    await make('Chapter Two', 'chapter', made.draftId, 1, 'Elsewhere.');
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    stopBridge(bridge);
  });

  const sectionIds = () => page.getByTestId('scriv-section').evaluateAll((els) => els.map((e) => e.getAttribute('data-doc-id')));
  const editorOf = (name: string) => page.locator(`[data-testid="scriv-section"][data-doc-id="${ids[name]}"] .scriv-editor-content`);
  const saves = (from: number, name?: string) =>
    sent.slice(from).filter((s) => s.cmd === 'update_document_content' && (!name || s.args.id === ids[name]));

  const storedText = async (name: string) => {
    const raw = (await invokeIn<string>(page, 'get_document_content', { id: ids[name] })) || '{}';
    const text = (n: any): string => (n.text ?? '') + (n.content ?? []).map(text).join('');
    return raw.startsWith('{') ? text(JSON.parse(raw)) : raw;
  };

  async function openChapterView(): Promise<void> {
    // The chapter becomes the active folder; the continuous selection stays empty.
    await page.locator(`[data-testid="binder-item"][data-id="${ids['Chapter One']}"]`).click();
    if ((await page.getByTestId('continuous-view').count()) === 0) await page.getByTestId('rail-scrivenings').click();
    await page.getByTestId('continuous-view').waitFor();
    await editorOf('Departure').waitFor();
  }

  async function closeView(): Promise<void> {
    await page.getByRole('button', { name: 'Close Continuous View' }).click();
    await page.getByTestId('continuous-view').waitFor({ state: 'detached' });
  }

  it('shows a chapter chosen as the active folder, then its scenes, without its note and folder', async () => {
    await openChapterView();
    expect(await sectionIds()).toEqual([ids['Chapter One'], ids['Arrival'], ids['Departure']]);
    await expect.poll(() => page.getByTestId('scriv-pill').textContent()).toMatch(/^3 sections · \d+ words$/);
    await page.getByTestId('scriv-jump').click();
    const items = await page.getByTestId('scriv-jump-menu').getByRole('menuitem').allTextContents();
    expect(items).toEqual(['☰Chapter One', '≡Arrival', '≡Departure']);
    await page.getByTestId('scriv-jump-menu').getByRole('menuitem', { name: 'Departure' }).click();
    await expect.poll(() => page.getByTestId('scriv-jump-menu').count()).toBe(0);
    expect(await page.locator('#book-ext-css-scriv').count()).toBe(1);
    await closeView();
  });

  it('finds across every section and reveals a match in a collapsed one', async () => {
    await openChapterView();
    const departure = page.locator(`[data-testid="scriv-section"][data-doc-id="${ids['Departure']}"]`);
    await departure.getByRole('button', { name: 'Collapse' }).click();
    await expect.poll(() => editorOf('Departure').isVisible()).toBe(false);
    await editorOf('Chapter One').click();
    await page.getByTitle(/^Find in this document/).click();
    const input = page.getByRole('search', { name: 'Find in Continuous View' }).getByTestId('find-input');
    await input.fill('scene');
    await expect.poll(() => page.getByTestId('find-count').textContent()).toBe('1 of 2');
    await page.getByTestId('find-next').click();
    await expect.poll(() => page.getByTestId('find-count').textContent()).toBe('2 of 2');
    await expect.poll(() => editorOf('Departure').isVisible()).toBe(true);
    await closeView();
  });

  it.skipIf(needs('update_document_content'))('saves text typed right before the view closes, within the autosave delay', async () => {
    await openChapterView();
    await editorOf('Arrival').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Closing now');
    const before = sent.length;
    await closeView();
    await expect.poll(() => saves(before).some((s) => s.args.id === ids['Arrival'] && s.args.content.includes('Closing now')), { timeout: 1500 }).toBe(true);
    await expect.poll(() => storedText('Arrival')).toBe('First scene. Closing now');
  });

  it.skipIf(needs('update_document_content'))('reports 120 pasted words with the next save only', async () => {
    await openChapterView();
    await editorOf('Departure').click();
    await page.keyboard.press('End');
    const words = Array.from({ length: 120 }, (_, i) => `word${i}`).join(' ');
    const before = sent.length;
    await page.evaluate(
      ([t, sel]) => {
        const data = new DataTransfer();
        data.setData('text/plain', t);
        document.querySelector(sel)!.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      },
      [words, `[data-doc-id="${ids['Departure']}"] .scriv-editor-content`] as const
    );
    await expect.poll(() => saves(before, 'Departure').length, { timeout: 10000 }).toBe(1);
    expect(saves(before, 'Departure')[0].args.pastedWords).toBe(120);
    // Opening the view saved nothing of the untouched sections.
    expect(saves(before)).toHaveLength(1);
    await page.keyboard.type(' more');
    const second = sent.length;
    await closeView();
    await expect.poll(() => saves(second, 'Departure').length, { timeout: 10000 }).toBe(1);
    expect(saves(second, 'Departure')[0].args.pastedWords).toBe(0);
    expect(await storedText('Departure')).toContain('word119 more');
  });

  it.skipIf(needs('update_document_content', 'open_project'))(
    'sends a failed section save again when the window closes, though another section is active',
    async () => {
      await openChapterView();
      failOnce.add(ids['Arrival']);
      const before = sent.length;
      await editorOf('Arrival').click();
      await page.keyboard.press('End');
      await page.keyboard.type(' Kept safe');
      // The timed save fails once.
      await expect.poll(() => failOnce.has(ids['Arrival']), { timeout: 10000 }).toBe(false);
      expect(await storedText('Arrival')).not.toContain('Kept safe');
      // Another section becomes the active document; nothing more is typed.
      await editorOf('Chapter One').click();
      await page.evaluate(() => (window as any).__PARVEL_DELIVER__({ event: 'window:close-requested', payload: null }));
      await expect.poll(() => sent.some((s) => s.cmd === 'plugin:window|destroy'), { timeout: 15000 }).toBe(true);
      expect(saves(before).filter((s) => s.args.id === ids['Arrival'] && s.args.content.includes('Kept safe')).length).toBeGreaterThanOrEqual(2);
      const path = await invokeIn<string>(page, 'get_current_file');
      await invokeIn(page, 'open_project', { path });
      expect(await storedText('Arrival')).toContain('Kept safe');
    }
  );

  it('refuses a floating window for a document shown in the view, naming it', async () => {
    await openChapterView();
    const before = sent.length;
    await page.locator(`[data-testid="binder-item"][data-id="${ids['Arrival']}"]`).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Open in Floating Window' }).click();
    await expect.poll(() => page.getByTestId('toast').textContent()).toContain('"Arrival" is open in Continuous View. Close it there first.');
    expect(sent.slice(before).map((s) => s.cmd)).not.toContain('plugin:webview|create_webview_window');
    await closeView();
  });
});
