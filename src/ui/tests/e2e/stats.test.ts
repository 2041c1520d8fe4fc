// Writing Stats, sprints and word targets in Chromium against the real
// backend: activity made by real saves and recorded minutes, the goal and
// habit numbers it gives, the session log of real typing, the book target
// saved from its field, a running sprint, and the document target dialog.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { launch } from './harness';
import { haveBridge, invokeIn, overrideInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const routed = new Set(routedCommands());
const needs = (...cmds: string[]) => !cmds.every((c) => routed.has(c));

const words = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `w${from + i}`).join(' ');
const docOf = (typed: string, pasted = '') =>
  JSON.stringify({
    type: 'doc',
    content: [
      { type: 'paragraph', content: [{ type: 'text', text: typed }] },
      ...(pasted ? [{ type: 'paragraph', content: [{ type: 'text', text: pasted, marks: [{ type: 'pasted' }] }] }] : [])
    ]
  });

function localKey(d = new Date()): string {
  const p = (n: number) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

describe.skipIf(!haveBridge || needs('create_project', 'update_document_content', 'get_project_activity', 'set_goal_settings'))(
  'writing stats through the bridge',
  { timeout: 90000 },
  () => {
    let browser: Browser;
    let bridge: Bridge;
    let page: Page;
    const ids: Record<string, string> = {};

    beforeAll(async () => {
      bridge = await startBridge();
      browser = await launch();
      page = await browser.newPage({ viewport: { width: 1300, height: 900 } });
      await overrideInvokes(page, {
        'plugin:dialog|message': (args: any) => ({ value: args?.buttons === 'OkCancel' ? 'Ok' : 'OK' })
      });
      await page.goto(bridge.url);
      await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
      const config = await invokeIn(page, 'get_global_config');
      await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, autosave_interval_ms: 400 } });
      const made = await invokeIn(page, 'create_project', { name: 'Stats Book', parentDir: bridge.home });
      for (const [i, name] of ['One', 'Two'].entries()) {
        const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name, docType: 'chapter', position: i });
        ids[name] = doc.id;
      }
      await invokeIn(page, 'set_count_pasted_toward_goals', { enabled: false });
      await invokeIn(page, 'set_goal_settings', { mode: 'words', wordsPerDay: 100, minutesPerDay: 30, wordsPerWeek: 3500, minutesPerWeek: 210, period: 'daily' });
      // 300 words written today, 120 of them pasted
      await invokeIn(page, 'update_document_content', { id: ids.One, content: docOf(words(180), words(120, 180)), pastedWords: 120 });
      await page.reload();
      await page.locator('[data-testid="binder-item"]').first().waitFor();
    });

    afterAll(async () => {
      await browser?.close();
      stopBridge(bridge);
    });

    const openStats = async () => {
      if ((await page.getByTestId('stats-view').count()) === 0) await page.getByRole('button', { name: 'Writing Stats', exact: true }).click();
      await page.getByTestId('stats-goals').waitFor();
    };
    const closeStats = async () => {
      await page.getByRole('button', { name: 'Close Writing Stats' }).click();
      await page.getByTestId('stats-view').waitFor({ state: 'detached' });
    };
    const big = (testid: string) => page.getByTestId(testid).locator('.big').textContent();

    it('counts typed words only toward the goal, the streak, the heat map and the chart', async () => {
      await openStats();
      expect(await big('goal-card-stats')).toBe('180 / 100');
      expect(await page.getByTestId('goal-remaining').textContent()).toContain('Goal met');
      expect(await big('streak-current')).toBe('1');
      expect(await big('last-7')).toBe('180');
      const today = page.locator(`[data-testid="heat-cell"][data-date="${localKey()}"]`);
      expect(await today.getAttribute('data-level')).toBe('4');
      expect(await today.getAttribute('title')).toMatch(/^180 words on [A-Z][a-z]{2} \d{1,2}, \d{4}, goal met$/);
      expect(await page.getByTestId('heat-caption').textContent()).toContain('You wrote on 1 day in the last year, 1 of them at your goal.');
      expect(await big('range-total')).toBe('180');
      expect(await page.getByTestId('chapter-bar').count()).toBe(2);

      await page.getByTestId('count-pasted').click();
      await expect.poll(() => big('goal-card-stats')).toBe('300 / 100');
      expect(await invokeIn(page, 'get_count_pasted_toward_goals')).toBe(true);
      await page.getByTestId('count-pasted').click();
      await expect.poll(() => big('goal-card-stats')).toBe('180 / 100');
    });

    it('shows the last weeks of the year grid, today among them, where the band is narrower than the year', async () => {
      // Narrower than a year of weeks, side panels shown or not.
      await page.setViewportSize({ width: 800, height: 700 });
      try {
        await openStats();
        const today = page.locator(`[data-testid="heat-cell"][data-date="${localKey()}"]`);
        await today.waitFor();
        // The grid's scrolling box: the nearest box around today's square that scrolls sideways.
        const seen = () =>
          today.evaluate((cell) => {
            let box: HTMLElement | null = cell.parentElement;
            while (box && !(box.scrollWidth > box.clientWidth && getComputedStyle(box).overflowX !== 'visible')) box = box.parentElement;
            if (!box) return { narrower: false, shown: false };
            const b = box.getBoundingClientRect();
            const c = cell.getBoundingClientRect();
            return { narrower: true, shown: c.left >= b.left && c.right <= b.right };
          });
        await expect.poll(seen).toEqual({ narrower: true, shown: true });
        await closeStats();
      } finally {
        await page.setViewportSize({ width: 1300, height: 900 });
      }
    });

    it.skipIf(needs('record_writing_minutes'))('shows recorded minutes after a refresh', async () => {
      await openStats();
      await invokeIn(page, 'record_writing_minutes', { minutes: 7 });
      await page.getByTestId('stats-refresh').click();
      await expect.poll(() => big('today-minutes')).toBe('7 min');
    });

    it.skipIf(needs('list_bursts', 'record_writing_burst'))(
      'celebrates typed words once and lists the sitting in the session log',
      async () => {
        await closeStats();
        await page.locator(`[data-testid="binder-item"][data-id="${ids.Two}"]`).click();
        const editor = page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.Two}"] .manuscript-editor`);
        await editor.click();
        await page.keyboard.type('one two three four five');
        await expect.poll(() => page.getByTestId('celebration').getAttribute('data-tier'), { timeout: 10000 }).toBe('goal');
        expect(await page.getByTestId('celebration').textContent()).toContain("Today's writing goal, hit.");
        await page.getByTestId('celebration').waitFor({ state: 'detached', timeout: 8000 });
        const saves = await invokeIn<Record<string, { words: number }>>(page, 'get_project_activity');
        await page.keyboard.type(' six seven');
        await expect.poll(() => invokeIn<Record<string, { words: number }>>(page, 'get_project_activity').then((a) => a[localKey()].words)).toBe(saves[localKey()].words + 2);
        await page.waitForTimeout(300);
        expect(await page.getByTestId('celebration').count()).toBe(0);
        await openStats();
        await page.getByTestId('stats-open-log').click();
        const row = page.getByTestId('session-row').first();
        await row.waitFor();
        expect(await row.locator('.doc').textContent()).toBe('Two');
        expect(await row.locator('.add').textContent()).toBe('+7');
        await row.getByRole('button', { name: 'Details' }).click();
        expect(await page.getByTestId('session-started').textContent()).toMatch(/\((UTC|UTC[+−]\d{1,2}(:\d\d)?)\)$/);
        await page.getByTestId('session-log-back').click();
        await expect.poll(() => page.getByTestId('last-sitting').locator('.big').textContent()).toBe('7');
      }
    );

    it.skipIf(needs('set_manuscript_target_settings', 'get_manuscript_target_settings'))(
      'saves the book target from its field and shows it on the corner card with the goal off',
      async () => {
        await openStats();
        await page.getByTestId('goal-mode-off').click();
        await page.getByTestId('target-link').click();
        await page.getByTestId('manuscript-target-input').fill('80000');
        await expect.poll(() => invokeIn<any[]>(page, 'get_manuscript_target_settings').then((a) => a[0])).toBe(80000);
        expect(await invokeIn<any[]>(page, 'get_goal_settings').then((a) => a[0])).toBe('off');
        const draft = await invokeIn<{ words: number }>(page, 'get_project_stats');
        expect(await page.getByTestId('book-progress').locator('.big').textContent()).toBe(`${draft.words.toLocaleString('en-US')} / 80,000`);
        await closeStats();
        const card = page.getByTestId('goal-card');
        await card.waitFor();
        expect(await page.getByTestId('goal-card-goal').count()).toBe(0);
        expect(await page.getByTestId('goal-card-book').textContent()).toBe('0% to 80,000');
        await card.getByRole('button', { name: 'Minimise goal progress' }).click();
        expect(await page.getByTestId('goal-ring-text').textContent()).toBe('0');
        expect(await page.evaluate(() => localStorage.getItem('parvel:goalChipCollapsed'))).toBe('1');

        await openStats();
        await page.getByTestId('manuscript-target-input').fill('150');
        await closeStats();
        expect(await page.getByTestId('goal-ring-text').textContent()).toBe('✓');
        await expect.poll(() => invokeIn<any[]>(page, 'get_manuscript_target_settings').then((a) => a[0])).toBe(150);
      }
    );

    it('runs a sprint in the corner once started, and pausing stops it', async () => {
      await openStats();
      await page.getByTestId('sprint-start').click();
      await page.getByTestId('sprint-running').waitFor();
      await closeStats();
      const time = page.getByTestId('sprint-time');
      await time.waitFor();
      await expect.poll(() => time.textContent(), { timeout: 5000 }).toMatch(/^24:5\d$/);
      await page.getByTestId('sprint-pause').click();
      const paused = await time.textContent();
      await page.waitForTimeout(2200);
      expect(await time.textContent()).toBe(paused);
      await page.getByTestId('sprint-reset').click();
      await page.getByTestId('sprint-card').waitFor({ state: 'detached' });
    });

    it.skipIf(needs('set_document_targets', 'get_document_targets'))('sets, refuses and clears a document target', async () => {
      const row = page.locator(`[data-testid="binder-item"][data-id="${ids.One}"]`);
      const errorAfter = async (text: string) => {
        await page.getByTestId('target-input').fill(text);
        await page.getByTestId('target-set').click();
        return page.getByTestId('target-error').textContent();
      };
      await row.click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Set Target…' }).click();
      expect(await page.getByTestId('target-dialog').getByRole('heading').textContent()).toBe('Target for One');
      expect(await errorAfter('abc')).toBe('Enter a number of words.');
      expect(await errorAfter('0')).toBe('Enter a number of words.');
      await page.getByTestId('target-input').fill('12,500');
      await page.keyboard.press('Enter');
      await page.getByTestId('target-dialog').waitFor({ state: 'detached' });
      await expect.poll(() => invokeIn<Record<string, number>>(page, 'get_document_targets').then((t) => t[ids.One])).toBe(12500);

      await row.click({ button: 'right' });
      await page.getByRole('menuitem', { name: 'Change Target…' }).click();
      expect(await page.getByTestId('target-input').inputValue()).toBe('12,500');
      expect(await errorAfter('0')).toBe('Enter a number of words, or Clear to remove the target.');
      await page.getByTestId('target-clear').click();
      await expect.poll(() => invokeIn<Record<string, number>>(page, 'get_document_targets').then((t) => t[ids.One] ?? null)).toBeNull();
    });
  }
);
