// Style presets and project templates against the real backend: the
// "Export as Template" dialog writes a file that a new project is made
// from, and a saved preset travels through a ".parvelpreset" file.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { routedCommands } from '../unit/backend-sources';
import { bridgeSession, haveBridge, invokeIn, overrideInvokes, recordInvokes } from './bridge-harness';

const routed = new Set(routedCommands());
const have = (...cmds: string[]) => cmds.every((c) => routed.has(c));

const session = bridgeSession();

const body = (text: string) => JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });

/** A book with chapters under the Draft, made through the backend and opened from the shelf. */
async function openBook(
  name: string,
  chapters: string[],
  routes: Parameters<typeof overrideInvokes>[1] = {},
  storage: Record<string, string> = {}
): Promise<Page> {
  const page = await session.context!.newPage();
  await overrideInvokes(page, routes);
  await page.goto(session.bridge!.url);
  await page.getByTestId('start-screen').waitFor();
  await page.evaluate((items) => {
    for (const [key, value] of Object.entries(items)) localStorage.setItem(key, value);
  }, storage);
  const config = await invokeIn(page, 'get_global_config');
  await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
  const shelf = join(session.bridge!.home, 'books');
  mkdirSync(shelf, { recursive: true });
  const made = await invokeIn<{ projectFolder: string; dbPath: string }>(page, 'create_project', { name, parentDir: shelf });
  const folders = await invokeIn<Record<string, string>>(page, 'get_system_folder_ids');
  const draft = folders.draft_id ?? folders.draftId;
  for (const [i, chapter] of chapters.entries()) {
    const row = await invokeIn<{ id: string }>(page, 'create_document', { parentId: draft, name: chapter, docType: 'chapter', position: i });
    await invokeIn(page, 'update_document_content', { id: row.id, content: body(`Scaffolding for ${chapter}.`) });
  }
  await invokeIn(page, 'close_project');
  await page.reload();
  await page.getByTestId('start-screen').waitFor();
  await page.locator(`[data-testid="recent-book"][data-path="${made.dbPath}"]`).click();
  await page.getByTestId('menubar').waitFor();
  return page;
}

describe.skipIf(!haveBridge)('style presets and templates against the backend', () => {
  it.skipIf(!have('export_project_as_template', 'create_project_from_template', 'get_all_documents'))(
    'exports the project as a template from the File menu, and a new project is made from the file',
    async () => {
      const out = join(session.bridge!.home, 'out', 'Cozy Starter.parveltemplate');
      mkdirSync(join(session.bridge!.home, 'out'), { recursive: true });
      let offered: unknown = null;
      const page = await openBook('Cozy', ['Opening', 'Middle'], {
        'plugin:dialog|save': (args) => {
          offered = args.options;
          return { value: out };
        }
      });
      const sent = recordInvokes(page);
      await page.getByTestId('menubar-file').click();
      await page.getByTestId('file-menu').getByRole('menuitem', { name: 'Export as Template…' }).click();
      const dialog = page.getByTestId('template-export');
      await dialog.waitFor();
      const run = page.getByTestId('template-export-run');
      expect(await run.textContent()).toContain('Choose Location & Export');
      expect(await run.isDisabled()).toBe(true);
      expect(await page.evaluate(() => document.activeElement?.getAttribute('data-testid'))).toBe('template-name');

      await page.getByTestId('template-name').fill('   ');
      expect(await run.isDisabled()).toBe(true);
      await page.getByTestId('template-name').fill(' Cozy Starter ');
      await page.getByTestId('template-description').fill('Two chapters of scaffolding.');
      await page.getByTestId('template-creator').fill('Ann Writer');
      await run.click();
      await expect
        .poll(() => page.getByTestId('toast-message').textContent())
        .toBe('Exported "Cozy Starter" as a template.');
      await dialog.waitFor({ state: 'detached' });
      expect(offered).toEqual({ defaultPath: join(session.bridge!.home, 'books', 'Cozy', 'Cozy Starter.parveltemplate'), filters: [{ name: 'Parvel Project Template', extensions: ['parveltemplate'] }] });
      expect(sent.find((s) => s.cmd === 'export_project_as_template')?.args).toEqual({
        destPath: out,
        templateName: 'Cozy Starter',
        description: 'Two chapters of scaffolding.',
        creatorName: 'Ann Writer'
      });
      expect(existsSync(out)).toBe(true);

      await invokeIn(page, 'close_project');
      const shelf = join(session.bridge!.home, 'from-template');
      mkdirSync(shelf, { recursive: true });
      const made = await invokeIn<Record<string, unknown>>(page, 'create_project_from_template', { zipPath: out, name: 'Second Book', parentDir: shelf });
      expect(made).toBeTruthy();
      const docs = await invokeIn<Array<{ name: string }>>(page, 'get_all_documents');
      expect(docs.map((d) => d.name)).toEqual(expect.arrayContaining(['Opening', 'Middle']));
      await invokeIn(page, 'close_project').catch(() => undefined);
      await page.close();
    }
  );

  it.skipIf(!have('create_style_preset', 'export_style_preset', 'import_style_preset_from_file', 'get_project_style'))(
    'a saved preset written to a .parvelpreset file comes back from it with its style',
    async () => {
      const page = await session.context!.newPage();
      await page.goto(session.bridge!.url);
      await page.getByTestId('start-screen').waitFor();
      const shelf = join(session.bridge!.home, 'presets');
      mkdirSync(shelf, { recursive: true });
      await invokeIn(page, 'create_project', { name: 'Styled', parentDir: shelf });
      const style = await invokeIn<Record<string, any>>(page, 'get_project_style');
      const config = { ...style, body_font: 'cardo', body_size_pt: 12.5 };
      const saved = await invokeIn<{ id: string; name: string }>(page, 'create_style_preset', { name: 'New Preset', config });
      await invokeIn(page, 'update_style_preset', { id: saved.id, name: 'Noir', config });
      const file = join(session.bridge!.home, 'out', 'Noir.parvelpreset');
      mkdirSync(join(session.bridge!.home, 'out'), { recursive: true });
      await invokeIn(page, 'export_style_preset', { id: saved.id, destPath: file });
      await invokeIn(page, 'delete_style_preset', { id: saved.id });
      const back = await invokeIn<{ id: string; name: string; config: Record<string, any> }>(page, 'import_style_preset_from_file', { zipPath: file });
      expect(back.name).toBe('Noir');
      expect(back.config).toMatchObject({ body_font: 'cardo', body_size_pt: 12.5 });
      const list = await invokeIn<Array<{ id: string }>>(page, 'get_style_presets');
      expect(list.map((p) => p.id)).toEqual([back.id]);
      await invokeIn(page, 'close_project').catch(() => undefined);
      await page.close();
    }
  );

  it.skipIf(!have('open_external_url'))(
    'the writing buddy leads to the community page, copies the invite and asks after three closes',
    async () => {
      const opened: string[] = [];
      const routes = {
        open_external_url: (args: any) => {
          opened.push(args.url);
          return { value: null };
        }
      };
      const page = await openBook('Buddy', ['One'], routes, {
        'parvel.world': '1',
        'parvel.world.nudge': JSON.stringify({ hiddenUntil: Date.now() + 30 * 24 * 3600_000, streak: 2 })
      });

      // A hiding time a month ahead does not count: the button is there.
      const button = page.getByRole('button', { name: 'Parvel World' });
      await button.waitFor();
      // Its right edge keeps 14 pixels inside its anchor (the inspector when shown, else the editor area).
      const inset = () =>
        page.evaluate(() => {
          const anchor = document.querySelector('[data-testid="inspector"]') ?? document.querySelector('[data-testid="work"]');
          const card = document.querySelector('[data-testid="writing-buddy"]');
          if (!anchor || !card) return null;
          return Math.round(Math.min(window.innerWidth, anchor.getBoundingClientRect().right) - card.getBoundingClientRect().right);
        });
      await expect.poll(inset).toBe(14);

      await button.click();
      await page.getByTestId('buddy-copy').click();
      await expect.poll(() => page.getByTestId('buddy-invite-label').textContent()).toBe('Invite copied');
      await page.getByTestId('buddy-go').click();
      await expect.poll(() => opened).toEqual(['https://www.parvel.app/world/?ref=app']);
      expect(await page.getByTestId('buddy-card').count()).toBe(0);
      expect(JSON.parse((await page.evaluate(() => localStorage.getItem('parvel.world.nudge')))!).streak).toBe(0);

      // Two closes after a reset of the hiding time, then the third asks.
      for (let i = 0; i < 3; i++) {
        await page.evaluate((streak) => {
          localStorage.setItem('parvel.world.nudge', JSON.stringify({ hiddenUntil: 0, streak }));
          window.dispatchEvent(new StorageEvent('storage', { key: 'parvel.world.nudge' }));
        }, i);
        await button.click();
        await page.getByTestId('buddy-close').click();
      }
      await page.getByText('Hide it for a few days?').waitFor();
      await page.getByTestId('buddy-keep').click();
      await button.waitFor();
      expect(JSON.parse((await page.evaluate(() => localStorage.getItem('parvel.world.nudge')))!)).toEqual({ hiddenUntil: 0, streak: 0 });
      await invokeIn(page, 'close_project').catch(() => undefined);
      await page.close();
    }
  );
});
