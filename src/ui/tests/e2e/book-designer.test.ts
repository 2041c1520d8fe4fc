// The book designer in Chromium against the real backend: built-in designs
// read back unchanged, Cancel and "Apply & close", the setting search, the
// filter and folding, and the rules between controls (the stored style read
// back with get_project_style).

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PRESETS } from '../../src/lib/views/styler/presets';
import { routedCommands } from '../unit/backend-sources';
import { bridgeSession, haveBridge, invokeIn, overrideInvokes, repo, type InvokeOverride, makeShelfBook } from './bridge-harness';

const routed = new Set(routedCommands());
const have = (...cmds: string[]) => cmds.every((c) => routed.has(c));

const session = bridgeSession();

/** A new book with one chapter, its style changed by `prepare`, opened from the shelf with the designer shown. */
async function openDesigner(
  name: string,
  prepare: (style: Record<string, any>) => void = () => {},
  routes: Record<string, InvokeOverride> = {}
): Promise<Page> {
  const page = await session.context!.newPage();
  await overrideInvokes(page, routes);
  const made = await makeShelfBook(page, session.bridge!, name);
  const style = await invokeIn<Record<string, any>>(page, 'get_project_style');
  prepare(style);
  await invokeIn(page, 'save_project_style', { config: style });
  await invokeIn(page, 'close_project');
  await page.reload();
  await page.getByTestId('start-screen').waitFor();
  await page.locator(`[data-testid="recent-book"][data-path="${made.dbPath}"]`).click();
  await page.getByTestId('menubar').waitFor();
  // The book is open (its binder shown) before the designer asks for the style.
  await page.locator('[data-testid="binder-tree-panel"] >> text=Title Page').first().waitFor();
  await page.getByTestId('rail-styler').click();
  await page.getByTestId('styler-view').waitFor();
  return page;
}

const stored = (page: Page) => invokeIn<Record<string, any>>(page, 'get_project_style');

async function advanced(page: Page, category: string): Promise<void> {
  await page.getByTestId('mode-advanced').click();
  await page.locator(`[data-category="${category}"]`).click();
}

async function pick(page: Page, testid: string, label: string): Promise<void> {
  await page.getByTestId(testid).click();
  await page.getByTestId(`${testid}-options`).getByRole('option', { name: label, exact: true }).click();
}

describe.skipIf(!haveBridge)('book designer against the backend', () => {
  it.skipIf(!have('create_project', 'get_project_style', 'save_project_style'))(
    'stores every built-in design unchanged; a card applies its design and marks itself; Apply & close saves at once',
    async () => {
      const page = await openDesigner('Designs');
      for (const [name, preset] of Object.entries(PRESETS)) {
        await invokeIn(page, 'save_project_style', { config: preset });
        expect(await stored(page), name).toEqual(preset);
      }
      await page.getByTestId('presets-page').waitFor();

      await page.locator('[data-preset="Meridian"]').click();
      await expect.poll(() => page.locator('[data-testid="preset-card"][aria-pressed="true"]').getAttribute('data-preset')).toBe('Meridian');
      // A setting other than the fonts keeps the card marked.
      await pick(page, 'presets-trim', '148 × 210 mm (A5)');
      expect(await page.locator('[data-testid="preset-card"][aria-pressed="true"]').getAttribute('data-preset')).toBe('Meridian');
      await page.getByTestId('styler-apply').click();
      await page.getByTestId('styler-view').waitFor({ state: 'detached' });
      await expect.poll(async () => (await stored(page)).print_specs.page_size).toBe('a5148x210');
      const after = await stored(page);
      expect([after.body_font, after.header_font, after.first_para, after.small_caps.enabled]).toEqual(['sourceserif4', 'leaguespartan', 'plain', true]);
      expect(after.colors).toEqual({ text: '#000000', bg: '#ffffff', heading: '#000000', accent: '#000000' });
      expect(after.drop_cap.color).toBe('#000000');
      await page.close();
    }
  );

  it.skipIf(!have('create_project', 'get_project_style', 'save_project_style'))(
    'Cancel after several edits puts back the style as it was when the designer opened',
    async () => {
      const page = await openDesigner('Cancelled');
      const before = await stored(page);
      await page.locator('[data-preset="Noir"]').click();
      await advanced(page, 'typography');
      await pick(page, 'trim-size', '135 × 215 mm (BoD Pocket)');
      await page.getByTestId('para-style').getByRole('button', { name: 'Block (non-fiction)' }).click();
      // Let the delayed save write the edits, then cancel.
      await expect.poll(async () => (await stored(page)).print_specs.page_size).toBe('bod135x215');
      await page.getByTestId('styler-cancel').click();
      await page.getByTestId('styler-view').waitFor({ state: 'detached' });
      await expect.poll(async () => (await stored(page)).print_specs.page_size).toBe(before.print_specs.page_size);
      expect(await stored(page)).toEqual(before);
      await page.close();
    }
  );

  it.skipIf(!have('create_project', 'get_project_style', 'save_project_style'))(
    'searches settings, filters print rows out for the ebook, and folds long panels until "Show all"',
    async () => {
      const page = await openDesigner('Search');
      await page.getByTestId('mode-advanced').click();
      const search = page.getByTestId('setting-search');
      await search.fill('d');
      expect(await page.getByTestId('search-result').count()).toBe(0);
      await search.fill('drop');
      const labels = await page.getByTestId('search-result').evaluateAll((els) => els.map((e) => e.getAttribute('data-label')));
      expect(labels).toContain('Initial');
      await page.locator('[data-testid="search-result"][data-label="Initial"]').click();
      const found = page.locator('.row.row-found');
      await expect.poll(() => found.locator('.row-label').getAttribute('data-label')).toBe('Initial');
      expect(await page.getByTestId('designer-panel').getAttribute('data-panel')).toBe('firstpara');

      await page.locator('[data-category="print"]').click();
      const fold = page.getByTestId('fold-button');
      await expect.poll(() => fold.textContent()).toMatch(/^Show all · \d+ more$/);
      const row = (label: string) => page.locator(`[data-testid="designer-panel"] [data-row]:has(.row-label[data-label="${label}"])`);
      expect(await row('Bleed size (in)').count()).toBe(0);
      expect(await row('Start chapters on right-hand page').isHidden()).toBe(true);
      expect(await row('Top').isVisible()).toBe(true);
      await fold.click();
      await expect.poll(() => row('Start chapters on right-hand page').isVisible()).toBe(true);
      await expect.poll(() => fold.textContent()).toBe('Show the main ones');

      await page.locator('[data-filter="ebook"]').click();
      await expect.poll(() => row('Enable bleed').isHidden()).toBe(true);
      expect(await row('Show running header').isHidden()).toBe(true);
      expect(await row('Top').isVisible()).toBe(true);
      const heading = page.locator('[data-row-heading]:has(h4:text-is("Running header"))');
      expect(await heading.isHidden()).toBe(true);
      expect(await page.locator('[data-row-heading]:has(h4:text-is("Margins (inches)"))').isVisible()).toBe(true);
      await page.close();
    }
  );

  it.skipIf(!have('create_project', 'get_project_style', 'save_project_style'))(
    'ties controls together: trim and paragraph style, forced bleed, the gutter warning, cover colour text',
    async () => {
      const page = await openDesigner('Rules', (s) => {
        s.page_background.image = 'paper.png';
        s.print_specs.has_bleed = false;
        s.chapter_header.chapter_image_position = 'Background Cover';
      });
      await advanced(page, 'typography');
      await pick(page, 'trim-size', '135 × 215 mm (BoD Pocket)');
      await page.getByTestId('para-style').getByRole('button', { name: 'Block (non-fiction)' }).click();
      await expect.poll(async () => (await stored(page)).body_text.para_style).toBe('block');
      let s = await stored(page);
      expect([s.body_size_pt, s.body_text.line_height, s.body_text.indent_em, s.body_text.spacing_em]).toEqual([11, 1.35, 0, 1]);
      expect([s.print_specs.margin_top_in, s.print_specs.margin_bottom_in, s.print_specs.margin_inner_in, s.print_specs.margin_outer_in]).toEqual([0.5906, 1.0236, 0.7087, 0.5906]);

      await page.locator('[data-category="print"]').click();
      const bleed = page.getByTestId('bleed');
      expect(await bleed.isChecked()).toBe(true);
      expect(await bleed.isDisabled()).toBe(true);
      await page.getByTestId('fold-button').click();
      await page.getByTestId('page-background-remove').click();
      await expect.poll(() => bleed.isChecked()).toBe(false);
      expect(await bleed.isDisabled()).toBe(false);

      const inner = page.getByTestId('margin-inner');
      await inner.fill('0.7');
      await expect.poll(() => page.getByTestId('gutter-warning').textContent()).toContain('BoD Warning: Spine margin (0.700")');
      await page.locator('[data-category="typography"]').click();
      await pick(page, 'trim-size', '6" × 9"');
      await page.locator('[data-category="print"]').click();
      await page.getByTestId('margin-inner').fill('0.45');
      await expect.poll(() => page.getByTestId('gutter-warning').textContent()).toBe('⚠ KDP Warning: Spine margin (0.450") is below minimum (0.500") for 300 pages.');

      await page.locator('[data-category="chapter"]').click();
      await page.getByTestId('fold-button').click();
      const cover = page.getByTestId('cover-text-colour');
      await cover.fill('abc');
      await cover.press('Enter');
      await expect.poll(async () => (await stored(page)).chapter_header.bg_cover_text_color).toBe('#AABBCC');
      await cover.fill('crimson');
      await cover.press('Tab');
      expect(await cover.inputValue()).toBe('#AABBCC');
      s = await stored(page);
      expect(s.chapter_header.bg_cover_text_color).toBe('#AABBCC');
      await page.close();
    }
  );

  const FONT = join(repo, '.cache', 'fonts', 'cardo-regular.ttf');
  it.skipIf(!have('upload_custom_fonts', 'delete_custom_font', 'get_custom_fonts') || !existsSync(FONT))(
    'deleting a custom family used by body, heading and running head resets all three and saves',
    async () => {
      let asked = '';
      const page = await openDesigner('Fonts', () => {}, {
        'plugin:dialog|open': () => ({ value: [FONT] }),
        'plugin:dialog|message': (args) => {
          asked = args.message;
          return { value: 'Ok' };
        }
      });
      await advanced(page, 'typography');
      await page.getByTestId('fold-button').click();
      await page.getByTestId('upload-fonts').click();
      const family = page.getByTestId('custom-family').first();
      await family.waitFor();
      const id = `custom:${await family.getAttribute('data-stem')}`;
      for (const picker of ['body-font', 'heading-font']) {
        await page.getByTestId(picker).locator(`[data-value="${id}"]`).click();
        await page.getByTestId(`${picker}-set`).click();
      }
      await page.locator('[data-category="print"]').click();
      await page.getByTestId('fold-button').click();
      await page.getByTestId('running-head-font').locator(`[data-value="${id}"]`).click();
      await page.getByTestId('running-head-font-set').click();
      await expect.poll(async () => (await stored(page)).print_specs.running_header_custom_font?.stem).toBe(id.slice(7));
      const s = await stored(page);
      expect([s.custom_body_font?.stem, s.custom_header_font?.stem]).toEqual([id.slice(7), id.slice(7)]);

      await page.locator('[data-category="typography"]').click();
      await page.getByTestId('custom-family').first().getByRole('button', { name: 'Delete font family' }).click();
      await expect.poll(() => page.getByTestId('custom-family').count()).toBe(0);
      expect(asked).toBe('Delete this custom font family and all its files?');
      const after = await stored(page);
      expect([after.custom_body_font, after.custom_header_font, after.print_specs.running_header_custom_font]).toEqual([null, null, null]);
      expect(await invokeIn(page, 'get_custom_fonts')).toEqual([]);
      await page.close();
    }
  );

  it.skipIf(!have('validate_csl_file'))(
    'loads a custom citation style file, refuses one that is not a style, and "Edit" opens the chapter image size',
    async () => {
      const good = join(session.bridge!.home, 'harbour.csl');
      const bad = join(session.bridge!.home, 'notes.csl');
      writeFileSync(
        good,
        '<?xml version="1.0" encoding="utf-8"?>\n<style xmlns="http://purl.org/net/xbiblio/csl" class="in-text" version="1.0">' +
          '<info><title>Harbour House Style</title><id>harbour</id><updated>2024-01-01T00:00:00+00:00</updated></info>' +
          '<citation><layout><text variable="title"/></layout></citation><bibliography><layout><text variable="title"/></layout></bibliography></style>\n'
      );
      writeFileSync(bad, 'just some notes');
      let next = bad;
      const page = await openDesigner('Citing', () => {}, { 'plugin:dialog|open': () => ({ value: next }) });
      await advanced(page, 'pages');
      await page.locator('[data-item="citations"]').click();
      await page.getByTestId('citations-enabled').check();
      await pick(page, 'citation-style', 'Custom .csl file…');
      await page.getByTestId('csl-choose').click();
      await expect.poll(() => page.getByTestId('csl-error').textContent()).toMatch(/^That file is not a CSL citation style Parvel can read/);
      next = good;
      await page.getByTestId('csl-choose').click();
      await expect.poll(() => page.getByTestId('csl-loaded').textContent()).toBe('Loaded: Harbour House Style');
      await expect.poll(async () => (await stored(page)).citations.custom_csl_path).toBe(good);
      expect(await page.getByTestId('csl-choose').textContent()).toBe('harbour.csl');

      await page.locator('[data-category="chapter"]').click();
      await page.getByTestId('fold-button').click();
      await page.getByTestId('edit-image-size').click();
      await page.getByTestId('chapter-image-size').waitFor();
      await page.getByRole('button', { name: '50%' }).click();
      await page.getByRole('button', { name: 'Apply Globally' }).click();
      await page.getByTestId('chapter-image-size').waitFor({ state: 'detached' });
      await expect.poll(async () => (await stored(page)).doc_image_size).toBe(50);
      await page.close();
    }
  );

  it.skipIf(!have('create_project'))('opens the live preview once, and leaves it closed once the writer closed it; a reset keeps the book details', async () => {
    let asked = '';
    const page = await openDesigner(
      'Preview',
      (s) => {
        s.body_font = 'inter';
        s.book_metadata.title = 'Harbour Lights';
      },
      {
        'plugin:dialog|message': (args) => {
          asked = args.message;
          return { value: 'Ok' };
        }
      }
    );
    await page.getByTestId('inspector-preview').waitFor();
    await page.getByTestId('mode-advanced').click();
    expect(await page.getByTestId('preview-note').count()).toBe(0);
    await page.getByTestId('rail-inspector').click();
    await page.getByTestId('preview-note').waitFor();
    // Closed by the writer: leaving and coming back does not open it again.
    await page.getByTestId('styler-apply').click();
    await page.getByTestId('rail-styler').click();
    await page.getByTestId('styler-view').waitFor();
    await page.waitForTimeout(300);
    expect(await page.getByTestId('inspector-preview').count()).toBe(0);
    await page.getByTestId('preview-note').getByRole('button', { name: 'Show it' }).click();
    await page.getByTestId('inspector-preview').waitFor();

    await page.getByTestId('reset-defaults').click();
    await expect.poll(async () => (await stored(page)).body_font).toBe('ebgaramond');
    expect(asked).toBe('Reset all styles to defaults?');
    expect((await stored(page)).book_metadata.title).toBe('Harbour Lights');
    await page.close();
  });
});
