// The settings dialog, themes and the book style's defaults through the
// loopback bridge against the real backend; settings are read back with
// get_global_config.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { defaultStyleConfig } from '../../src/lib/stores/bookStyle';
import { launch } from './harness';
import { haveBridge, invokeIn, overrideInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const VERSION = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8')).version as string;
const routed = new Set(routedCommands());
const have = (...cmds: string[]) => cmds.every((c) => routed.has(c));

describe.skipIf(!haveBridge)('the look of the program', () => {
  let browser: Browser;
  let bridge: Bridge;
  let context: BrowserContext;

  const stored = (page: Page): Promise<Record<string, any>> => invokeIn(page, 'get_global_config');

  async function patchSettings(page: Page, patch: Record<string, unknown>): Promise<void> {
    await invokeIn(page, 'update_global_config', { newConfig: { ...(await stored(page)), ...patch } });
  }

  /** A page on the start screen with the first-run setup done. */
  async function startPage(): Promise<Page> {
    const page = await context.newPage();
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').waitFor();
    return page;
  }

  async function openSettings(page: Page, tab?: string): Promise<void> {
    await page.getByTestId('start-settings').click();
    await page.getByTestId('settings-dialog').waitFor();
    if (tab) await page.locator(`[role="tab"][data-tab="${tab}"]`).click();
  }

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    context = await browser.newContext({ viewport: { width: 1300, height: 900 } });
    await context.addInitScript((v) => localStorage.setItem('parvel_seen_whats_new', v), VERSION);
    const page = await context.newPage();
    await page.goto(bridge.url);
    await patchSettings(page, { setup_done: true, theme: 'ink-quill' });
    await page.close();
  });

  afterAll(async () => {
    await context?.close();
    await browser?.close();
    stopBridge(bridge);
  });

  it('stores the text size and the backup numbers within their ranges, and the close button saves', async () => {
    const page = await startPage();
    await openSettings(page, 'editor');
    await page.getByTestId('settings-size').evaluate((el: HTMLInputElement) => {
      el.value = '21';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await expect.poll(() => page.locator('.mark[data-mark="L"]').getAttribute('aria-pressed')).toBe('true');
    expect(await page.getByTestId('settings-size-px').textContent()).toBe('21 px');
    await page.locator('.mark[data-mark="XL"]').click();
    expect(await page.getByTestId('settings-size-px').textContent()).toBe('26 px');

    await page.locator('[role="tab"][data-tab="backup"]').click();
    await page.getByTestId('backup-keep').fill('1');
    await page.getByTestId('backup-keep').press('Tab');
    await page.getByTestId('backup-threshold').fill('9999');
    await page.getByTestId('backup-threshold').press('Tab');
    expect(await page.getByTestId('backup-keep').inputValue()).toBe('3');
    expect(await page.getByTestId('backup-line').textContent()).toContain('every 5000+ words');

    await page.getByTestId('dialog-close').click();
    await page.getByTestId('settings-dialog').waitFor({ state: 'detached' });
    await expect.poll(async () => (await stored(page)).editor_font_scale).toBe('26');
    const s = await stored(page);
    expect([s.backup_max_count, s.backup_word_threshold]).toEqual([3, 5000]);
    await page.close();
  });

  it('shows a chosen theme at once, and Cancel puts the saved one back', async () => {
    const page = await startPage();
    const theme = () => page.evaluate(() => document.documentElement.dataset.theme);
    await openSettings(page);
    expect(await theme()).toBe('ink-quill');
    const before = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await page.locator('[data-theme-id="midnight"]').click();
    expect(await theme()).toBe('midnight');
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).not.toBe(before);
    await page.getByTestId('settings-cancel').click();
    expect(await theme()).toBe('ink-quill');
    expect((await stored(page)).theme).toBe('ink-quill');
    await page.close();
  });

  it.skipIf(!have('export_custom_theme', 'import_custom_theme'))(
    'imports one theme file twice under two names, and deleting the current one falls back',
    async () => {
      const page = await startPage();
      const file = join(bridge.home, 'dusk.parveltheme');
      await invokeIn(page, 'export_custom_theme', {
        theme: { id: 'x1', name: 'Dusk', seed: '#6750a4', mode: 'dark', accent: '#e0748f' },
        destPath: file
      });
      await overrideInvokes(page, { 'plugin:dialog|open': () => ({ value: file }) });
      await openSettings(page);
      await page.getByTestId('theme-import').click();
      await page.locator('[data-custom-id]').first().waitFor();
      await page.getByTestId('theme-import').click();
      await expect.poll(() => page.locator('[data-custom-id]').count()).toBe(2);
      const names = await page.locator('[data-custom-id] .label').allTextContents();
      expect(names.map((n) => n.replace(/^\S+\s/, ''))).toEqual(['Dusk', 'Dusk (2)']);
      expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('custom');

      await page.locator('[data-custom-id]').nth(1).getByTestId('theme-delete').click();
      await page.getByTestId('settings-save').click();
      await page.getByTestId('settings-dialog').waitFor({ state: 'detached' });
      const s = await stored(page);
      expect(s.theme).toBe('manuscript-dark');
      expect(s.custom_themes.map((t: { name: string }) => t.name)).toEqual(['Dusk']);
      await patchSettings(page, { theme: 'ink-quill', custom_themes: [] });
      await page.close();
    }
  );

  it('two windows saving one after the other keep both changes', async () => {
    const first = await startPage();
    const second = await startPage();
    await openSettings(first);
    await first.locator('[data-theme-id="sanctuary"]').click();
    await first.getByTestId('settings-save').click();
    await first.getByTestId('settings-dialog').waitFor({ state: 'detached' });

    await openSettings(second, 'editor');
    await second.getByTestId('switch-show_invisibles').click();
    await second.getByTestId('settings-save').click();
    await second.getByTestId('settings-dialog').waitFor({ state: 'detached' });
    const s = await stored(second);
    expect([s.theme, s.show_invisibles]).toEqual(['sanctuary', true]);
    // the second window now shows the theme the first one saved
    expect(await second.evaluate(() => document.documentElement.dataset.theme)).toBe('sanctuary');
    await patchSettings(second, { theme: 'ink-quill', show_invisibles: false });
    await first.close();
    await second.close();
  });

  it.skipIf(!have('create_project', 'save_project_style', 'get_project_style', 'close_project'))(
    'the interface default book style is stored and read back unchanged',
    async () => {
      const page = await startPage();
      await invokeIn(page, 'create_project', { name: 'Style', parentDir: bridge.home });
      const config = defaultStyleConfig();
      await invokeIn(page, 'save_project_style', { config });
      expect(await invokeIn(page, 'get_project_style')).toEqual(config);
      await invokeIn(page, 'close_project');
      await page.close();
    }
  );
});
