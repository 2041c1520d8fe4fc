// The page preview in Chromium against the real backend: the printed page
// at its trim size, the screen page in a frame that runs no script, and the
// note pop-up opened from the page around it. (Which documents are shown, and
// when a render runs, are tested with the component in tests/unit.)

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { routedCommands } from '../unit/backend-sources';
import { bridgeSession, haveBridge, invokeIn } from './bridge-harness';

const routed = new Set(routedCommands());
const have = (...cmds: string[]) => cmds.every((c) => routed.has(c));

const session = bridgeSession();

const text = (t: string) => ({ type: 'text', text: t });
const note = (t: string) => ({
  type: 'footnoteRef',
  attrs: { noteContent: JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [text(t)] }] }) }
});
const noted = JSON.stringify({
  type: 'doc',
  content: [
    { type: 'paragraph', content: [text('The harbour was quiet that night.'), note('A note about the harbour.'), text(' Then the bell rang.')] },
    ...Array.from({ length: 6 }, (_, i) => ({ type: 'paragraph', content: [text(`Paragraph ${i + 1} of the chapter, long enough to be read.`)] }))
  ]
});

/**
 * Puts the inspector into its preview mode (the guided tour's preview step
 * does that), then opens a book of our own with the inspector shown.
 */
async function previewOfBook(page: Page, projectFolder: string): Promise<void> {
  await page.getByTestId('start-tour').click();
  await expect.poll(() => page.locator('.driver-popover-progress-text').textContent(), { timeout: 30000 }).toBe('1 of 33');
  for (let i = 2; i <= 16; i++) {
    await page.keyboard.press('ArrowRight');
    await expect.poll(() => page.locator('.driver-popover-progress-text').textContent()).toBe(`${i} of 33`);
  }
  await page.keyboard.press('Escape');
  await page.getByTestId('rail-close-tour').click();
  await page.getByTestId('start-screen').waitFor();
  await page.locator(`[data-testid="recent-book"][data-path="${projectFolder}"]`).click();
  await page.getByTestId('menubar').waitFor();
  await showInspector(page);
}

async function showInspector(page: Page): Promise<void> {
  const rail = page.getByTestId('rail-inspector');
  await page.waitForTimeout(500);
  if (!((await rail.getAttribute('class')) ?? '').includes('active')) await rail.click();
  const preview = page.locator('[data-mode-target="preview"]');
  if ((await preview.getAttribute('aria-selected')) !== 'true') await preview.click();
  await page.getByTestId('inspector-preview').waitFor();
}

describe.skipIf(!haveBridge)('page preview against the backend', () => {
  it.skipIf(!have('create_project', 'preview_section_svg', 'preview_section_proof', 'set_last_open_doc_id'))(
    'shows the printed page at its trim size and the screen page sandboxed with its note pop-up',
    async () => {
      const page = await session.context!.newPage();
      const violations: string[] = [];
      page.on('console', (msg) => {
        if (/Content Security Policy|Refused to/i.test(msg.text())) violations.push(msg.text());
      });
      await page.goto(session.bridge!.url);
      await page.getByTestId('start-screen').waitFor();
      await page.evaluate(() => document.addEventListener('securitypolicyviolation', (e) => console.error(`Content Security Policy: ${e.violatedDirective}`), true));
      const config = await invokeIn(page, 'get_global_config');
      await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
      const shelf = join(session.bridge!.home, 'books');
      mkdirSync(shelf, { recursive: true });
      const made = await invokeIn<{ projectFolder: string }>(page, 'create_project', { name: 'Preview', parentDir: shelf });
      const folders = await invokeIn<Record<string, string>>(page, 'get_system_folder_ids');
      const chapter = await invokeIn<{ id: string }>(page, 'create_document', { parentId: folders.draft_id ?? folders.draftId, name: 'Harbour', docType: 'chapter', position: 0 });
      await invokeIn(page, 'update_document_content', { id: chapter.id, content: noted });
      const style = await invokeIn<Record<string, any>>(page, 'get_project_style');
      style.print_specs.page_size = 'us5x8';
      await invokeIn(page, 'save_project_style', { config: style });
      await invokeIn(page, 'set_last_open_doc_id', { docId: chapter.id });
      await invokeIn(page, 'close_project');
      await page.reload();
      await page.getByTestId('start-screen').waitFor();
      await page.evaluate(() => document.addEventListener('securitypolicyviolation', (e) => console.error(`Content Security Policy: ${e.violatedDirective}`), true));

      await previewOfBook(page, made.projectFolder);
      // The screen device (the first shown): the chapter in a frame without scripts.
      const front = page.locator('iframe.front.shown');
      await front.waitFor({ timeout: 30000 });
      expect(await front.getAttribute('sandbox')).toBe('allow-same-origin');
      const frame = front.contentFrame();
      await frame.locator('body').waitFor();
      expect(await frame.locator('script').count()).toBe(0);
      const ref = frame.locator('a[role="doc-noteref"]').first();
      // the reference may sit on a later page of the column; the click is sent to it directly
      await ref.dispatchEvent('click');
      const popup = frame.locator('#pe-note-popup');
      await expect.poll(() => popup.textContent()).toContain('A note about the harbour.');
      // The pop-up sits at the foot of the frame's own view; measured inside the frame so the
      // stage's scale (which may still settle under load) does not enter into it.
      const foot = await popup.evaluate((el) => el.getBoundingClientRect().bottom / window.innerHeight);
      expect(foot).toBeGreaterThan(0.6);
      expect(foot).toBeLessThanOrEqual(1);
      await frame.locator('p').last().click({ force: true });
      await expect.poll(() => popup.count()).toBe(0);
      await expect.poll(() => page.getByTestId('preview-page-label').textContent()).toMatch(/^\d+%$/);
      // The printed page: 576 × 922 for a 5 × 8 in trim, before the stage scales it.
      await page.getByRole('button', { name: 'Select preview device' }).click();
      await page.getByRole('menuitemradio', { name: 'Print' }).click();
      const printed = page.getByTestId('preview-page');
      await printed.waitFor({ timeout: 30000 });
      expect([await printed.getAttribute('width'), await printed.getAttribute('height')]).toEqual(['576', '922']);
      const natural = await printed.evaluate(async (img: HTMLImageElement) => {
        await img.decode();
        return [img.naturalWidth, img.naturalHeight];
      });
      expect(natural).toEqual([576, 922]);
      await expect.poll(() => page.getByTestId('preview-page-label').textContent()).toMatch(/^1 \/ \d+$/);

      expect(violations, violations.join('\n')).toEqual([]);
      await invokeIn(page, 'close_project').catch(() => undefined);
      await page.close();
    },
    240000
  );
});
