// Pictures and web pages in Chromium against the real backend through the
// loopback bridge: the project pictures shown 48 at a time, a dropped file
// without an extension, and the address a new web page is fetched from (the
// fetch answered by a route, no network).

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launch } from './harness';
import { haveBridge, invokeIn, overrideInvokes, recordInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64'
);

describe.skipIf(!haveBridge)('pictures and web pages through the bridge', { timeout: 120000 }, () => {
  let browser: Browser;
  let bridge: Bridge;
  let page: Page;
  let sent: { cmd: string; args: any }[];
  let docId = '';

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    sent = recordInvokes(page);
    await overrideInvokes(page, {
      fetch_web_snapshot: () => ({ error: 'offline in tests' })
    });
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
    const made = await invokeIn(page, 'create_project', { name: 'Pictures', parentDir: bridge.home });
    const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name: 'Chapter', docType: 'chapter', position: 0 });
    docId = doc.id;
    // Stored pictures are named by their content, so each one differs by a byte after its end.
    for (let i = 0; i < 100; i++) {
      const bytes = [...Array.from(PNG), i];
      await invokeIn(page, 'upload_image_bytes', { bytes, extension: 'png', originalFilename: `p${i}.png` });
    }
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
    await page.locator(`[data-testid="binder-item"][data-id="${docId}"]`).click();
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${docId}"]`).waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    stopBridge(bridge);
  });

  it('shows the project pictures 48 at a time as the list scrolls', async () => {
    await page.locator('[data-testid="editor-toolbar"] button[title="Insert Image"]').dispatchEvent('mousedown');
    await page.getByTestId('project-images-tab').click();
    const thumbs = page.getByTestId('image-thumb');
    await expect.poll(() => thumbs.count()).toBe(48);
    expect(await page.getByTestId('image-count').textContent()).toBe('100 images');
    const scrollDown = () => page.locator('[data-testid="insert-image"] .scroll').evaluate((el) => (el.scrollTop = el.scrollHeight));
    await scrollDown();
    await expect.poll(() => thumbs.count()).toBe(96);
    await scrollDown();
    await expect.poll(() => thumbs.count()).toBe(100);
  });

  it('uploads a dropped file without an extension as png', async () => {
    await page.getByRole('tab', { name: 'Upload' }).click();
    sent.length = 0;
    await page.getByTestId('image-drop').evaluate((zone, bytes) => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(bytes)], 'pasted', { type: 'image/png' }));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, Array.from(PNG));
    await expect.poll(() => sent.filter((s) => s.cmd === 'upload_image_bytes').length).toBe(1);
    const upload = sent.find((s) => s.cmd === 'upload_image_bytes')!;
    expect(upload.args.extension).toBe('png');
    expect(upload.args.originalFilename).toBe('pasted');
    await expect.poll(() => page.getByTestId('insert-image-go').isDisabled()).toBe(false);
    await page.getByRole('button', { name: 'Cancel' }).click();
  });

  it("sets the chapter picture from the project's pictures through the image picker, no system file dialog", async () => {
    sent.length = 0;
    const pane = page.locator(`[data-testid="editor-pane"][data-doc-id="${docId}"]`);
    await pane.locator('.add-picture').click();
    await page.getByTestId('insert-image').waitFor();
    await page.getByTestId('project-images-tab').click();
    await page.getByTestId('image-thumb').first().click();
    await page.getByTestId('insert-image-go').click();
    await page.getByTestId('insert-image').waitFor({ state: 'detached' });
    await expect.poll(() => sent.filter((s) => s.cmd === 'set_document_title_image').map((s) => s.args.documentId)).toEqual([docId]);
    expect(sent.map((s) => s.cmd)).not.toContain('plugin:dialog|open');
    expect(sent.map((s) => s.cmd)).not.toContain('upload_document_title_image');
    await pane.locator('.picture img').waitFor();
    const row = (await invokeIn<any[]>(page, 'get_all_documents')).find((d) => d.id === docId);
    expect(row.title_image_path).toBe(sent.find((s) => s.cmd === 'set_document_title_image')!.args.filename);
  });

  it.each([
    ['example.com/a', 'https://example.com/a'],
    ['HTTP://X', 'HTTP://X']
  ])('fetches a new web page typed as %j from %j', async (typed, url) => {
    sent.length = 0;
    await page.getByTestId('add-to-research').click();
    await page.getByTestId('add-research-menu').getByRole('menuitem', { name: 'New Web Page' }).click();
    await page.getByTestId('web-page-url').fill(typed);
    await page.getByTestId('web-page-add').click();
    await expect.poll(() => sent.filter((s) => s.cmd === 'fetch_web_snapshot').length).toBe(1);
    expect(sent.find((s) => s.cmd === 'fetch_web_snapshot')!.args.url).toBe(url);
    await expect.poll(() => page.getByTestId('web-page-dialog').getByRole('alert').textContent()).toContain('offline in tests');
    await page.getByTestId('web-page-dialog').getByRole('button', { name: 'Cancel' }).click();
  });
});
