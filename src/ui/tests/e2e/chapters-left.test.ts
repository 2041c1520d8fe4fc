// A writer goes through a book of 40 chapters, opening chapter after chapter
// from the binder and typing in each: every chapter keeps what was typed
// into it, and back at the first its undo history is still there (its
// shared copy is cached for the way back, though its editor is gone). What
// the page keeps alive of the chapters left is measured by
// bench/memory/page_heap.mjs.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bridgeSession, haveBridge, invokeIn, makeShelfBook } from './bridge-harness';

const session = bridgeSession();

const CHAPTERS = 40;

function chapterJson(n: number): string {
  const words = 'the harbour lay quiet under a grey sky while the boats came in one by one'.split(' ');
  const paragraph = (p: number) => ({
    type: 'paragraph',
    content: [{ type: 'text', text: Array.from({ length: 40 }, (_, i) => words[(n + p + i) % words.length]).join(' ') + '.' }]
  });
  return JSON.stringify({ type: 'doc', content: Array.from({ length: 8 }, (_, p) => paragraph(p)) });
}

const paneEditor = (id: string) => `[data-testid="editor-pane"][data-doc-id="${id}"] .ProseMirror.manuscript-editor`;

async function openAndType(page: Page, id: string, word: string): Promise<void> {
  await page.evaluate((docId) => {
    (document.querySelector(`[data-testid="binder-item"][data-id="${docId}"]`) as HTMLElement).click();
  }, id);
  await page.waitForFunction((sel) => !!document.querySelector(sel), paneEditor(id));
  await page.evaluate((sel) => {
    const editor = (document.querySelector(sel) as unknown as { editor: any }).editor;
    editor.chain().focus().setTextSelection(5).run();
  }, paneEditor(id));
  await page.waitForFunction((sel) => document.activeElement === document.querySelector(sel), paneEditor(id));
  await page.keyboard.type(`${word} `);
  await page.waitForFunction(([sel, w]) => document.querySelector(sel)!.textContent!.includes(w), [paneEditor(id), word] as const);
  // The writer pauses until the text is saved.
  await expect.poll(async () => String(await invokeIn(page, 'get_document_content', { id }))).toContain(word);
}

describe.skipIf(!haveBridge)('a book of many chapters gone through', () => {
  it(`keeps the words typed into each of ${CHAPTERS} chapters and the first one's history`, async () => {
    const page = await session.context!.newPage();
    await page.setViewportSize({ width: 1400, height: 900 });
    await makeShelfBook(page, session.bridge!, 'Forty Chapters');
    const folders = await invokeIn(page, 'get_system_folder_ids');
    const ids: string[] = [];
    for (let n = 0; n < CHAPTERS; n++) {
      const doc = await invokeIn(page, 'create_document', { parentId: folders.draftId, name: `Chapter ${n + 1}`, docType: 'chapter', position: n });
      await invokeIn(page, 'update_document_content', { id: doc.id, content: chapterJson(n) });
      ids.push(doc.id);
    }
    await page.reload();
    await page.locator(`[data-testid="binder-item"][data-id="${ids[CHAPTERS - 1]}"]`).waitFor();

    for (let n = 0; n < CHAPTERS; n++) await openAndType(page, ids[n], `word${n}`);
    await openAndType(page, ids[0], 'again');
    await page.keyboard.press('Control+z');
    await page.waitForFunction((sel) => !document.querySelector(sel)!.textContent!.includes('again'), paneEditor(ids[0]));
    expect(await page.locator(paneEditor(ids[0])).textContent()).toContain('word0');
    for (let n = 0; n < CHAPTERS; n++) {
      expect(String(await invokeIn(page, 'get_document_content', { id: ids[n] }))).toContain(`word${n}`);
    }
    await invokeIn(page, 'close_project');
    await page.close();
  }, 900000);
});
