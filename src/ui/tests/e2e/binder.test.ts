// The binder in Chromium against the real backend through the loopback
// bridge: expansion and its one write, the insertion rule of the add menu,
// drags with real pointer events, conversion, export scope with a failing
// row, the special-page conditions, the Metadata Manager and the delayed
// open of keyboard navigation. Native dialogs are answered by routes.

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launch } from './harness';
import { haveBridge, invokeIn, overrideInvokes, recordInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const TEXT = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Some words.' }] }] });

type Spec = [key: string, parent: string, type: string, content?: string];

describe.skipIf(!haveBridge)('the binder through the bridge', { timeout: 120000 }, () => {
  let browser: Browser;
  let bridge: Bridge;
  let page: Page;
  let sent: { cmd: string; args: any }[];
  let ids: Record<string, string> = {};
  let folders: { draftId: string; researchId: string; trashId: string };
  let failExcludedFor: string | null = null;
  /** While set, the contents of documents are answered only once it settles. */
  let contentGate: Promise<void> | null = null;
  /** While set, the file the open dialog answers. */
  let pickedFile: string | null = null;
  let projects = 0;

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1300, height: 800 } });
    sent = recordInvokes(page);
    await overrideInvokes(page, {
      'plugin:dialog|message': (args: any) => ({ value: args?.buttons === 'OkCancel' ? 'Ok' : 'OK' }),
      set_document_excluded_from_compile: (args: any) =>
        failExcludedFor && args?.id === failExcludedFor ? { error: 'disk is read-only' } : undefined,
      get_document_content: () => contentGate?.then(() => undefined),
      'plugin:dialog|open': () => (pickedFile ? { value: pickedFile } : undefined)
    });
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
  });

  afterAll(async () => {
    await browser?.close();
    stopBridge(bridge);
  });

  /** A new project holding `docs` (keys of earlier rows or D / R as parents), shown in the page. */
  async function project(docs: Spec[], prepare?: () => Promise<void>): Promise<void> {
    projects += 1;
    const made = await invokeIn(page, 'create_project', { name: `Binder ${projects}`, parentDir: bridge.home });
    folders = { draftId: made.draftId, researchId: made.researchId, trashId: made.trashId };
    ids = { D: made.draftId, R: made.researchId, T: made.trashId };
    const counts: Record<string, number> = {};
    for (const [key, parent, type, content] of docs) {
      const parentId = ids[parent];
      const position = (counts[parentId] = (counts[parentId] ?? -1) + 1);
      const doc = await invokeIn(page, 'create_document', { parentId, name: key, docType: type, position });
      ids[key] = doc.id;
      if (content) await invokeIn(page, 'update_document_content', { id: doc.id, content });
    }
    await prepare?.();
    await page.reload();
    await page.getByTestId('binder-scroll').waitFor();
    await page.locator('[data-testid="binder-section-draft"]').waitFor();
    sent.length = 0;
  }

  const row = (key: string) => page.locator(`[data-doc-id="${ids[key]}"], [data-item-id="${ids[key]}"]`).first();
  const toast = () => page.getByTestId('toast-message');
  const commands = (name: string) => sent.filter((s) => s.cmd === name);
  const parentOf = async (key: string) => {
    const all = await invokeIn<any[]>(page, 'get_all_documents');
    const doc = all.find((d) => d.id === ids[key]);
    return { parent: Object.entries(ids).find(([, id]) => id === doc?.parent_id)?.[0], position: doc?.position };
  };

  /** Presses on a row, moves past the threshold, then to a point of the target, and lets go. */
  async function drag(from: string, to: string, fraction: number, x?: number, settle = 600): Promise<void> {
    const a = (await row(from).boundingBox())!;
    const target = to === 'Trash' ? page.getByTestId('binder-section-trash') : row(to);
    await page.mouse.move(a.x + 40, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + 40, a.y + a.height / 2 + 10, { steps: 3 });
    const b = (await target.boundingBox())!;
    await page.mouse.move(x ?? b.x + 60, b.y + b.height * fraction, { steps: 8 });
    await page.waitForTimeout(80);
    await page.mouse.up();
    if (settle) await page.waitForTimeout(settle);
  }

  it('opens Draft and its top rows only, and writes ten quick toggles once', async () => {
    const docs: Spec[] = [['C', 'D', 'chapter'], ['s', 'C', 'scene'], ['F', 'D', 'folder'], ['G', 'F', 'folder'], ['g', 'G', 'scene']];
    for (let i = 0; i < 10; i++) docs.push([`c${i}`, 'D', 'chapter'], [`c${i}s`, `c${i}`, 'scene']);
    await project(docs);
    expect(await row('s').isVisible()).toBe(true);
    expect(await row('G').isVisible()).toBe(true);
    expect(await row('g').count()).toBe(0);
    expect(await page.getByTestId('binder-section-research').getAttribute('aria-expanded')).toBe('false');
    expect(await page.getByTestId('binder-section-trash').getAttribute('aria-expanded')).toBe('false');
    // ten clicks well within 400 ms of each other
    const found = await page.evaluate((list) => {
      const toggles = list.map((id) => document.querySelector<HTMLElement>(`[data-doc-id="${id}"] [data-expand-toggle]`));
      for (const t of toggles) t?.click();
      return toggles.filter(Boolean).length;
      // bottom up, so that no click moves the rows still to be clicked
    }, Array.from({ length: 10 }, (_, i) => ids[`c${9 - i}`]));
    expect(found).toBe(10);
    await expect.poll(() => commands('set_binder_expansion').length).toBeGreaterThan(0);
    // a write per toggle would follow the first within the delay
    await page.waitForTimeout(700);
    const writes = commands('set_binder_expansion');
    expect(writes).toHaveLength(1);
    const map = JSON.parse(writes[0].args.expansion);
    expect(Object.values(map).filter((v) => v === false)).toHaveLength(10);
    // the stored map wins over the defaults on the next load
    await page.reload();
    await row('C').waitFor();
    expect(await row('c0s').count()).toBe(0);
    expect(await row('s').isVisible()).toBe(true);
  });

  it('places new items by the insertion rule', async () => {
    await project([
      ['P', 'D', 'part'],
      ['X', 'P', 'chapter'],
      ['C', 'D', 'chapter'],
      ['s', 'C', 'scene'],
      ['E', 'D', 'chapter']
    ]);
    const add = async (entry: string) => {
      const before = commands('create_document').length;
      await page.getByTestId('add-to-draft').click();
      await page.getByTestId('add-draft-menu').getByRole('menuitem', { name: entry, exact: true }).click();
      await expect.poll(() => commands('create_document').length).toBe(before + 1);
      // done once the new row is open and asks for its name (its name field
      // can come before the opening, which waits on the tree's new listing)
      await page.waitForFunction(() => document.activeElement?.matches('input.rename'));
      const id = await page.evaluate(() => document.activeElement?.closest('[data-doc-id]')?.getAttribute('data-doc-id'));
      await expect.poll(() => commands('set_last_open_doc_id').some((c) => c.args.docId === id)).toBe(true);
      const made = commands('create_document').pop()!.args;
      const parent = Object.entries(ids).find(([, id]) => id === made.parentId)?.[0];
      return `${parent}@${made.position}`;
    };
    const open = async (key: string) => {
      await row(key).click();
      await expect.poll(() => row(key).getAttribute('aria-selected')).toBe('true');
    };
    await open('s');
    expect(await add('Scene')).toBe('C@1');
    await open('s');
    expect(await add('Chapter')).toBe('D@2');
    await open('s');
    expect(await add('Part')).toBe('D@2');
    await open('X');
    expect(await add('Part')).toBe('P@1');
    // a selection made after the last opening wins over the active document
    // (the new part's name is kept first, as a writer does before choosing)
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !document.activeElement?.matches('input.rename'));
    await row('E').click({ modifiers: ['Control'] });
    await expect.poll(() => row('E').getAttribute('class')).toContain('binder-selected');
    expect(await add('Scene')).toBe('E@0');
  });

  it('a new chapter named with Enter goes on to its text, where typing lands at once', async () => {
    await project([['C', 'D', 'chapter']]);
    await row('C').click();
    await expect.poll(() => row('C').getAttribute('aria-selected')).toBe('true');
    await page.getByTestId('add-to-draft').click();
    await page.getByTestId('add-draft-menu').getByRole('menuitem', { name: 'Chapter', exact: true }).click();
    await page.waitForFunction(() => document.activeElement?.matches('input.rename'));
    const made = await page.locator('input.rename').evaluate((el) => el.closest<HTMLElement>('[data-doc-id]')!.dataset.docId!);
    const text = page.locator(`[data-testid="editor-pane"][data-doc-id="${made}"] .manuscript-editor`);
    await text.waitFor();
    await page.keyboard.type('Low Tide');
    await page.keyboard.press('Enter');
    await expect.poll(() => text.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    await page.keyboard.type('The water went out.');
    await expect.poll(() => text.textContent()).toContain('The water went out.');
    await expect.poll(() => commands('update_document_name').map((c) => c.args.name)).toContain('Low Tide');
  });

  it('keeps a Control-click made after a rename while the new row is still opening', async () => {
    await project([
      ['C', 'D', 'chapter'],
      ['E', 'D', 'chapter']
    ]);
    await row('C').click();
    await expect.poll(() => row('C').getAttribute('aria-selected')).toBe('true');
    let release = () => {};
    contentGate = new Promise((r) => (release = r));
    let made = '';
    try {
      await page.getByTestId('add-to-draft').click();
      await page.getByTestId('add-draft-menu').getByRole('menuitem', { name: 'Chapter', exact: true }).click();
      await page.waitForFunction(() => document.activeElement?.matches('input.rename'));
      made = await page.locator('input.rename').evaluate((el) => el.closest<HTMLElement>('[data-doc-id]')!.dataset.docId!);
      // the new chapter's text is still on its way while the writer keeps its name and picks another row
      await expect.poll(() => commands('get_document_content').length).toBeGreaterThan(0);
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => !document.activeElement?.matches('input.rename'));
      await row('E').click({ modifiers: ['Control'] });
      await expect.poll(() => row('E').getAttribute('class')).toContain('binder-selected');
    } finally {
      release();
      contentGate = null;
    }
    const opened = page.locator(`[data-testid="binder-item"][data-doc-id="${made}"]`);
    await expect.poll(() => opened.getAttribute('aria-selected')).toBe('true');
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await row('E').getAttribute('class')).toContain('binder-selected');
    // and "+" adds beside the row chosen last
    const before = commands('create_document').length;
    await page.getByTestId('add-to-draft').click();
    await page.getByTestId('add-draft-menu').getByRole('menuitem', { name: 'Scene', exact: true }).click();
    await expect.poll(() => commands('create_document').length).toBe(before + 1);
    expect(commands('create_document').pop()!.args).toMatchObject({ parentId: ids.E, position: 0 });
  });

  it('opens the row clicked while a new row is being named, though the new one loads later', async () => {
    await project([
      ['C', 'D', 'chapter'],
      ['s', 'C', 'scene']
    ]);
    await row('s').click();
    await expect.poll(() => row('s').getAttribute('aria-selected')).toBe('true');
    let release = () => {};
    contentGate = new Promise((r) => (release = r));
    try {
      await page.getByTestId('add-to-draft').click();
      await page.getByTestId('add-draft-menu').getByRole('menuitem', { name: 'Chapter', exact: true }).click();
      await page.waitForFunction(() => document.activeElement?.matches('input.rename'));
      // the new chapter's text is still on its way when the writer clicks away
      // (its opening is asked once the tree has its new listing: an earlier
      // row's text may have been asked for before it)
      const fresh = await page.evaluate(() => document.activeElement?.closest('[data-doc-id]')?.getAttribute('data-doc-id'));
      await expect.poll(() => commands('get_document_content').some((c) => c.args?.id === fresh)).toBe(true);
      await row('s').click();
      await expect.poll(() => commands('update_document_name').length).toBe(1);
    } catch (err) {
      release();
      throw err;
    } finally {
      contentGate = null;
    }
    const made = commands('update_document_name')[0].args.id;
    const answered = page.waitForResponse((r) => {
      const body = JSON.parse(r.request().postData() ?? '{}');
      return body.cmd === 'get_document_content' && body.args?.id === made;
    });
    release();
    await answered;
    // the late answer for the new chapter does not take the pane back
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await page.locator(`[data-testid="binder-item"][data-doc-id="${made}"]`).getAttribute('aria-selected')).toBe('false');
    expect(await row('s').getAttribute('aria-selected')).toBe('true');
  });

  it('drops by pointer by the nesting rules', async () => {
    await project([
      ['P', 'D', 'part'],
      ['C', 'D', 'chapter'],
      ['s1', 'C', 'scene'],
      ['s2', 'C', 'scene'],
      ['E', 'D', 'chapter'],
      ['n', 'R', 'note']
    ]);
    // a part onto the middle of a chapter: no call
    await drag('P', 'E', 0.5);
    expect(commands('move_document')).toHaveLength(0);
    // onto its bottom quarter: beside the chapter
    await drag('P', 'E', 0.9);
    await expect.poll(() => parentOf('P')).toEqual({ parent: 'D', position: 2 });
    expect(commands('move_document')).toHaveLength(1);
    // below the last scene of an open chapter, left of the scene's indentation: after the chapter
    const c = (await row('C').boundingBox())!;
    await drag('s1', 's2', 0.9, c.x + 4);
    await expect.poll(() => parentOf('s1')).toMatchObject({ parent: 'D' });
    expect((await parentOf('s1')).position).toBe((await parentOf('C')).position + 1);
    // a click right after a drop opens nothing
    await page.getByTestId('binder-section-research').click();
    await page.waitForTimeout(500);
    // The click is sent by the page itself in the task after the release: sent
    // from here, a loaded machine can take longer than the 400 ms to deliver it.
    await page.evaluate((id) => {
      const click = () => document.querySelector<HTMLElement>(`[data-doc-id="${id}"], [data-item-id="${id}"]`)?.click();
      window.addEventListener('pointerup', () => setTimeout(click, 0), { once: true, capture: true });
    }, ids.n);
    await drag('n', 'E', 0.9, undefined, 0);
    await page.waitForTimeout(600);
    expect(await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.n}"]`).count()).toBe(0);
    // a research note may move into Draft
    await expect.poll(() => parentOf('n')).toMatchObject({ parent: 'D' });
  });

  it('says an item stays in the Trash when its folder is gone, and lets it be dragged out', async () => {
    await project(
      [
        ['F', 'D', 'folder'],
        ['s', 'F', 'scene'],
        ['E', 'D', 'chapter']
      ],
      async () => {
        await invokeIn(page, 'trash_document', { id: ids.s });
        await invokeIn(page, 'trash_document', { id: ids.F });
        await invokeIn(page, 'delete_document', { id: ids.F });
      }
    );
    await page.getByTestId('binder-section-trash').click();
    const trashed = page.locator(`[data-trash-id="${ids.s}"]`);
    await trashed.hover();
    await trashed.getByTestId('trash-restore').click();
    await expect
      .poll(() => toast().textContent())
      .toContain('The folder this came from is no longer in the book, so it is still in the Trash.');
    expect(await parentOf('s')).toMatchObject({ parent: 'T' });
    // dragged out, it goes where it is dropped
    const a = (await trashed.boundingBox())!;
    await page.mouse.move(a.x + 40, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + 40, a.y + a.height / 2 - 10, { steps: 3 });
    const b = (await row('E').boundingBox())!;
    await page.mouse.move(b.x + 60, b.y + b.height * 0.1, { steps: 8 });
    await expect.poll(() => row('E').getAttribute('class')).toContain('drop-before');
    await page.mouse.up();
    await expect.poll(() => parentOf('s')).toEqual({ parent: 'D', position: 0 });
  });

  it('refuses a research PDF in Draft', async () => {
    const pdf = join(bridge.home, 'source.pdf');
    writeFileSync(pdf, '%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj 2 0 obj<</Type/Pages/Kids[]/Count 0>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n');
    await project([['E', 'D', 'chapter']], async () => {
      const item = await invokeIn(page, 'import_research_file_to', { sourcePath: pdf, parentId: folders.researchId });
      ids.pdf = item.id;
    });
    await page.getByTestId('binder-section-research').click();
    await row('pdf').waitFor();
    await drag('pdf', 'E', 0.9);
    expect(commands('move_research_item')).toHaveLength(0);
    expect(await parentOf('pdf')).toMatchObject({ parent: 'R' });
  });

  it('trashes a dragged selection whole, and a row outside it alone', async () => {
    await project([
      ['a', 'D', 'chapter'],
      ['b', 'D', 'chapter'],
      ['c', 'D', 'chapter'],
      ['d', 'D', 'chapter']
    ]);
    await row('a').click();
    await row('c').click({ modifiers: ['Shift'] });
    await drag('b', 'Trash', 0.5);
    await expect.poll(() => commands('trash_document').map((c) => c.args.id).sort()).toEqual([ids.a, ids.b, ids.c].sort());
    await expect.poll(() => page.getByTestId('trash-count').textContent()).toBe('3');
    await project([['x', 'D', 'chapter'], ['y', 'D', 'chapter'], ['z', 'D', 'chapter']]);
    await row('x').click();
    await row('y').click({ modifiers: ['Control'] });
    await drag('z', 'Trash', 0.5);
    await expect.poll(() => commands('trash_document').map((c) => c.args.id)).toEqual([ids.z]);
  });

  it('converts by the rules and says why not', async () => {
    await project([
      ['C', 'D', 'chapter', TEXT],
      ['E', 'D', 'chapter']
    ]);
    await row('C').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Convert To' }).click();
    await page.locator('[data-convert="part"]').click();
    await expect_toast('This chapter has text that will be lost from the export if converted to a Part.');
    expect(commands('update_document_type')).toHaveLength(0);
    await row('C').click();
    await row('E').click({ modifiers: ['Control'] });
    await row('E').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Convert To (2)' }).click();
    await page.locator('[data-convert="part"]').click();
    await expect_toast('Converted 1. Skipped 1: 1 have text that would be lost.');
  });

  async function expect_toast(text: string) {
    await page.waitForFunction((t) => document.querySelector('[data-testid="toast-message"]')?.textContent === t, text, {
      timeout: 5000
    });
    expect(await toast().textContent()).toBe(text);
  }

  it('rolls back the row whose export scope failed', async () => {
    await project([
      ['a', 'D', 'chapter'],
      ['b', 'D', 'chapter'],
      ['c', 'D', 'chapter']
    ]);
    failExcludedFor = ids.b;
    await row('a').click();
    await row('c').click({ modifiers: ['Shift'] });
    await row('a').click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Exclude from Export (3)' }).click();
    await expect_toast("Couldn't update export scope for 1 of 3 items");
    failExcludedFor = null;
    expect(await row('a').getAttribute('class')).toContain('excluded-from-compile');
    expect(await row('b').getAttribute('class')).not.toContain('excluded-from-compile');
  });

  it('offers References with citations and none outside Trash, Index without one', async () => {
    /** The last two back-matter entries, once the menu shows them (it follows the
     *  book's style and documents, which the reloaded page reads in the background). */
    const backMatter = async (last: string[]) => {
      await page.getByTestId('add-to-draft').click();
      await page.getByRole('menuitem', { name: 'Back Matter' }).click();
      const entries = page.getByTestId('back-matter').locator('[data-doc-type]');
      await expect
        .poll(async () => (await entries.evaluateAll((els) => els.map((e) => e.getAttribute('data-doc-type')))).slice(-2))
        .toEqual(last);
      // Escape closes the menu (and gives the focus back to its button).
      await page.keyboard.press('Escape');
      await page.getByTestId('add-draft-menu').waitFor({ state: 'detached' });
    };
    await project([['C', 'D', 'chapter']]);
    await backMatter(['glossary', 'index']);
    await project([['C', 'D', 'chapter'], ['I', 'D', 'index']], async () => {
      const style = await invokeIn(page, 'get_project_style');
      await invokeIn(page, 'save_project_style', { config: { ...style, citations: { ...(style.citations ?? {}), enabled: true } } });
    });
    await backMatter(['glossary', 'references']);
  });

  it('manages labels and statuses', async () => {
    await project([['a', 'D', 'scene'], ['b', 'D', 'scene'], ['c', 'D', 'scene'], ['d', 'D', 'scene']], async () => {
      const draft = await invokeIn(page, 'create_status', { name: 'Draft', color: '#8a8578' });
      await invokeIn(page, 'create_status', { name: 'Done', color: '#5a8c6e' });
      const l1 = await invokeIn(page, 'create_label', { name: 'Anna', color: '#6b9fd4' });
      await invokeIn(page, 'create_label', { name: 'Ben', color: '#c9566b' });
      for (const k of ['a', 'b', 'c']) {
        await invokeIn(page, 'update_document_meta', { id: ids[k], synopsis: '', notes: '', labelId: l1.id, statusId: draft.id });
      }
    });
    await expect.poll(() => page.getByTestId('status-ring').count()).toBe(3);
    await page.evaluate(() => window.dispatchEvent(new CustomEvent('parvel:open-metadata-manager', { detail: 'statuses' })));
    await page.getByTestId('tag-name').fill('draft');
    await page.getByTestId('tag-add').click();
    expect(await page.getByTestId('metadata-error').textContent()).toContain('A status with that name already exists.');
    // renaming a label to another label's name is allowed
    await page.getByTestId('tab-labels').click();
    await page.locator('[data-testid="tag-row"][data-name="Ben"] [data-testid="tag-name-text"]').dblclick();
    await page.getByTestId('tag-rename').fill('Anna');
    await page.getByTestId('tag-rename').press('Enter');
    await expect.poll(() => commands('rename_label').map((c) => c.args.name)).toEqual(['Anna']);
    // deleting a status used by three documents
    await page.getByTestId('tab-statuses').click();
    await page.locator('[data-testid="tag-row"][data-name="Draft"] [data-testid="tag-delete"]').click();
    expect(await page.getByTestId('tag-delete-text').textContent()).toBe(
      '"Draft" will be permanently deleted. 3 documents are currently using this status; their status will be cleared (set to none).'
    );
    await page.getByTestId('tag-delete-go').click();
    await page.getByTestId('tag-delete-confirm').waitFor({ state: 'detached' });
    expect(await page.getByTestId('status-ring').count()).toBe(0);
    await page.keyboard.press('Escape');
    await page.getByTestId('metadata-manager').waitFor({ state: 'detached' });
  });

  it('opens the next row 150 ms after ArrowDown only when the focus stayed', async () => {
    await project([['a', 'D', 'chapter'], ['b', 'D', 'chapter'], ['c', 'D', 'chapter']]);
    await row('a').click();
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.a}"]`).waitFor();
    await row('a').focus();
    // Both presses in one task, so a loaded machine cannot stretch the gap between them past 150 ms.
    await page.evaluate(() => {
      // Every document the editor pane shows from here on, however briefly.
      const seen: string[] = ((window as any).__panesSeen = []);
      new MutationObserver(() => {
        for (const el of document.querySelectorAll('[data-testid="editor-pane"]')) {
          const id = el.getAttribute('data-doc-id');
          if (id && seen[seen.length - 1] !== id) seen.push(id);
        }
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-doc-id'] });
      for (let i = 0; i < 2; i++) {
        document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true }));
      }
    });
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.c}"]`).waitFor();
    await page.waitForTimeout(300);
    expect(await page.evaluate(() => (window as any).__panesSeen)).not.toContain(ids.b);
  });

  it('keeps the focus on a row renamed from the keyboard', async () => {
    await project([['a', 'D', 'chapter'], ['b', 'D', 'chapter']]);
    const focusedRow = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.id ?? null);
    await row('a').focus();
    await page.keyboard.press('Shift+F10');
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent?.trim())).toBe('Rename');
    await page.keyboard.press('Enter');
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('rename-input');
    await page.keyboard.type('Harbour');
    await page.keyboard.press('Enter');
    await expect.poll(focusedRow).toBe(ids.a);
    await page.keyboard.press('ArrowDown');
    await expect.poll(focusedRow).toBe(ids.b);
    await expect.poll(async () => (await invokeIn<any[]>(page, 'get_all_documents')).find((d) => d.id === ids.a)?.name).toBe('Harbour');
  });

  it('opens a new chapter’s name with its row: every key typed once the row shows goes into it', async () => {
    await project([['Harbour', 'D', 'chapter'], ['b', 'D', 'chapter']]);
    // The keys are typed the moment the new row is in the page.
    const rows = await page.getByTestId('binder-item').count();
    await page.getByTestId('add-to-draft').click();
    await page.getByTestId('add-draft-menu').getByRole('menuitem', { name: 'Chapter', exact: true }).click();
    await page.waitForFunction((n) => document.querySelectorAll('[data-testid="binder-item"]').length === n, rows + 1, { polling: 'raf' });
    await page.keyboard.type('Lighthouse');
    await page.keyboard.press('Enter');
    await expect
      .poll(async () => (await invokeIn<any[]>(page, 'get_all_documents')).filter((d) => d.doc_type === 'chapter').map((d) => d.name).sort())
      .toEqual(['Harbour', 'Lighthouse', 'b']);
  });

  it('moves the fill to a document opened from the search, and “+” adds beside it', async () => {
    const lantern = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'A lantern swung.' }] }] });
    await project([['a', 'D', 'chapter', TEXT], ['b', 'D', 'chapter', lantern], ['c', 'D', 'chapter', TEXT]]);
    await row('a').click();
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.a}"]`).waitFor();
    await expect.poll(() => row('a').getAttribute('aria-selected')).toBe('true');
    await page.keyboard.press('Control+Shift+F');
    await page.getByTestId('search-input').fill('lantern');
    await page.getByTestId('search-hit').first().click();
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.b}"]`).waitFor();
    // The search gives the binder its place back.
    await page.getByTestId('project-search').getByTitle('Close (Esc)').click();
    await row('a').waitFor();
    await page.mouse.move(900, 500);
    await expect.poll(() => row('a').getAttribute('class')).not.toContain('binder-selected');
    await expect.poll(() => row('b').getAttribute('aria-selected')).toBe('true');
    const before = commands('create_document').length;
    await page.getByTestId('add-to-draft').click();
    await page.getByTestId('add-draft-menu').getByRole('menuitem', { name: 'Chapter', exact: true }).click();
    await expect.poll(() => commands('create_document').length).toBe(before + 1);
    const made = commands('create_document').pop()!.args;
    expect([made.parentId, made.position]).toEqual([ids.D, 2]);
  });

  it('draws the open document with the accent bar and the selection with the fill, never both alike', async () => {
    await project([['a', 'D', 'chapter'], ['F', 'D', 'folder']]);
    await row('a').click();
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.a}"]`).waitFor();
    await row('F').click();
    await expect.poll(() => row('F').getAttribute('class')).toContain('binder-selected');
    // The pointer away from the rows, so that no hover fill counts.
    await page.mouse.move(900, 500);
    const look = (key: string) =>
      row(key).evaluate((el) => {
        const s = getComputedStyle(el);
        return { fill: s.backgroundColor, bar: s.borderLeftColor };
      });
    const accent = await page.evaluate(() => {
      const probe = document.createElement('div');
      probe.style.color = 'var(--accent)';
      document.body.append(probe);
      const c = getComputedStyle(probe).color;
      probe.remove();
      return c;
    });
    const open = await look('a');
    const selected = await look('F');
    expect(open).toEqual({ fill: 'rgba(0, 0, 0, 0)', bar: accent });
    expect(selected.fill).not.toBe('rgba(0, 0, 0, 0)');
    expect(selected.bar).not.toBe(accent);
  });

  it('imports a Markdown manuscript in one file through Import…, its chapters cut at its headings', async () => {
    await project([['Opening', 'D', 'chapter']]);
    pickedFile = join(bridge.home, 'Harbour Lights.md');
    writeFileSync(pickedFile, '# The Harbour\n\nElena paid the driver.\n\n```\n# not a chapter\n```\n\n# The Storm\n\nThe storm came in.\n');
    try {
      await page.getByTestId('add-to-draft').click();
      await page.getByTestId('add-draft-menu').getByRole('menuitem', { name: 'Import…', exact: true }).click();
      await page.getByTestId('import-manuscript-go').click();
      await page.getByTestId('import-manuscript-dialog').waitFor({ state: 'detached' });
      const imported = async () => {
        const all = await invokeIn<any[]>(page, 'get_all_documents');
        const folder = all.find((d) => d.parent_id === ids.D && d.doc_type === 'folder');
        return all.filter((d) => d.parent_id === folder?.id).sort((a, b) => a.position - b.position).map((d) => [d.name, d.doc_type]);
      };
      await expect.poll(imported).toEqual([
        ['The Harbour', 'chapter'],
        ['The Storm', 'chapter']
      ]);
      expect(commands('plugin:dialog|message')).toEqual([]);
    } finally {
      pickedFile = null;
    }
  });
});
