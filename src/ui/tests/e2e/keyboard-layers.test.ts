// A writer on a small screen with the keyboard, in Chromium against the real
// backend: dialogs keep Tab inside and close on Escape, the File menu and the
// binder's menu move with the arrow keys and give the focus back, no menu item
// carries a tooltip, the floating cards stay under the dialogs at 1024×700,
// the start screen draws in the interface's own faces, and the export
// dialog's checks and defaults follow the book.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bridgeSession, haveBridge, invokeIn, overrideInvokes } from './bridge-harness';

const para = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });
const docJson = (...texts: string[]) => JSON.stringify({ type: 'doc', content: texts.map(para) });

describe.skipIf(!haveBridge)('the keyboard, the layers and the first faces', { timeout: 120000 }, () => {
  const session = bridgeSession();
  let page: Page;
  let books = 0;
  const saveAs: { path: string | null } = { path: null };

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1024, height: 700 });
    await overrideInvokes(page, { 'plugin:dialog|save': () => ({ value: saveAs.path }) });
    await page.goto(session.bridge!.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
  });

  afterAll(async () => {
    await page?.close();
  });

  async function setupDone(done: boolean) {
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: done } });
  }

  /** A new book with one chapter of text and one copyright page, open in the workspace. */
  async function book(): Promise<{ chapter: string; file: string; name: string }> {
    books += 1;
    const name = `Harbour Lights ${books}`;
    await setupDone(true);
    const made = await invokeIn(page, 'create_project', { name, parentDir: session.bridge!.home });
    const copyright = await invokeIn(page, 'create_document', { parentId: made.draftId, name: 'Copyright', docType: 'copyright', position: 0 });
    await invokeIn(page, 'update_document_content', { id: copyright.id, content: docJson('Published by [Publisher Name]') });
    const chapter = await invokeIn(page, 'create_document', { parentId: made.draftId, name: 'The Quay', docType: 'chapter', position: 1 });
    await invokeIn(page, 'update_document_content', { id: chapter.id, content: docJson('The boats came in at dusk.') });
    // A daily goal, so that its card floats in the corner.
    await invokeIn(page, 'set_goal_settings', { mode: 'words', wordsPerDay: 2000, minutesPerDay: 30, wordsPerWeek: 3500, minutesPerWeek: 210, period: 'daily' });
    await page.evaluate(() => {
      for (const v of ['outliner', 'codex', 'timeline', 'stats', 'scrivenings', 'styler']) localStorage.setItem(`parvel.viewTour.${v}.offered`, '1');
    });
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await page.getByTestId('binder-item').first().waitFor();
    return { chapter: chapter.id, file: made.dbPath, name };
  }

  const focusInside = (selector: string) =>
    page.evaluate((sel) => {
      const box = document.querySelector(sel);
      return !!box && box.contains(document.activeElement);
    }, selector);
  const focusedText = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.textContent?.trim() ?? '');
  const focusedTestId = () => page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? '');

  async function tabsStayInside(selector: string, presses = 14) {
    for (let i = 0; i < presses; i++) {
      await page.keyboard.press(i % 4 === 3 ? 'Shift+Tab' : 'Tab');
      expect(await focusInside(selector), `press ${i + 1} left ${selector}`).toBe(true);
    }
  }

  it('Save As and New Project take the focus, keep Tab inside, close on Escape and give the focus back; New Project proposes Documents', async () => {
    await book();
    await page.getByTestId('binder-item').first().focus();
    await page.keyboard.press('Control+Shift+S');
    await page.getByTestId('save-as-dialog').waitFor();
    await expect.poll(() => focusedTestId()).toBe('sa-name');
    await tabsStayInside('[data-testid="save-as-dialog"]');
    await page.keyboard.press('Escape');
    await page.getByTestId('save-as-dialog').waitFor({ state: 'detached' });
    expect(await focusedTestId()).toBe('binder-item');

    await page.keyboard.press('Control+n');
    await page.getByTestId('new-project-dialog').waitFor();
    await expect.poll(() => focusedTestId()).toBe('np-name');
    // It proposes the Documents folder as the place for the new book.
    const documents = await invokeIn<string>(page, 'plugin:path|resolve_directory', { directory: 6 });
    expect(documents).toMatch(/Documents$/);
    await expect.poll(() => page.getByTestId('np-location').inputValue()).toBe(documents);
    await tabsStayInside('[data-testid="new-project-dialog"]');
    await page.keyboard.press('Escape');
    await page.getByTestId('new-project-dialog').waitFor({ state: 'detached' });
    expect(await focusedTestId()).toBe('binder-item');
  });

  it('the File menu opens from the keyboard, moves with the arrows, Home and End, and gives the focus back', async () => {
    await book();
    await page.getByTestId('menubar-file').focus();
    await page.keyboard.press('Enter');
    await page.getByTestId('file-menu').waitFor();
    await expect.poll(() => focusedText()).toMatch(/^New Project/);
    await page.keyboard.press('ArrowDown');
    expect(await focusedText()).toMatch(/^New Window/);
    await page.keyboard.press('End');
    expect(await focusedText()).toBe('Parvel Wiki…');
    await page.keyboard.press('ArrowDown');
    expect(await focusedText()).toMatch(/^New Project/);
    await page.keyboard.press('ArrowUp');
    expect(await focusedText()).toBe('Parvel Wiki…');
    await page.keyboard.press('Home');
    expect(await focusedText()).toMatch(/^New Project/);
    // No tooltip over the menu's own items.
    expect(await page.getByTestId('file-menu').locator('[title]').count()).toBe(0);
    await page.keyboard.press('Escape');
    await page.getByTestId('file-menu').waitFor({ state: 'detached' });
    expect(await focusedTestId()).toBe('menubar-file');

    // Space opens it too; a choice made with Enter runs the item.
    await page.keyboard.press('Space');
    await page.getByTestId('file-menu').waitFor();
    await expect.poll(() => focusedText()).toMatch(/^New Project/);
    await page.keyboard.press('Enter');
    await page.getByTestId('new-project-dialog').waitFor();
    await page.keyboard.press('Escape');
    await page.getByTestId('new-project-dialog').waitFor({ state: 'detached' });
  });

  it("the binder's menu opens on the focused row from the keyboard, moves with the arrows and gives the row back the focus", async () => {
    await book();
    const row = page.locator('[data-testid="binder-item"]').filter({ hasText: 'The Quay' });
    await row.focus();
    await page.keyboard.press('Shift+F10');
    const menu = page.getByTestId('binder-context-menu');
    await menu.waitFor();
    await expect.poll(() => focusedText()).toBe('Rename');
    await page.keyboard.press('ArrowDown');
    expect(await focusedText()).toBe('Duplicate');
    await page.keyboard.press('End');
    expect(await focusedText()).toBe('Move to Trash');
    await page.keyboard.press('Home');
    expect(await focusedText()).toBe('Rename');
    // Nothing in the menu, nor around it, gives a tooltip that would cover its items.
    expect(
      await menu.evaluate((m) => [...m.querySelectorAll('*'), m].some((el) => el.closest('[title]') !== null))
    ).toBe(false);
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    expect(await page.evaluate(() => document.activeElement?.textContent?.includes('The Quay'))).toBe(true);
  });

  it('at 1024×700 no floating card covers a button of the export or settings dialog', async () => {
    await book();
    await page.getByTestId('goal-bubble').or(page.getByTestId('goal-card')).first().waitFor();
    // Every button of the dialog on top, and what the pointer would reach at its middle.
    const buttonsReached = () =>
      page.evaluate(() => {
        const frames = document.querySelectorAll('[data-testid="dialog-frame"]');
        const dialog = frames[frames.length - 1];
        if (!dialog) return { checked: [] as string[], covered: ['no dialog'] };
        const checked: string[] = [];
        const covered: string[] = [];
        for (const b of dialog.querySelectorAll('button')) {
          const r = b.getBoundingClientRect();
          if (r.width === 0 || r.bottom > innerHeight || r.right > innerWidth) continue;
          const label = b.textContent?.trim() ?? '';
          checked.push(label);
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (!hit || !dialog.contains(hit)) covered.push(`${label} under ${hit?.closest('[data-testid]')?.getAttribute('data-testid') ?? 'nothing'}`);
        }
        return { checked, covered };
      });
    await page.keyboard.press('Control+e');
    await page.getByTestId('export-dialog').or(page.getByTestId('dialog-frame')).first().waitFor();
    await page.getByTestId('export-primary').waitFor();
    await page.locator('[data-testid="export-dialog"] button', { hasText: 'DOCX' }).first().click();
    await expect.poll(() => page.getByTestId('export-primary').textContent()).toContain('Export DOCX');
    let reached = await buttonsReached();
    expect(reached.checked.some((label) => label.startsWith('Export DOCX'))).toBe(true);
    expect(reached.covered).toEqual([]);
    await page.keyboard.press('Escape');
    await page.getByTestId('dialog-frame').waitFor({ state: 'detached' });

    await page.keyboard.press('Control+,');
    await page.getByTestId('dialog-frame').waitFor();
    await page.locator('[data-testid="dialog-frame"] button', { hasText: 'Close' }).first().waitFor();
    reached = await buttonsReached();
    expect(reached.checked.length).toBeGreaterThan(5);
    expect(reached.covered).toEqual([]);
    await page.keyboard.press('Escape');
    await page.getByTestId('dialog-frame').waitFor({ state: 'detached' });
  });

  it('the export dialog checks again as the publisher is filled in, shows the book’s title and dates the book this year', async () => {
    const made = await book();
    await page.keyboard.press('Control+e');
    await page.getByTestId('export-primary').waitFor();
    const notice = page.getByTestId('notice-preflight');
    await expect.poll(() => notice.textContent()).toContain('[Publisher Name]');
    await page.locator('[data-section="metadata"]').click();
    const title = page.getByTestId('meta-title');
    expect(await title.inputValue()).toBe('');
    expect(await title.getAttribute('placeholder')).toBe(made.name);
    await page.locator('label.field', { hasText: 'Publisher' }).locator('input').fill('Quay Press');
    await expect.poll(() => notice.count().then(async (n) => (n ? await notice.textContent() : ''))).not.toContain('[Publisher Name]');

    // An EPUB made with the year left blank is this year's.
    const dir = join(session.bridge!.home, 'out');
    mkdirSync(dir, { recursive: true });
    saveAs.path = join(dir, 'harbour.epub');
    await page.locator('[data-section="format"]').click();
    await page.getByTestId('export-primary').click();
    await expect.poll(() => existsSync(saveAs.path!), { timeout: 60000 }).toBe(true);
    await expect.poll(() => page.evaluate(() => document.body.textContent?.includes('Exported: harbour.epub')), { timeout: 60000 }).toBe(true);
    const opf = execFileSync('unzip', ['-p', saveAs.path, 'OEBPS/content.opf']).toString();
    const year = String(new Date().getFullYear());
    expect(opf).toContain(`<dc:date>${year}</dc:date>`);
    expect(opf).toContain(`<dc:title>${made.name}</dc:title>`);
    const pages = execFileSync('unzip', ['-p', saveAs.path, 'OEBPS/Text/*.xhtml']).toString();
    expect(pages).toContain('Published by Quay Press');
    await page.keyboard.press('Escape');
  });

  it('the setup keeps Tab inside itself, over the start screen', async () => {
    await invokeIn(page, 'close_project');
    await setupDone(false);
    await page.reload();
    await page.getByTestId('onboarding').waitFor();
    await tabsStayInside('[aria-label="Set up Parvel"]', 20);
    await setupDone(true);
  });

  it('the start screen draws in the interface’s own faces from the first start', async () => {
    await page.reload();
    await page.getByTestId('start-screen').waitFor();
    const faces = () =>
      page.evaluate(() =>
        [...document.fonts]
          .filter((f) => /Crimson Pro|Cormorant Garamond/.test(f.family))
          .map((f) => `${f.family.replace(/['"]/g, '')} ${f.weight} ${f.style} ${f.status}`)
          .sort()
      );
    await page.evaluate(() => document.fonts.ready);
    await expect.poll(faces).toEqual(
      expect.arrayContaining([
        'Cormorant Garamond 400 italic loaded',
        'Cormorant Garamond 700 normal loaded',
        'Crimson Pro normal normal loaded'
      ])
    );
    const family = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--font-main'));
    expect(family).toContain('Crimson Pro');
  });
});
