// The built page served by the loopback test bridge (build/parvel-test-bridge),
// talking to the real command router. Runs when the bridge program has been
// built; the project test runs once the backend routes the commands it needs.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { launch } from './harness';
import { haveBridge, recordInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

describe.skipIf(!haveBridge)('through the loopback bridge', () => {
  let browser: Browser;
  let bridge: Bridge;

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
  });

  afterAll(async () => {
    await browser?.close();
    stopBridge(bridge);
  });

  it('boots: settings, show the window, then the pending file', async () => {
    const page = await browser.newPage();
    const sent = recordInvokes(page);
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const boot = sent
      .map((s) => s.cmd)
      .filter((c) => ['get_global_config', 'show_main_window', 'get_pending_file_to_open'].includes(c));
    expect(boot).toEqual(['get_global_config', 'show_main_window', 'get_pending_file_to_open']);
    await page.close();
  });

  const needed = [
    'create_project',
    'get_current_file',
    'get_all_documents',
    'create_document',
    'update_document_content',
    'backup_project_now',
    'mark_project_closed_cleanly',
    // the workspace reads all of these before it shows the binder
    'get_images_dir_path',
    'get_project_bg_image',
    'get_labels',
    'get_statuses',
    'get_project_mode',
    'get_project_title',
    'get_custom_field_defs',
    'get_document_custom_field_values',
    'get_last_open_doc_id',
    'get_document_targets',
    'get_project_stats',
    'get_document_word_counts',
    'get_estimated_page_counts',
    'get_project_activity',
    'get_project_time_activity',
    'get_count_pasted_toward_goals',
    'get_count_footnotes',
    'get_goal_settings',
    'get_manuscript_target_settings',
    'get_manuscript_target_celebrated',
    'get_project_style'
  ];
  const routed = new Set(routedCommands());
  it.skipIf(!needed.every((c) => routed.has(c)))(
    'saves an unsaved edit before the main window goes',
    async () => {
      const page = await browser.newPage();
      const sent = recordInvokes(page);
      await page.goto(bridge.url);
      await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
      // a project with one document, made through the page's own bridge
      await page.evaluate(async (folder) => {
        const p = (window as any).__PARVEL__;
        // Setup is done, so the workspace shows rather than the first-run dialog.
        const config = await p.invoke('get_global_config');
        await p.invoke('update_global_config', { newConfig: { ...config, setup_done: true } });
        const made = await p.invoke('create_project', { name: 'Close Test', parentDir: folder });
        await p.invoke('create_document', { parentId: made.draftId ?? null, name: 'Opening', docType: 'scene', position: 0 });
      }, bridge.home);
      await page.reload();
      await page.getByTestId('binder-item').first().click();
      await page.locator('.manuscript-editor').click();
      await page.keyboard.type('words not yet saved');
      await page.evaluate(() =>
        (window as any).__PARVEL_DELIVER__({ event: 'window:close-requested', payload: null })
      );
      await expect
        .poll(() => sent.some((s) => s.cmd === 'plugin:window|destroy'), { timeout: 15000 })
        .toBe(true);
      const cmds = sent.map((s) => s.cmd);
      const save = sent.findIndex(
        (s) => s.cmd === 'update_document_content' && String(s.args?.content).includes('Words not yet saved')
      );
      expect(save).toBeGreaterThanOrEqual(0);
      expect(save).toBeLessThan(cmds.indexOf('backup_project_now'));
      expect(cmds.indexOf('backup_project_now')).toBeLessThan(cmds.indexOf('plugin:window|destroy'));
      await page.close();
    }
  );
});
