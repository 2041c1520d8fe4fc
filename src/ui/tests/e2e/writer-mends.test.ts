// A writer's day in Chromium against the real backend: a synopsis typed
// after the first click, Escape out of focus mode, the binder's menu and a
// new chapter's name, the outliner's loose chapters, the last sitting, the
// panels after a view opened while the book loaded, the codex page's own
// width, the spine calculator's inch mark, the Open Recent list, a sprint
// that ends over a full view, and no writing minute without typing.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page, Route } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { bridgeSession, haveBridge, invokeIn, overrideInvokes, recordInvokes } from './bridge-harness';

const routed = new Set(routedCommands());
const needs = (...cmds: string[]) => !cmds.every((c) => routed.has(c));

const para = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });
const docJson = (...texts: string[]) => JSON.stringify({ type: 'doc', content: texts.map(para) });

type DocPlan = { name: string; type?: string; parent?: string; content?: string };

describe.skipIf(!haveBridge || needs('create_project', 'create_document', 'update_document_content'))(
  'a writer’s day through the bridge',
  { timeout: 120000 },
  () => {
    const session = bridgeSession();
    let page: Page;
    let sent: { cmd: string; args: any }[];
    let books = 0;

    beforeAll(async () => {
      page = await session.context!.newPage();
      await page.setViewportSize({ width: 1400, height: 900 });
      sent = recordInvokes(page);
      await overrideInvokes(page, {
        'plugin:dialog|message': (args: any) => ({ value: args?.buttons === 'OkCancel' ? 'Ok' : 'OK' })
      });
      await page.goto(session.bridge!.url);
      await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
      const config = await invokeIn(page, 'get_global_config');
      await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, autosave_interval_ms: 300 } });
      // No view offers its tour over what these tests press.
      await page.evaluate(() => {
        for (const v of ['outliner', 'codex', 'timeline', 'stats', 'scrivenings', 'styler']) localStorage.setItem(`parvel.viewTour.${v}.offered`, '1');
      });
    });

    afterAll(async () => {
      await page?.close();
    });

    /** A new book holding `docs`, open in the workspace; answers the ids by name (Draft is "D"). */
    async function book(docs: DocPlan[], name?: string): Promise<Record<string, string> & { file: string }> {
      books += 1;
      const made = await invokeIn(page, 'create_project', { name: name ?? `Day ${books}`, parentDir: session.bridge!.home });
      const ids: Record<string, string> = { D: made.draftId };
      const counts: Record<string, number> = {};
      for (const d of docs) {
        const parentId = ids[d.parent ?? 'D'];
        const position = (counts[parentId] = (counts[parentId] ?? -1) + 1);
        const row = await invokeIn(page, 'create_document', { parentId, name: d.name, docType: d.type ?? 'chapter', position });
        ids[d.name] = row.id;
        if (d.content) await invokeIn(page, 'update_document_content', { id: row.id, content: d.content });
      }
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await page.getByTestId('binder-item').first().waitFor();
      return Object.assign(ids, { file: made.dbPath as string });
    }

    async function openDoc(id: string) {
      await page.locator(`[data-testid="binder-item"][data-id="${id}"]`).click();
      const editor = page.locator(`[data-testid="editor-pane"][data-doc-id="${id}"] .manuscript-editor`);
      await editor.waitFor();
      return editor;
    }

    const docs = () => invokeIn<any[]>(page, 'get_all_documents');

    it('keeps a synopsis typed right after the first click on “+ Add synopsis”', async () => {
      const ids = await book([{ name: 'Bare' }]);
      if ((await page.getByTestId('outliner-view').count()) === 0) await page.getByTestId('rail-outliner').click();
      const card = page.locator(`.card[data-doc-id="${ids.Bare}"]`);
      await card.getByTestId('outliner-add-synopsis').click();
      await page.keyboard.type('A storm at sea');
      await expect.poll(async () => (await docs()).find((d) => d.id === ids.Bare)?.synopsis).toBe('A storm at sea');
      await page.getByTestId('rail-outliner').click();
    });

    it('draws loose chapters after a part outside the part’s rule', async () => {
      const ids = await book([{ name: 'Part One', type: 'part' }, { name: 'Inside', parent: 'Part One' }, { name: 'Loose' }]);
      if ((await page.getByTestId('outliner-view').count()) === 0) await page.getByTestId('rail-outliner').click();
      const inside = page.locator(`.card[data-doc-id="${ids.Inside}"]`);
      const loose = page.locator(`.card[data-doc-id="${ids.Loose}"]`);
      await inside.waitFor();
      await loose.waitFor();
      const x = async (l: typeof inside) => (await l.boundingBox())!.x;
      expect(await x(loose)).toBeLessThan((await x(inside)) - 8);
      expect(await page.locator(`[data-group="${ids['Part One']}"] .inside-group .card`).count()).toBe(1);
      await page.getByTestId('rail-outliner').click();
    });

    it('leaves focus mode on Escape in the editor, past the toolbar’s colour and link buttons', async () => {
      const ids = await book([{ name: 'Calm', content: docJson('The sea was calm.') }]);
      const editor = await openDoc(ids.Calm);
      await page.getByTestId('rail-focus').click();
      await page.getByTestId('focus-exit').waitFor();
      expect(await page.getByTestId('menubar').count()).toBe(0);
      await editor.click();
      await page.keyboard.press('Escape');
      await page.getByTestId('menubar').waitFor();
      expect(await page.getByTestId('focus-exit').count()).toBe(0);
      // An open editor popover still keeps the first Escape.
      await page.getByTestId('rail-focus').click();
      await page.getByTestId('focus-exit').waitFor();
      await editor.click();
      await page.getByTestId('color-button').dispatchEvent('mousedown');
      await page.getByTestId('color-popover').waitFor();
      await page.keyboard.press('Escape');
      await page.waitForTimeout(200);
      expect(await page.getByTestId('focus-exit').count()).toBe(1);
      await page.getByTestId('focus-exit').click();
      await page.getByTestId('menubar').waitFor();
    });

    it.skipIf(needs('create_snapshot'))('gives the snapshot pane no pane close button', async () => {
      const ids = await book([{ name: 'Kept', content: docJson('Once upon a time.') }]);
      await invokeIn(page, 'create_snapshot', { documentId: ids.Kept, content: docJson('Once upon a tide.'), message: 'Early' });
      await openDoc(ids.Kept);
      await page.locator('[data-inspector-tab="versions"]').click();
      await page.getByTestId('versions-tab').waitFor();
      await page.getByTestId('snapshot-restore').first().click();
      await page.getByTestId('snapshot-pane').waitFor();
      const panes = page.getByTestId('pane');
      await expect.poll(() => panes.count()).toBe(2);
      const closes = await panes.evaluateAll((els) =>
        els.map((p) => ({ snapshot: !!p.querySelector('[data-testid="snapshot-pane"]'), close: !!p.querySelector('[data-testid="pane-close"]') }))
      );
      expect(closes).toEqual([
        { snapshot: false, close: true },
        { snapshot: true, close: false }
      ]);
      await page.getByTestId('snapshot-cancel').click();
      await expect.poll(() => page.getByTestId('snapshot-pane').count()).toBe(0);
    });

    it('closes the binder’s menu on Escape and opens a new chapter for naming', async () => {
      const ids = await book([{ name: 'First' }]);
      await page.locator(`[data-testid="binder-item"][data-id="${ids.First}"]`).click({ button: 'right' });
      await page.getByTestId('binder-context-menu').waitFor();
      await page.keyboard.press('Escape');
      await expect.poll(() => page.getByTestId('binder-context-menu').count()).toBe(0);

      await page.getByTestId('add-to-draft').click();
      await page.getByTestId('add-draft-menu').getByRole('menuitem', { name: 'Chapter', exact: true }).click();
      const field = page.getByTestId('rename-input');
      await field.waitFor();
      await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
      await page.keyboard.type('The Storm');
      await page.keyboard.press('Enter');
      await expect.poll(async () => (await docs()).some((d) => d.name === 'The Storm' && d.doc_type === 'chapter')).toBe(true);
    });

    it.skipIf(needs('list_bursts', 'record_writing_burst'))('counts the sitting just left in Writing Stats', async () => {
      const ids = await book([{ name: 'Sitting', content: docJson('Start.') }]);
      const editor = await openDoc(ids.Sitting);
      await editor.click();
      await page.keyboard.press('End');
      await page.keyboard.type(' one two three four five six seven eight nine ten');
      await page.getByTestId('rail-stats').click();
      await page.getByTestId('stats-view').waitFor();
      await expect.poll(() => page.getByTestId('last-sitting').locator('.big').textContent()).toBe('10');
      await page.getByTestId('rail-stats').click();
    });

    it('shows binder and inspector after Writing Stats was opened and closed while the book loaded', async () => {
      const made = await invokeIn(page, 'create_project', { name: 'Slow Book', parentDir: session.bridge!.home });
      await invokeIn(page, 'create_document', { parentId: made.draftId, name: 'Only', docType: 'chapter', position: 0 });
      let release: () => void = () => {};
      const gate = new Promise<void>((ok) => (release = ok));
      const held = async (route: Route) => {
        const body = JSON.parse(route.request().postData() ?? '{}');
        if (body.cmd === 'get_labels') await gate;
        await route.fallback();
      };
      await page.route('**/__parvel/invoke', held);
      await page.reload();
      await page.getByTestId('rail-stats').click();
      await page.getByTestId('stats-view').waitFor();
      release();
      await page.getByTestId('rail-stats').click();
      await page.getByTestId('inspector').waitFor();
      await page.getByTestId('binder').waitFor();
      await page.unroute('**/__parvel/invoke', held);
    });

    it.skipIf(needs('create_codex_entry'))('folds the codex page’s side column by the page’s width and marks spelling in its description', async () => {
      await book([{ name: 'Coast' }]);
      const entry = await invokeIn(page, 'create_codex_entry', { entryType: 'location', name: 'The Lighthouse' });
      await page.reload();
      await page.getByTestId('binder-item').first().waitFor();
      await page.getByTestId('rail-codex').click();
      await page.getByTestId('codex-view').waitFor();
      await page.locator(`[data-testid="codex-sidebar"] [data-entry-id="${entry.id}"]`).click();
      const entryPage = page.getByTestId('codex-entry-page');
      await entryPage.waitFor();
      const columns = page.getByTestId('codex-entry-columns');
      expect(await columns.getAttribute('class')).not.toContain('folded');
      // The binder and the inspector shown beside it leave the page narrow in a wide window.
      await page.getByTestId('rail-binder').click();
      await page.getByTestId('rail-inspector').click();
      await expect.poll(() => entryPage.evaluate((el) => el.getBoundingClientRect().width)).toBeLessThan(700);
      await expect.poll(() => columns.getAttribute('class')).toContain('folded');
      await page.locator('[data-tab="tracking"]').click();
      await expect.poll(() => page.locator('#codex-not-names').count()).toBe(1);
      await page.locator('[data-tab="details"]').click();

      const description = page.getByTestId('codex-description');
      await description.locator('[contenteditable="true"]').click();
      await page.keyboard.type('A hosue by the sea now ');
      await expect.poll(() => description.locator('.spell-error').allTextContents(), { timeout: 15000 }).toEqual(['hosue']);
      await page.getByTestId('rail-codex').click();
    });

    it('writes the spine calculator’s inches with the straight inch mark', async () => {
      await book([{ name: 'Spine' }]);
      await page.keyboard.press('Control+e');
      await page.getByTestId('export-dialog').waitFor();
      await page.locator('[data-format="pdf"]').first().click();
      const paper = page.locator('.spine select');
      await paper.waitFor();
      const labels = await paper.locator('option').allTextContents();
      expect(labels[0]).toBe('Black ink, white paper (0.002252" per page)');
      await page.locator('.spine input[type="number"]').fill('320');
      await expect.poll(() => page.getByTestId('spine-result').textContent()).toContain('0.7206" spine width (18.30 mm)');
      expect((await page.getByTestId('spine-result').textContent())?.includes('″')).toBe(false);
      await page.keyboard.press('Escape');
    });

    it('lists the project’s file under Open Recent', async () => {
      const ids = await book([{ name: 'Quay' }], 'Harbour');
      expect(ids.file.endsWith('/Harbour/Harbour.parvel')).toBe(true);
      expect((await invokeIn<string[]>(page, 'get_recent_projects'))[0]).toBe(ids.file);
      await page.getByTestId('menubar-file').click();
      await page.getByTestId('open-recent').click();
      await expect.poll(() => page.getByTestId('recent-list').getByRole('menuitem').first().locator('span').first().textContent()).toBe('Harbour.parvel');
      await page.keyboard.press('Escape');
    });

    it('puts a new Dedication after the copyright page with the Prologue open, and the first keys replace its placeholder', async () => {
      // As a new book starts: its title page and copyright, then the story.
      const ids = await book([]);
      const prologue = await invokeIn<any>(page, 'create_document', { parentId: ids.D, name: 'Prologue', docType: 'chapter', position: 2 });
      await invokeIn(page, 'create_document', { parentId: ids.D, name: 'Chapter One', docType: 'chapter', position: 3 });
      await invokeIn(page, 'update_document_content', { id: prologue.id, content: docJson('The lamp was lit.') });
      await invokeIn(page, 'set_chapter_kind', { id: prologue.id, kind: 'prologue' });
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await openDoc(prologue.id);
      await page.getByTestId('add-to-draft').click();
      await page.getByRole('menuitem', { name: 'Front Matter' }).click();
      await page.locator('[role="menuitem"][data-doc-type="dedication"]').click();
      // Typed at once, as a writer who knows what comes next.
      await page.keyboard.type('For my mother.');
      const dedication = async () => (await docs()).find((d) => d.doc_type === 'dedication');
      await expect.poll(async () => (await dedication())?.id ?? null).not.toBeNull();
      const made = (await dedication())!;
      const editor = page.locator(`[data-testid="editor-pane"][data-doc-id="${made.id}"] .manuscript-editor`);
      await expect.poll(() => editor.textContent()).toBe('For my mother.');
      await expect
        .poll(async () => JSON.parse((await invokeIn<string>(page, 'get_document_content', { id: made.id })) || '{}').content?.map((b: any) => b.content?.map((t: any) => t.text).join('')))
        .toEqual(['For my mother.']);
      const draft = (await docs()).filter((d) => d.parent_id === ids.D).sort((a, b) => a.position - b.position);
      expect(draft.map((d) => d.doc_type)).toEqual(['title_page', 'copyright', 'dedication', 'chapter', 'chapter']);
    });

    it.skipIf(needs('create_timeline_event'))('numbers the chapters on the timeline’s hover card as the book does, the Prologue and the part not counted', async () => {
      const ids = await book([
        { name: 'Prologue' },
        { name: 'Part One', type: 'part' },
        { name: 'Chapter One: The Lighthouse', parent: 'Part One' }
      ]);
      await invokeIn(page, 'set_chapter_kind', { id: ids.Prologue, kind: 'prologue' });
      const lane = (await invokeIn<any>(page, 'create_timeline_plotline', { name: 'Main', color: '#8a7a63' })).id;
      const event = await invokeIn<any>(page, 'create_timeline_event', {
        title: 'The lamp goes out', description: '', storyDateLabel: '', storySortKey: 1, plotlineId: lane,
        documentId: ids['Chapter One: The Lighthouse'], endSortKey: null, linkedEntryIds: '[]'
      });
      await page.reload();
      await page.getByTestId('workspace').waitFor();
      await page.getByTestId('rail-timeline').click();
      await page.getByTestId('timeline-view').waitFor();
      await page.locator(`.tl-event[data-event-id="${event.id}"]`).hover();
      await expect.poll(() => page.locator('.tl-hover-doc').textContent()).toBe('Chapter 1 · Chapter One: The Lighthouse');
      await page.getByTestId('rail-timeline').click();
    });

    it('opens Open Recent with the Right arrow onto its first book, and Left goes back to it', async () => {
      await book([{ name: 'Quay' }], 'Lighthouse');
      await page.getByTestId('menubar-file').focus();
      await page.keyboard.press('Enter');
      await page.getByTestId('file-menu').waitFor();
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.getAttribute('aria-label') ?? '');
      for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
      await expect.poll(focused).toBe('open-recent');
      await page.keyboard.press('ArrowRight');
      await expect.poll(focused).toMatch(/\/Lighthouse\/Lighthouse\.parvel$/);
      await page.keyboard.press('ArrowLeft');
      await expect.poll(focused).toBe('open-recent');
      expect(await page.getByTestId('recent-list').count()).toBe(0);
      await page.keyboard.press('Escape');
      await page.getByTestId('file-menu').waitFor({ state: 'detached' });
    });
  }
);

describe.skipIf(!haveBridge || needs('create_project', 'record_writing_minutes'))(
  'the clock of the workspace through the bridge',
  { timeout: 120000 },
  () => {
    const session = bridgeSession();
    let page: Page;
    let sent: { cmd: string; args: any }[];
    const ids: Record<string, string> = {};

    beforeAll(async () => {
      page = await session.context!.newPage();
      await page.setViewportSize({ width: 1300, height: 850 });
      await page.clock.install();
      sent = recordInvokes(page);
      await page.goto(session.bridge!.url);
      await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
      const config = await invokeIn(page, 'get_global_config');
      await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, autosave_interval_ms: 300 } });
      const made = await invokeIn(page, 'create_project', { name: 'Clock Book', parentDir: session.bridge!.home });
      const old = await invokeIn(page, 'create_document', { parentId: made.draftId, name: 'Old', docType: 'chapter', position: 0 });
      ids.Old = old.id;
      // Stored as HTML: the editor writes it anew as it opens.
      await invokeIn(page, 'update_document_content', { id: old.id, content: '<p>The lamp went out at a quarter past two.</p>' });
      await page.reload();
      await page.getByTestId('binder-item').first().waitFor();
    });

    afterAll(async () => {
      await page?.close();
    });

    const minutes = () => sent.filter((s) => s.cmd === 'record_writing_minutes');

    it('records no writing minute for opening a document, and one for typing', async () => {
      await page.locator(`[data-testid="binder-item"][data-id="${ids.Old}"]`).click();
      const editor = page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.Old}"] .manuscript-editor`);
      await editor.waitFor();
      await expect.poll(() => editor.textContent()).toContain('quarter past two');
      await page.clock.runFor(125_000);
      expect(minutes()).toEqual([]);

      await editor.click();
      await page.keyboard.press('End');
      await page.keyboard.type(' Then silence.');
      await page.clock.runFor(62_000);
      await expect.poll(() => minutes().length).toBeGreaterThan(0);
    });

    it('shows the sprint report over the statistics, and Enter reaches no hidden dialog', async () => {
      await page.getByTestId('rail-stats').click();
      await page.getByTestId('stats-view').waitFor();
      await page.getByTestId('sprint-length').selectOption('15');
      await page.getByTestId('sprint-start').click();
      await page.getByTestId('sprint-running').waitFor();
      await page.clock.runFor(15 * 60_000 + 2000);
      const report = page.getByTestId('sprint-complete');
      await report.waitFor({ state: 'visible' });
      expect(await report.getByText('Sprint complete').isVisible()).toBe(true);
      await page.getByTestId('sprint-complete-cancel').click();
      await expect.poll(() => report.count()).toBe(0);
      await page.keyboard.press('Enter');
      await page.clock.runFor(2000);
      expect(await page.getByTestId('sprint-running').count()).toBe(0);
    });
  }
);
