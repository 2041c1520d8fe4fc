// The guided tour against the real backend: its own sample book in the
// application data folder, seeded once; pausing, resuming and closing it.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { bridgeSession, haveBridge, invokeIn, overrideInvokes } from './bridge-harness';
import { epubSpineTexts, exportThroughDialog, firstHolding, pdfPageTexts } from './exported';

const routed = new Set(routedCommands());
const have = (...cmds: string[]) => cmds.every((c) => routed.has(c));

const session = bridgeSession();
const EPUBCHECK = '/usr/share/java/epubcheck.jar';

const popoverTitle = (page: Page) => page.locator('.driver-popover-title').textContent();

async function documents(page: Page): Promise<{ name: string; parent_id: string | null }[]> {
  return invokeIn(page, 'get_all_documents');
}

/** From the start screen past the first-run set-up, the tour up to its first step. */
async function startTour(page: Page): Promise<void> {
  await page.goto(session.bridge!.url);
  await page.getByTestId('start-screen').waitFor();
  const config = await invokeIn(page, 'get_global_config');
  await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
  await page.reload();
  await page.getByTestId('start-screen').waitFor();
  await page.getByTestId('start-tour').click();
  await expect.poll(() => popoverTitle(page), { timeout: 20000 }).toBe('The Binder');
}

describe.skipIf(!haveBridge)('the guided tour', () => {
  it.skipIf(!have('create_project', 'open_project', 'create_label', 'create_codex_entry', 'create_timeline_event'))(
    'makes its sample book once, pauses and resumes where it stopped, and closes',
    async () => {
      const page = await session.context!.newPage();
      await startTour(page);

      const tourFile: string = await invokeIn(page, 'get_current_file');
      expect(tourFile.startsWith(session.bridge!.dataDir)).toBe(true);
      expect(tourFile.endsWith('/Parvel Tour/Parvel Tour.parvel')).toBe(true);
      const names = (await documents(page)).map((d) => d.name);
      expect(names).toContain('Chapter One: The Lighthouse');
      const count = names.length;
      // The sample texts are stored as the editor stores text, and counted.
      const logbook = (await documents(page)).find((d) => d.name === 'The Logbook Entry') as unknown as { id: string };
      const stored: string = await invokeIn(page, 'get_document_content', { id: logbook.id });
      expect(JSON.parse(stored).content.map((n: { type: string }) => n.type)).toEqual(['subheading', 'paragraph', 'subheading', 'paragraph']);
      expect(await invokeIn(page, 'count_documents', { contents: [stored, '<h2>I.</h2><p>Stored as <em>HTML</em> once.</p>'] })).toEqual([16, 5]);
      expect((await invokeIn<any[]>(page, 'get_codex_entries')).length).toBe(4);
      expect((await invokeIn<any[]>(page, 'get_timeline_events')).length).toBe(5);

      // The arrow keys move; Escape pauses at the step shown.
      for (let i = 0; i < 12; i++) {
        await page.keyboard.press('ArrowRight');
        await expect.poll(() => page.locator('.driver-popover-progress-text').textContent()).toBe(`${i + 2} of 33`);
      }
      await page.keyboard.press('Escape');
      await expect.poll(() => page.locator('.driver-popover').count()).toBe(0);
      await page.getByTestId('rail-resume-tour').click();
      await expect.poll(() => page.locator('.driver-popover-progress-text').textContent(), { timeout: 20000 }).toBe('13 of 33');
      // Starting again seeded nothing more.
      expect((await documents(page)).length).toBe(count);
      await page.locator('.tour-close').click();

      // Closing the tour project, with no book open before it, leads home.
      await page.getByTestId('rail-close-tour').click();
      await expect.poll(() => page.getByTestId('start-screen').count()).toBe(1);
      await page.close();
    }
  );

  // A real EPUB export on two busy cores takes a minute or more.
  it.skipIf(!have('create_project', 'open_project', 'create_timeline_event', 'story_date_label_count', 'compile_document'))(
    'sample book: the title page and copyright first and printed so, a timeline that asks nothing, and its export offered in Documents',
    { timeout: 360000 },
    async () => {
      const page = await session.context!.newPage();
      const out = join(session.bridge!.home, 'tour-out');
      mkdirSync(out, { recursive: true });
      let offered = '';
      await overrideInvokes(page, {
        'plugin:dialog|save': (args: any) => {
          offered = String(args.options.defaultPath);
          return { value: join(out, basename(offered)) };
        }
      });
      await startTour(page);
      await page.locator('.tour-close').click();

      const folders = await invokeIn<Record<string, string>>(page, 'get_system_folder_ids');
      const draft = folders.draft_id ?? folders.draftId;
      const top = (await invokeIn<any[]>(page, 'get_all_documents')).filter((d) => d.parent_id === draft).sort((a, b) => a.position - b.position);
      // The timeline asks about story-date texts of older versions while any event carries one.
      expect({
        draft: top.map((d) => d.name),
        olderStoryDates: await invokeIn(page, 'story_date_label_count'),
        unit: await invokeIn(page, 'get_timeline_unit_label')
      }).toEqual({ draft: ['Title Page', 'Copyright', 'Prologue', 'Part One: The Coast', 'Part Two: The City'], olderStoryDates: 0, unit: 'Day' });
      // What the program makes: a Prologue of its kind and Parts of the Part type.
      expect(top.map((d) => [d.doc_type, d.chapter_kind ?? null])).toEqual([
        ['title_page', null],
        ['copyright', null],
        ['chapter', 'prologue'],
        ['part', null],
        ['part', null]
      ]);

      // None of the sample's words are the writer's: nothing written today,
      // no streak, no session, until the writer types.
      const today = await page.evaluate(() => {
        const d = new Date();
        return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
      });
      await page.getByRole('button', { name: 'Writing Stats', exact: true }).click();
      await page.getByTestId('stats-habit').waitFor();
      const big = (testid: string) => page.getByTestId(testid).locator('.big').textContent();
      await expect.poll(() => big('last-sitting')).toBe('–');
      expect([await big('today-words'), await big('streak-current'), await big('streak-best')]).toEqual(['0', '0', '0']);
      expect(await invokeIn(page, 'get_project_activity')).toEqual({});
      expect(await invokeIn(page, 'list_bursts', { date: null, limit: 10, offset: 0 })).toEqual([]);
      await page.getByRole('button', { name: 'Close Writing Stats' }).click();

      // What the writer types after them counts, and only that.
      const prologue = top[2];
      // The tour's first step left the Draft closed.
      const closedDraft = page.locator('[data-tour="draft-row"][aria-expanded="false"]');
      if ((await closedDraft.count()) > 0) await closedDraft.click();
      await page.locator(`[data-testid="binder-item"][data-id="${prologue.id}"]`).click();
      const text = page.locator(`[data-testid="editor-pane"][data-doc-id="${prologue.id}"] .manuscript-editor`);
      await text.click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type(' Nobody came.');
      await expect.poll(async () => (await invokeIn<Record<string, { words: number }>>(page, 'get_project_activity'))[today]?.words ?? 0).toBe(2);

      await exportThroughDialog(page, 'epub');
      const documents = await invokeIn<string>(page, 'plugin:path|resolve_directory', { directory: 6 });
      expect(offered).toBe(join(documents, basename(offered)));
      expect(offered.startsWith(session.bridge!.dataDir)).toBe(false);
      const epub = join(out, basename(offered));
      const book = epubSpineTexts(epub);
      const [copyright, story] = [firstHolding(book, 'Published by'), firstHolding(book, 'lamp went out')];
      expect([copyright >= 0, copyright < story]).toEqual([true, true]);
      // epubcheck exits non-zero on any error, which throws here with its report.
      if (existsSync(EPUBCHECK)) execFileSync('java', ['-jar', EPUBCHECK, epub], { stdio: 'pipe' });

      // The printed book reads Prologue, Part One, Chapter One: the Prologue
      // is not numbered, and each Part has its page.
      await exportThroughDialog(page, 'pdf');
      const pages = pdfPageTexts(join(out, basename(offered)));
      const printed = pages.map((t) => t.trim());
      const at = (line: RegExp) => printed.findIndex((t) => line.test(t));
      const order = [
        at(/^Prologue .*lamp went out/),
        at(/^Part One: The Coast$/),
        at(/^1 Chapter One: The Lighthouse .*road ended/),
        at(/^2 Chapter Two: The Storm /),
        at(/^Part Two: The City$/),
        at(/^3 Chapter Three: Echoes /)
      ];
      expect(order.every((p) => p >= 0), printed.join(' | ')).toBe(true);
      expect([...order].sort((a, b) => a - b)).toEqual(order);
      await page.keyboard.press('Escape');
      await page.getByTestId('rail-close-tour').click();
      await expect.poll(() => page.getByTestId('start-screen').count()).toBe(1);
      await page.close();
    }
  );
});
