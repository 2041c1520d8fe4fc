// Codex templates, fields and option lists in Chromium against the real
// backend, and the story bible read back by its consumers.

import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bridgeSession, haveBridge, invokeIn, overrideInvokes } from './bridge-harness';

describe.skipIf(!haveBridge)('codex templates and the story bible', { timeout: 180000 }, () => {
  const session = bridgeSession();
  let page: Page;
  let savePath = '';
  let heroId = '';

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1300, height: 850 });
    await overrideInvokes(page, { 'plugin:dialog|save': () => ({ value: savePath }) });
    await page.goto(session.bridge!.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
    const made = await invokeIn(page, 'create_project', { name: 'Series Bible', parentDir: session.bridge!.home });
    heroId = (await invokeIn(page, 'create_codex_entry', { entryType: 'character', name: 'Hero' })).id;
    await invokeIn(page, 'create_codex_entry', { entryType: 'location', name: 'Harbour' });
    const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name: 'Opening', docType: 'chapter', position: 0 });
    await invokeIn(page, 'update_document_content', {
      id: doc.id,
      content: JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Hero reached the Harbour.' }] }] })
    });
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
    await page.getByTestId('rail-codex').click();
    await page.getByTestId('codex-view').waitFor();
  });

  afterAll(async () => {
    await page?.close();
  });

  it('a new template starts with an untitled section holding a "Category" drop-down; Update sends a new section', async () => {
    await page.getByRole('button', { name: 'Manage Templates' }).click();
    const manager = page.getByTestId('codex-templates');
    await manager.getByLabel('New template name…').fill('Faction');
    await manager.getByLabel('New template name…').press('Enter');
    await expect.poll(() => manager.locator('[data-section]').count()).toBe(1);
    expect(await manager.getByLabel('Section name').inputValue()).toBe('');
    expect(await manager.getByLabel('Field label').inputValue()).toBe('Category');
    expect(await manager.locator('[data-field] [aria-pressed="true"]').textContent()).toBe('Dropdown');
    expect(await manager.getByTestId('template-status').textContent()).toBe('Up to date');

    await manager.getByRole('button', { name: 'Add section' }).click();
    await page.keyboard.type('Ranks');
    expect(await manager.getByTestId('template-status').textContent()).toBe('Unsaved changes');
    await manager.getByRole('button', { name: 'Update' }).click();
    await expect.poll(() => manager.getByTestId('template-status').textContent()).toContain('Updated.');
    const templates = await invokeIn<any[]>(page, 'get_codex_templates');
    const faction = templates.find((t) => t.name === 'Faction');
    const sections = (await invokeIn<any[]>(page, 'get_codex_template_sections')).filter((s) => s.template_id === faction.id);
    expect(sections.map((s) => s.title).sort()).toEqual(['', 'Ranks']);
    await page.keyboard.press('Escape');
    await expect.poll(() => manager.count()).toBe(0);
  });

  it('an entry made from the template gets its groups, linked back to it', async () => {
    const lore = page.locator('[data-section-id="custom"]');
    await lore.getByRole('button', { name: 'New entry' }).click();
    await page.getByRole('menuitem', { name: 'Faction' }).click();
    await page.getByTestId('codex-entry-page').waitFor();
    const entries = await invokeIn<any[]>(page, 'get_codex_entries');
    const made = entries.find((e) => e.entry_type === 'custom' && e.name === 'New Entry');
    expect(made.template_id).toBeTruthy();
    const groups = (await invokeIn<any[]>(page, 'get_codex_entry_sections')).filter((s) => s.entry_id === made.id);
    // the empty "Ranks" section has no fields and is skipped
    expect(groups).toHaveLength(1);
    expect(groups[0].template_section_id).toBeTruthy();
    const fields = (await invokeIn<any[]>(page, 'get_codex_entry_fields')).filter((f) => f.section_id === groups[0].id);
    expect(fields.map((f) => [f.label, f.field_type])).toEqual([['Category', 'dropdown']]);
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement)?.value)).toBe('New Entry');
    await page.getByLabel('Codex: all entries').click();
  });

  it('roles: a built-in value is refused without a message, a new one takes the first colour', async () => {
    await page.locator(`[data-testid="codex-sidebar"] [data-entry-id="${heroId}"]`).click();
    await page.getByTestId('codex-entry-page').waitFor();
    const picker = page.getByLabel('Role', { exact: true });
    // the last item edits the list
    expect(await picker.locator('option').last().textContent()).toBe('✎  Edit roles…');
    await picker.selectOption({ index: (await picker.locator('option').count()) - 1 });
    const dialog = page.getByTestId('codex-option-list');
    await dialog.waitFor();
    expect(await dialog.getByRole('heading').textContent()).toBe('Character Roles');
    for (const name of ['Protagonist', 'Mentor']) {
      await dialog.getByLabel('Add new…').fill(name);
      await dialog.getByRole('button', { name: 'Add', exact: true }).click();
    }
    await expect.poll(() => dialog.locator('[data-option]').count()).toBe(1);
    const options = await invokeIn<any[]>(page, 'get_codex_type_options');
    expect(options.map((o) => [o.category, o.name, o.color])).toEqual([['character_role', 'Mentor', '#8a7a63']]);
    expect(await page.locator('[role="alert"]').count()).toBe(0);
    await page.keyboard.press('Escape');
    await page.getByLabel('Role', { exact: true }).selectOption('Mentor');
    await page.getByLabel('Codex: all entries').click();
    await expect.poll(async () => JSON.parse((await invokeIn<any[]>(page, 'get_codex_entries')).find((e) => e.id === heroId).fields).role).toBe('Mentor');
  });

  it('a new category comes with its icon; deleting an empty one says so', async () => {
    await page.getByRole('button', { name: 'New category' }).click();
    const dialog = page.getByTestId('codex-new-category');
    await dialog.getByPlaceholder('e.g. Factions, Deities, Vehicles').fill('  Guilds ');
    await dialog.getByTitle('crown').click();
    await dialog.getByRole('button', { name: 'Create category' }).click();
    const sections = async () => (await invokeIn<any[]>(page, 'get_codex_sections')).filter((s) => s.name === 'Guilds');
    await expect.poll(async () => (await sections()).map((s) => s.icon)).toEqual(['crown']);
    const id = (await sections())[0].id;
    const block = page.locator(`[data-section-id="${id}"]`);
    await expect.poll(() => block.locator('[data-icon]').first().getAttribute('data-icon')).toBe('crown');
    await block.getByRole('button', { name: 'Category options' }).click();
    await page.getByRole('menuitem', { name: 'Delete' }).click();
    const confirm = page.getByTestId('codex-confirm');
    expect(await confirm.textContent()).toContain('This section is empty. This cannot be undone.');
    await confirm.getByRole('button', { name: 'Delete' }).click();
    await expect.poll(async () => (await sections()).length).toBe(0);
    await expect.poll(() => block.count()).toBe(0);
  });

  it('the story bible is written as Markdown and PDF with every entry and its appearances', async () => {
    savePath = join(session.bridge!.home, 'bible.md');
    await page.getByTestId('codex-export-bible').click();
    await page.locator('[data-format="markdown"]').click();
    await expect.poll(() => existsSync(savePath), { timeout: 60000 }).toBe(true);
    const md = readFileSync(savePath, 'utf8');
    for (const text of ['Series Bible', 'Hero', 'Mentor', 'Harbour', 'Opening']) expect(md).toContain(text);

    savePath = join(session.bridge!.home, 'bible.pdf');
    await page.getByTestId('codex-export-bible').click();
    await page.locator('[data-format="pdf"]').click();
    await expect.poll(() => existsSync(savePath), { timeout: 60000 }).toBe(true);
    execFileSync('qpdf', ['--check', savePath]);
    const text = execFileSync('pdftotext', [savePath, '-']).toString();
    for (const word of ['Hero', 'Harbour']) expect(text).toContain(word);
  });
});
