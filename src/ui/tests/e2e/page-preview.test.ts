// The page preview in Chromium against the real backend: the printed page
// at its trim size, the screen page in a frame that runs no script, and the
// note pop-up opened from the page around it. (Which documents are shown, and
// when a render runs, are tested with the component in tests/unit.)

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';
import pixelmatch from 'pixelmatch';
import { routedCommands } from '../unit/backend-sources';
import { bridgeSession, haveBridge, invokeIn, recordInvokes, makeShelfBook } from './bridge-harness';

// PARVEL_UPDATE_SCREENSHOTS=1 writes the reference picture anew.
const printReference = resolve(dirname(fileURLToPath(import.meta.url)), 'references', 'preview-print-us5x8.png');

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
async function previewOfBook(page: Page, projectFile: string): Promise<void> {
  await page.getByTestId('start-tour').click();
  await expect.poll(() => page.locator('.driver-popover-progress-text').textContent(), { timeout: 30000 }).toBe('1 of 33');
  for (let i = 2; i <= 16; i++) {
    await page.keyboard.press('ArrowRight');
    await expect.poll(() => page.locator('.driver-popover-progress-text').textContent()).toBe(`${i} of 33`);
  }
  await page.keyboard.press('Escape');
  await page.getByTestId('rail-close-tour').click();
  await page.getByTestId('start-screen').waitFor();
  await page.locator(`[data-testid="recent-book"][data-path="${projectFile}"]`).click();
  await page.getByTestId('menubar').waitFor();
  await showInspector(page);
}

/** Paragraphs of fixed text, the first with a note when asked. */
function chapterOf(paragraphs: number, withNote = false): string {
  return JSON.stringify({
    type: 'doc',
    content: Array.from({ length: paragraphs }, (_, i) => ({
      type: 'paragraph',
      content: [
        text(`Paragraph ${i + 1}: the tide came in over the harbour wall while the bell rang for the evening boats.`),
        ...(withNote && i === 0 ? [note('A note about the harbour.')] : [])
      ]
    }))
  });
}

/**
 * Makes a book whose last open document is `name` (in the Draft, or in
 * Notes), with the given trim, and opens it with the inspector in Preview.
 */
async function openBookWith(page: Page, book: string, doc: { name: string; content: string; inNotes?: boolean }, trim = 'us5x8'): Promise<string> {
  const made = await makeShelfBook(page, session.bridge!, book);
  const folders = await invokeIn<Record<string, string>>(page, 'get_system_folder_ids');
  const parentId = doc.inNotes ? (folders.notes_id ?? folders.notesId) : (folders.draft_id ?? folders.draftId);
  const made2 = await invokeIn<{ id: string }>(page, 'create_document', { parentId, name: doc.name, docType: doc.inNotes ? 'text' : 'chapter', position: 0 });
  await invokeIn(page, 'update_document_content', { id: made2.id, content: doc.content });
  const style = await invokeIn<Record<string, any>>(page, 'get_project_style');
  style.print_specs.page_size = trim;
  style.body_font = 'ebgaramond';
  await invokeIn(page, 'save_project_style', { config: style });
  await invokeIn(page, 'set_last_open_doc_id', { docId: made2.id });
  await invokeIn(page, 'close_project');
  await page.reload();
  await page.getByTestId('start-screen').waitFor();
  await page.locator(`[data-testid="recent-book"][data-path="${made.dbPath}"]`).click();
  await page.getByTestId('menubar').waitFor();
  await showInspector(page);
  return made2.id;
}

async function chooseDevice(page: Page, label: string): Promise<void> {
  await page.getByRole('button', { name: 'Select preview device' }).click();
  await page.getByRole('menuitemradio', { name: label }).click();
}

async function showInspector(page: Page): Promise<void> {
  // The workspace shows the inspector, or folds it, as it settles: the rail
  // button is pressed only while the inspector is away, until it stays.
  const inspector = page.getByTestId('inspector');
  await page.waitForTimeout(500);
  for (let i = 0; i < 5 && (await inspector.count()) === 0; i++) {
    await page.getByTestId('rail-inspector').click();
    await inspector.waitFor({ timeout: 3000 }).catch(() => undefined);
    await page.waitForTimeout(300);
  }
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
      const made = await invokeIn<{ projectFolder: string; dbPath: string }>(page, 'create_project', { name: 'Preview', parentDir: shelf });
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

      await previewOfBook(page, made.dbPath);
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
  it.skipIf(!have('create_project', 'set_last_open_doc_id'))('shows a document in Notes only as the Draft-only message, with no pages', async () => {
    const page = await session.context!.newPage();
    const sent = recordInvokes(page);
    await openBookWith(page, 'Preview notes', { name: 'Harbour idea', content: chapterOf(3), inNotes: true });
    const message = page.getByTestId('preview-message');
    await expect.poll(() => message.textContent()).toContain('Preview is only available for Draft documents.');
    // longer than the first render's wait: still no page and nothing asked of the typesetter
    await page.waitForTimeout(2500);
    expect(await message.textContent()).toContain('Preview is only available for Draft documents.');
    expect(await page.getByTestId('preview-device').count()).toBe(0);
    expect(await page.locator('[data-testid="preview-stage"] iframe, [data-testid="preview-page"]').count()).toBe(0);
    expect(sent.filter((c) => c.cmd === 'preview_section_svg' || c.cmd === 'preview_section_proof')).toEqual([]);
    await invokeIn(page, 'close_project').catch(() => undefined);
    await page.close();
  }, 120000);

  it.skipIf(!have('create_project', 'preview_section_svg', 'set_last_open_doc_id'))(
    'draws the printed 5 × 8 in page as its reference picture',
    async () => {
      const page = await session.context!.newPage();
      await page.setViewportSize({ width: 1280, height: 860 });
      // no cross-fade and no transitions: the picture is of the settled page
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await openBookWith(page, 'Preview picture', { name: 'Harbour', content: chapterOf(2) });
      await chooseDevice(page, 'Print');
      const printed = page.getByTestId('preview-page');
      await printed.waitFor({ timeout: 30000 });
      await expect.poll(() => page.getByTestId('preview-page-label').textContent(), { timeout: 30000 }).toBe('1 / 1');
      await expect.poll(() => page.getByTestId('preview-page-back').count()).toBe(0);
      expect([await printed.getAttribute('width'), await printed.getAttribute('height')]).toEqual(['576', '922']);
      await printed.evaluate((img: HTMLImageElement) => img.decode());
      await page.mouse.move(0, 0);
      // The stage from its top to a margin below the page: a page drawn
      // elsewhere on the stage, or at another size, changes the picture.
      const stage = (await page.getByTestId('preview-stage').boundingBox())!;
      const device = (await page.getByTestId('preview-device').boundingBox())!;
      const clip = { x: stage.x, y: stage.y, width: stage.width, height: Math.min(stage.height, device.y + device.height + 16 - stage.y) };
      const shot = PNG.sync.read(await page.screenshot({ clip, animations: 'disabled', caret: 'hide' }));
      if (process.env.PARVEL_UPDATE_SCREENSHOTS === '1') {
        mkdirSync(dirname(printReference), { recursive: true });
        writeFileSync(printReference, PNG.sync.write(shot));
      }
      expect(existsSync(printReference), 'no reference picture: run once with PARVEL_UPDATE_SCREENSHOTS=1').toBe(true);
      const ref = PNG.sync.read(readFileSync(printReference));
      expect([shot.width, shot.height]).toEqual([ref.width, ref.height]);
      const diff = pixelmatch(shot.data, ref.data, undefined, ref.width, ref.height, { threshold: 0.1 });
      expect(diff / (ref.width * ref.height)).toBeLessThan(0.005);
      await invokeIn(page, 'close_project').catch(() => undefined);
      await page.close();
    },
    120000
  );

  it.skipIf(!have('create_project', 'preview_section_proof', 'set_last_open_doc_id'))(
    'measures the screen page again when the pane is resized, keeping the reader at the same place',
    async () => {
      const page = await session.context!.newPage();
      // A wide inspector on a large window renders the e-reader at twice its
      // size; the smaller window brings it back to its own size.
      await page.setViewportSize({ width: 2000, height: 1400 });
      await page.goto(session.bridge!.url);
      await page.getByTestId('start-screen').waitFor();
      const config = await invokeIn<Record<string, any>>(page, 'get_global_config');
      await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, inspector_width: 900 } });
      await openBookWith(page, 'Preview resize', { name: 'Harbour', content: chapterOf(40) });
      const label = page.getByTestId('preview-page-label');
      await expect.poll(() => label.textContent(), { timeout: 30000 }).toMatch(/^\d+%$/);
      const frameOf = () => page.locator('iframe.front.shown');
      const widthBefore = await frameOf().evaluate((f: HTMLIFrameElement) => f.clientWidth);
      const stage = page.getByTestId('preview-stage');
      const pagesBefore = Number(await stage.getAttribute('data-pages'));
      expect(pagesBefore).toBeGreaterThan(3);
      for (let i = 0; i < 2; i++) await page.getByTestId('preview-next').click();
      const at = 2 / (pagesBefore - 1);
      await expect.poll(() => label.textContent()).toBe(`${Math.round(at * 100)}%`);
      const laidOut = () =>
        frameOf().evaluate((f: HTMLIFrameElement) => {
          const d = f.contentDocument!;
          const pageWidth = d.documentElement.getBoundingClientRect().width + 40;
          return {
            columns: d.body.style.columnWidth,
            inner: `${f.contentWindow!.innerWidth}px`,
            pages: Math.max(1, Math.round((d.body.scrollWidth + 40) / pageWidth)),
            shownPage: Math.max(d.documentElement.scrollLeft, d.body.scrollLeft) / pageWidth
          };
        });
      // the arrows turn the page the frame shows
      expect((await laidOut()).shownPage).toBeCloseTo(2, 5);

      // The new render the resize asks for is held back, so what follows is
      // the watch on the frame's size alone.
      let release!: () => void;
      const held = new Promise<void>((ok) => (release = ok));
      await page.route('**/__parvel/invoke', async (route) => {
        if ((route.request().postData() ?? '').includes('"preview_section_proof"')) await held;
        await route.continue();
      });
      await page.setViewportSize({ width: 1300, height: 900 });
      await expect.poll(() => frameOf().evaluate((f: HTMLIFrameElement) => f.clientWidth)).toBeLessThan(widthBefore);
      await expect.poll(async () => (await laidOut()).columns === (await laidOut()).inner).toBe(true);
      const after = await laidOut();
      expect(after.pages).toBeGreaterThan(pagesBefore);
      expect(Number(await stage.getAttribute('data-pages'))).toBe(after.pages);
      expect(after.shownPage).toBeCloseTo(Math.round(at * (after.pages - 1)), 5);

      // The held render then lays the chapter out anew at the smaller size.
      release();
      await expect.poll(() => label.textContent(), { timeout: 30000 }).toMatch(/^\d+%$/);
      await page.unroute('**/__parvel/invoke');
      await invokeIn(page, 'close_project').catch(() => undefined);
      await page.close();
    },
    180000
  );
});
