// The first run and the start screen through the loopback bridge against the
// real backend: onboarding, the bookshelf, the new-project form, What's new.

import { mkdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { launch } from './harness';
import { haveBridge, invokeIn, overrideInvokes, recordInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';
import { epubSpineTexts, exportThroughDialog, firstHolding, pdfPageTexts } from './exported';

const routed = new Set(routedCommands());
const have = (...cmds: string[]) => cmds.every((c) => routed.has(c));

let browser: Browser;

beforeAll(async () => {
  if (haveBridge) browser = await launch();
});

afterAll(async () => {
  await browser?.close();
});

async function settingsOf(page: Page): Promise<Record<string, any>> {
  return invokeIn(page, 'get_global_config');
}

/** Writes settings through the backend, keeping every other key. */
async function patchSettings(page: Page, patch: Record<string, unknown>): Promise<void> {
  const current = await settingsOf(page);
  await invokeIn(page, 'update_global_config', { newConfig: { ...current, ...patch } });
}

/** Opens `url` with the set-up not yet done, so that it shows again, and
 * walks it to its last step (the book's); answers the set-up's dialog. */
async function setUpAgainToBookStep(page: Page, url: string): Promise<Locator> {
  await page.goto(url);
  await page.getByTestId('start-screen').or(page.getByRole('dialog', { name: 'Set up Parvel' })).first().waitFor();
  await patchSettings(page, { setup_done: null });
  await page.reload();
  const dialog = page.getByRole('dialog', { name: 'Set up Parvel' });
  await dialog.getByRole('button', { name: 'Set up Parvel' }).click();
  for (let i = 0; i < 5; i++) await dialog.getByRole('button', { name: 'Next' }).click();
  return dialog;
}

describe.skipIf(!haveBridge)('onboarding', () => {
  let bridge: Bridge;
  let context: BrowserContext;

  beforeAll(async () => {
    bridge = await startBridge();
    context = await browser.newContext();
  });

  afterAll(async () => {
    await context?.close();
    stopBridge(bridge);
  });

  it('opens on a new settings file and writes each choice into the settings', async () => {
    const page = await context.newPage();
    // no Documents folder: the book step has no folder until one is chosen
    await overrideInvokes(page, { 'plugin:path|resolve_directory': () => ({ error: 'no folder' }) });
    const sent = recordInvokes(page);
    await page.goto(bridge.url);
    const dialog = page.getByRole('dialog', { name: 'Set up Parvel' });
    await dialog.waitFor();
    await expect.poll(() => dialog.getByRole('heading').first().textContent()).toBe('Welcome to Parvel');
    expect(await page.getByTestId('onboarding-counter').textContent()).toBe('1 of 7');

    await dialog.getByRole('button', { name: 'Set up Parvel' }).click();
    const before = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await page.getByTestId('swatch-midnight').click();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('midnight');
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).not.toBe(before);
    await dialog.getByRole('button', { name: 'Next' }).click();
    await expect.poll(async () => (await settingsOf(page)).theme).toBe('midnight');

    // Writing: a writing font; Interface: menus take it, then give it back
    await dialog.getByRole('button', { name: 'Lora' }).click();
    await dialog.getByRole('button', { name: 'Next' }).click();
    const menuSwitch = page.getByTestId('menu-font-switch');
    await menuSwitch.check();
    await menuSwitch.uncheck();
    await dialog.getByRole('button', { name: 'Next' }).click();
    await expect.poll(async () => {
      const s = await settingsOf(page);
      return [s.writing_font, s.editor_font];
    }).toEqual(['Lora', 'Crimson Pro']);

    await dialog.getByRole('button', { name: 'Next' }).click(); // Spelling
    await dialog.getByRole('button', { name: 'Next' }).click(); // Backups
    expect(await page.getByTestId('onboarding-counter').textContent()).toBe('7 of 7');

    const finish = page.getByTestId('onboarding-finish');
    expect(await finish.isDisabled()).toBe(true);
    await page.getByTestId('card-new').click();
    expect(await finish.textContent()).toBe('Create my book');
    await finish.click();
    expect(await page.getByTestId('onboarding-error').textContent()).toBe('Give your book a name first.');

    // the folder dialog is cancelled (the bridge answers none): nothing is made
    await page.getByTestId('book-name').fill('My Novel');
    await finish.click();
    await expect.poll(() => sent.some((s) => s.cmd === 'plugin:dialog|open')).toBe(true);
    await page.waitForTimeout(100);
    expect(sent.some((s) => s.cmd === 'create_project')).toBe(false);
    expect(await dialog.isVisible()).toBe(true);

    await page.getByTestId('onboarding-skip').click();
    await dialog.waitFor({ state: 'detached' });
    await expect.poll(async () => (await settingsOf(page)).setup_done).toBe(true);
    await page.reload();
    await page.getByTestId('start-screen').waitFor();
    await page.waitForTimeout(200);
    expect(await page.getByTestId('onboarding').count()).toBe(0);
    await page.close();
  });

  // A real EPUB and PDF export on two busy cores take a minute or more.
  it('“Start a new book” makes the book with its first chapter after the title page and copyright, open to write in, and prints it so', { timeout: 240000 }, async () => {
    const page = await context.newPage();
    const shelf = join(bridge.home, 'shelf');
    mkdirSync(shelf, { recursive: true });
    const out = join(bridge.home, 'printed');
    mkdirSync(out, { recursive: true });
    await overrideInvokes(page, {
      'plugin:path|resolve_directory': () => ({ value: shelf }),
      'plugin:dialog|open': () => ({ value: shelf }),
      'plugin:dialog|save': (args: any) => ({ value: join(out, basename(String(args.options.defaultPath))) })
    });
    const dialog = await setUpAgainToBookStep(page, bridge.url);
    expect(await page.getByTestId('onboarding-counter').textContent()).toBe('7 of 7');
    await page.getByTestId('card-new').click();
    await page.getByTestId('book-name').fill('Tide Book');
    await page.getByTestId('onboarding-finish').click();
    await dialog.waitFor({ state: 'detached', timeout: 20000 });
    const docs = await invokeIn<any[]>(page, 'get_all_documents');
    const folders = await invokeIn<Record<string, string>>(page, 'get_system_folder_ids');
    const draft = folders.draft_id ?? folders.draftId;
    const top = docs.filter((d) => d.parent_id === draft).sort((a, b) => a.position - b.position);
    expect(top.map((d) => d.doc_type)).toEqual(['title_page', 'copyright', 'chapter']);
    const chapter = top[2];
    expect(chapter.name).toBe('New Chapter');
    const text = page.locator(`[data-testid="editor-pane"][data-doc-id="${chapter.id}"] .manuscript-editor`);
    await text.waitFor();
    // the caret is in the new chapter: what is typed at once goes there, with no click
    await expect.poll(() => text.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    await page.keyboard.type('The tide came in.');
    await expect.poll(async () => String(await invokeIn(page, 'get_document_content', { id: chapter.id }))).toContain('The tide came in.');

    // What the readers of the book see: the title page and copyright, then the chapter.
    await exportThroughDialog(page, 'epub');
    const book = epubSpineTexts(join(out, 'Tide Book.epub'));
    const [title, copyright, story] = [firstHolding(book, 'Tide Book'), firstHolding(book, 'Published by'), firstHolding(book, 'tide came in.')];
    expect([title >= 0, title < copyright, copyright < story]).toEqual([true, true, true]);

    await exportThroughDialog(page, 'pdf');
    const pages = pdfPageTexts(join(out, 'Tide Book.pdf'));
    const [titlePage, copyrightPage, storyPage] = [firstHolding(pages, 'Tide Book'), firstHolding(pages, 'Published by'), firstHolding(pages, 'tide came in.')];
    expect([titlePage >= 0, titlePage < copyrightPage, copyrightPage < storyPage]).toEqual([true, true, true]);
    await invokeIn(page, 'close_project');
    await page.close();
  });

  it('shows a size label in pixels and stores the next size up as a number', async () => {
    const page = await context.newPage();
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').waitFor();
    await patchSettings(page, { setup_done: null, editor_font_scale: 'XL' });
    await page.reload();
    const dialog = page.getByRole('dialog', { name: 'Set up Parvel' });
    await dialog.getByRole('button', { name: 'Set up Parvel' }).click();
    await dialog.getByRole('button', { name: 'Next' }).click();
    expect(await page.getByTestId('text-size-value').textContent()).toBe('26px');
    await page.getByRole('button', { name: 'Larger' }).click();
    expect(await page.getByTestId('text-size-value').textContent()).toBe('27px');
    await dialog.getByRole('button', { name: 'Next' }).click();
    await expect.poll(async () => (await settingsOf(page)).editor_font_scale).toBe('27');
    await page.close();
  });

  it('names on its card every kind of file its picker takes', async () => {
    const page = await context.newPage();
    const sent = recordInvokes(page);
    await overrideInvokes(page, { 'plugin:dialog|open': () => ({ value: null }) });
    await setUpAgainToBookStep(page, bridge.url);
    const card = page.getByTestId('card-import');
    await card.click();
    await page.getByTestId('onboarding-finish').click();
    await expect.poll(() => sent.filter((s) => s.cmd === 'plugin:dialog|open').length).toBe(1);
    const filters: { extensions: string[] }[] = sent.find((s) => s.cmd === 'plugin:dialog|open')!.args.options.filters;
    // How a writer knows each kind of file the picker takes.
    const kindOf: Record<string, string> = { docx: 'Word', epub: 'EPUB', md: 'Markdown', markdown: 'Markdown', zip: 'Scrivener' };
    const taken = filters.flatMap((f) => f.extensions).filter((e) => e !== '*');
    expect(taken.filter((e) => !kindOf[e])).toEqual([]);
    const text = (await card.locator('span').textContent()) ?? '';
    expect(taken.filter((e) => !text.includes(kindOf[e]))).toEqual([]);
    await page.close();
  });
});

describe.skipIf(!haveBridge)('the start screen', () => {
  let bridge: Bridge;
  let context: BrowserContext;
  let novel: string;

  beforeAll(async () => {
    bridge = await startBridge();
    context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').waitFor();
    await patchSettings(page, { setup_done: true });
    if (have('create_project', 'close_project')) {
      // the tour's sample book lives in the application data folder
      await invokeIn(page, 'create_project', { name: 'Sample', parentDir: bridge.dataDir });
      await invokeIn(page, 'close_project');
      await invokeIn(page, 'create_project', { name: 'Novel', parentDir: bridge.home });
      await invokeIn(page, 'close_project');
      const recent: string[] = await invokeIn(page, 'get_recent_projects');
      expect(recent.length).toBe(2);
      novel = recent.find((p) => !p.startsWith(bridge.dataDir))!;
    }
    await page.close();
  });

  afterAll(async () => {
    await context?.close();
    stopBridge(bridge);
  });

  it.skipIf(!have('create_project', 'get_recent_books', 'remove_recent_project'))(
    'shelves recent books but not the sample book, and takes one off at once',
    async () => {
      const page = await context.newPage();
      const sent = recordInvokes(page);
      // the books' info never arrives
      await overrideInvokes(page, { get_recent_books: () => 'hold' });
      await page.goto(bridge.url);
      await page.getByTestId('start-screen').waitFor();
      const books = page.getByTestId('recent-book');
      await books.first().waitFor();
      expect(await books.count()).toBe(1);
      expect(await books.first().getAttribute('data-path')).toBe(novel);
      expect(await books.first().getAttribute('class')).toContain('loading');
      expect(await page.getByTestId('book-title').textContent()).toBe(novel.split('/').pop());
      expect(await page.getByTestId('shelf-heading').textContent()).toBe('Recent Projects');
      expect(await page.getByTestId('start-new').count()).toBe(1);

      await page.getByTestId('remove-recent').click({ force: true });
      await expect.poll(() => books.count()).toBe(0);
      await expect.poll(() => sent.find((s) => s.cmd === 'remove_recent_project')?.args).toEqual({ path: novel });
      expect(await page.getByTestId('shelf-heading').textContent()).toBe('Your Bookshelf');
      await page.close();
    }
  );

  it('with no recent books shows the three books to come and proposes names from a chosen file', async () => {
    const page = await context.newPage();
    const folder = `${bridge.home}/shelf`;
    await overrideInvokes(page, {
      get_recent_projects: () => ({ value: [] }),
      'plugin:dialog|open': (args) => ({ value: args?.options?.directory ? folder : '/drafts/Draft.scriv.zip' })
    });
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').waitFor();
    await expect.poll(() => page.getByTestId('shelf-heading').textContent()).toBe('Your Bookshelf');
    const future = await page.getByTestId('future-books').innerText();
    for (const title of ['Your first book', 'The next one', 'And the one after']) expect(future).toContain(title);
    expect(await page.getByTestId('start-new').count()).toBe(0);

    await page.getByTestId('import-link').click();
    await page.getByTestId('browse-manuscript').click();
    await expect.poll(() => page.getByTestId('project-name').inputValue()).toBe('Draft');
    await page.getByTestId('browse-folder').click();
    await expect.poll(() => page.getByTestId('project-folder').textContent()).toBe(folder);
    const create = page.getByTestId('create-project');
    expect(await create.textContent()).toBe('Import');
    expect(await create.isDisabled()).toBe(false);
    await page.getByTestId('project-name').fill('   ');
    expect(await create.isDisabled()).toBe(true);
    await page.close();
  });

  it('shows the community board only behind its flag, with events from a stub of the service', async () => {
    const page = await context.newPage();
    const start = Date.now() + 3600_000;
    let asked = 0;
    await page.route('https://www.parvel.app/world/events', (route) => {
      asked++;
      return route.fulfill({
        status: 200,
        contentType: 'application/json',
        headers: { 'access-control-allow-origin': '*' },
        body: JSON.stringify({ ok: true, events: [{ title: 'Night   owls', start, minutes: 45, placeName: 'Online' }] })
      });
    });
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').waitFor();
    expect(await page.getByTestId('community-board').count()).toBe(0);
    // The events fetched by an earlier run of the page would stand for 15 minutes.
    await page.evaluate(() => {
      localStorage.removeItem('parvel.world.events');
      localStorage.setItem('parvel.world', '1');
    });
    await page.reload();
    const board = page.getByTestId('community-board');
    await expect.poll(() => board.innerText()).toContain('Night owls');
    expect(await board.innerText()).toContain('· Online');
    expect(asked).toBe(1);
    const cached = await page.evaluate(() => JSON.parse(localStorage.getItem('parvel.world.events') ?? 'null'));
    expect(cached.events[0].title).toBe('Night owls');
    await page.close();
  });

  it('cuts the side sheet the same way on every load', async () => {
    const page = await context.newPage();
    await page.goto(bridge.url);
    const sheet = page.getByTestId('start-sheet').locator('[data-layer="3"]');
    const first = await sheet.evaluate((el) => getComputedStyle(el).clipPath);
    await page.reload();
    const second = await sheet.evaluate((el) => getComputedStyle(el).clipPath);
    expect(first).toMatch(/^polygon/);
    expect(second).toBe(first);
    await page.close();
  });
});

describe.skipIf(!haveBridge)("What's new", () => {
  let bridge: Bridge;

  beforeAll(async () => {
    bridge = await startBridge();
    const page = await browser.newPage();
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').waitFor();
    await patchSettings(page, { setup_done: true });
    await page.close();
  });

  afterAll(() => stopBridge(bridge));

  const seen = (page: Page) => page.evaluate(() => localStorage.getItem('parvel_seen_whats_new'));

  it('stays closed on a first start without books, and shows once after an update', async () => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').waitFor();
    await expect.poll(() => seen(page)).toBe('1.8.5');
    expect(await page.getByTestId('whats-new').count()).toBe(0);

    await page.evaluate(() => localStorage.setItem('parvel_seen_whats_new', '1.8.4'));
    await page.reload();
    const dialog = page.getByRole('dialog', { name: "What's new in 1.8" });
    await dialog.waitFor();
    expect(await seen(page)).toBe('1.8.4');
    await page.getByTestId('whats-new-continue').click();
    await dialog.waitFor({ state: 'detached' });
    expect(await seen(page)).toBe('1.8.5');
    await page.reload();
    await page.getByTestId('start-screen').waitFor();
    await page.waitForTimeout(200);
    expect(await page.getByTestId('whats-new').count()).toBe(0);
    await context.close();
  });
});
