// The inspector and snapshots in Chromium against the real backend through
// the loopback bridge: the synopsis saved across a quick switch, summed
// targets, the label pill, the snapshot pane and its comparison, and the
// restore with an edit still waiting. Native message boxes are answered by
// a route; commands not routed yet skip their test by name.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { launch } from './harness';
import { haveBridge, invokeIn, overrideInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const routed = new Set(routedCommands());
const needs = (...cmds: string[]) => !cmds.every((c) => routed.has(c));

const para = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });
const docJson = (...paras: string[]) => JSON.stringify({ type: 'doc', content: paras.map(para) });
const plain = (raw: string) => {
  const text = (n: any): string => (n.text ?? '') + (n.content ?? []).map(text).join('');
  return raw && raw.startsWith('{') ? text(JSON.parse(raw)) : raw;
};

describe.skipIf(!haveBridge)('the inspector through the bridge', { timeout: 120000 }, () => {
  let browser: Browser;
  let bridge: Bridge;
  let page: Page;
  let ids: Record<string, string> = {};
  let projects = 0;

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1500, height: 900 } });
    await overrideInvokes(page, {
      'plugin:dialog|message': (args: any) => {
        const custom = args?.buttons?.OkCancelCustom;
        return { value: custom ? custom[0] : args?.buttons === 'OkCancel' ? 'Ok' : 'OK' };
      }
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

  /** A new project of [name, parent name or "D", type, content?] rows, shown in the page. */
  async function project(rows: [string, string, string, string?][], prepare?: () => Promise<void>) {
    projects += 1;
    const made = await invokeIn(page, 'create_project', { name: `Inspector ${projects}`, parentDir: bridge.home });
    ids = { D: made.draftId, T: made.trashId };
    const positions: Record<string, number> = {};
    for (const [name, parent, docType, content] of rows) {
      const parentId = ids[parent];
      positions[parentId] = (positions[parentId] ?? -1) + 1;
      const doc = await invokeIn(page, 'create_document', { parentId, name, docType, position: positions[parentId] });
      ids[name] = doc.id;
      if (content) await invokeIn(page, 'update_document_content', { id: doc.id, content });
    }
    await prepare?.();
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
  }

  async function open(name: string) {
    await page.locator(`[data-testid="binder-item"][data-id="${ids[name]}"]`).click();
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids[name]}"]`).waitFor();
  }

  it('stores a synopsis typed just before another document is opened', async () => {
    await project([
      ['First', 'D', 'chapter'],
      ['Second', 'D', 'chapter']
    ]);
    await open('First');
    await page.locator('[data-testid="synopsis-field"] [role="textbox"]').click();
    await page.keyboard.type('A quiet opening');
    await open('Second');
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
    const all = await invokeIn<any[]>(page, 'get_all_documents');
    expect(all.find((d) => d.id === ids.First)?.synopsis).toBe('A quiet opening');
  });

  it('asks the synopsis question of the document shown, as another kind is opened', async () => {
    await project([
      ['Book One', 'D', 'part'],
      ['Opening', 'D', 'chapter'],
      ['Harbour', 'D', 'scene']
    ]);
    const question = () => page.locator('[data-testid="synopsis-field"] [data-placeholder]').first().getAttribute('data-placeholder');
    await open('Book One');
    await expect.poll(question).toBe('What happens in this part?');
    await open('Opening');
    await expect.poll(question).toBe('What happens in this chapter?');
    await open('Harbour');
    await expect.poll(question).toBe('What happens in this scene?');
  });

  it.skipIf(needs('set_document_targets'))('shows the targets set inside a chapter added up, and no "No label" without a label', async () => {
    await project(
      [
        ['Chapter', 'D', 'chapter'],
        ['Scene one', 'Chapter', 'scene'],
        ['Scene two', 'Chapter', 'scene']
      ],
      async () => {
        await invokeIn(page, 'set_document_targets', { ids: [ids['Scene one']], words: 1000 });
        await invokeIn(page, 'set_document_targets', { ids: [ids['Scene two']], words: 2000 });
        await invokeIn(page, 'create_label', { name: 'Red', color: '#ff0000' });
      }
    );
    await open('Chapter');
    await expect.poll(() => page.getByTestId('target-button').getAttribute('title')).toContain('-word target (the targets set inside it, added up). Click to change it.');
    await page.getByTestId('label-pill').click();
    const items = (await page.locator('[data-testid="label-menu"] [role="menuitem"]').allTextContents()).map((t) => t.trim());
    expect(items).toContain('Red');
    expect(items).not.toContain('No label');
    expect(items[items.length - 1]).toBe('Edit labels and statuses…');
  });

  it('reads nothing from the backend for itself while the writer types', async () => {
    await project([['Scene', 'D', 'chapter', docJson('The tide came in.')]]);
    await open('Scene');
    await page.locator('aside.inspector [data-testid="properties-panel"]').waitFor();
    const sent: string[] = [];
    const record = (r: { url(): string; postData(): string | null }) => {
      if (r.url().includes('/__parvel/invoke')) sent.push(JSON.parse(r.postData() ?? '{}').cmd);
    };
    page.on('request', record);
    await page.locator('.manuscript-editor').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' It went out again.', { delay: 20 });
    await expect.poll(async () => plain(await invokeIn<string>(page, 'get_document_content', { id: ids.Scene }))).toContain('went out again');
    page.off('request', record);
    const inspectorReads = ['get_document_comments', 'get_timeline_events', 'get_timeline_plotlines', 'get_timeline_calendar', 'get_timeline_unit_label', 'get_snapshots'];
    expect(sent.filter((c) => inspectorReads.includes(c))).toEqual([]);
    expect(sent).toContain('update_document_content');
  });

  it.skipIf(needs('create_comment', 'update_comment'))('puts the caret in a comment as Edit opens it, so the keys typed next go into it', async () => {
    await project([['Quay', 'D', 'chapter', docJson('Nobody spoke.')]], async () => {
      await invokeIn(page, 'create_comment', { docId: ids.Quay, anchorId: 'global', content: 'Check the tide' });
    });
    await open('Quay');
    await page.locator('[data-inspector-tab="comments"]').click();
    const comments = page.getByTestId('inspector-comments');
    await comments.getByRole('button', { name: 'Edit', exact: true }).click();
    const field = comments.locator('.edit [role="textbox"]');
    await expect.poll(() => field.evaluate((el) => el === document.activeElement || el.contains(document.activeElement))).toBe(true);
    await page.keyboard.type(' tables');
    await comments.getByRole('button', { name: 'Save', exact: true }).click();
    await expect.poll(async () => (await invokeIn<any[]>(page, 'get_document_comments', { docId: ids.Quay }))[0]?.content).toBe('Check the tide tables');
  });

  async function openVersions() {
    await page.locator('[data-inspector-tab="versions"]').click();
    await page.getByTestId('versions-tab').waitFor();
  }

  it('opens a snapshot equal to the text in a second pane, with restore disabled, and closes that pane again', async () => {
    await project([['Story', 'D', 'chapter', docJson('Once upon a time.')]], async () => {
      await invokeIn(page, 'create_snapshot', { documentId: ids.Story, content: docJson('Once upon a time.'), message: 'Same' });
    });
    await open('Story');
    await openVersions();
    await page.getByTestId('snapshot-restore').first().click();
    const button = page.getByTestId('confirm-restore');
    await expect.poll(() => button.getAttribute('title')).toBe('Same as your current text');
    // A snapshot opened to read it shows no restore begun: the button asks first.
    expect(await button.textContent()).toBe('Restore…');
    expect(await button.isDisabled()).toBe(true);
    expect(await page.getByTestId('pane').count()).toBe(2);
    await page.getByTestId('snapshot-cancel').click();
    await expect.poll(() => page.getByTestId('pane').count()).toBe(1);

    // Trashing the document closes its open snapshot pane.
    await page.getByTestId('snapshot-restore').first().click();
    await page.getByTestId('snapshot-pane').waitFor();
    await page.locator(`[data-testid="binder-item"][data-id="${ids.Story}"]`).click({ button: 'right' });
    await page.locator('[role="menuitem"][data-action="trash"]').click();
    await expect.poll(() => page.getByTestId('snapshot-pane').count()).toBe(0);
  });

  it('marks changes when asked and sends a waiting edit before restoring', async () => {
    await project([['Tale', 'D', 'chapter', docJson('The red fox ran.')]], async () => {
      await invokeIn(page, 'create_snapshot', { documentId: ids.Tale, content: docJson('The red fox ran.'), message: 'Early' });
      await invokeIn(page, 'update_document_content', { id: ids.Tale, content: docJson('The blue fox ran.') });
    });
    await open('Tale');
    await openVersions();
    await page.getByTestId('snapshot-restore').first().click();
    await page.getByTestId('show-changes').check();
    await expect.poll(() => page.locator('.snapshot-pane .snap-back').allTextContents()).toEqual(['red']);
    expect(await page.locator('.snapshot-pane del.snap-removed').allTextContents()).toEqual(['blue']);

    // An edit in the document's pane, still waiting for its autosave, then the restore.
    const editor = page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.Tale}"] .manuscript-editor`);
    await editor.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Then it slept.');
    await page.waitForTimeout(100);
    await page.getByTestId('confirm-restore').click();
    await page.waitForTimeout(1000);
    await expect.poll(async () => plain(await invokeIn<string>(page, 'get_document_content', { id: ids.Tale }))).toBe('The red fox ran.');
    await page.waitForTimeout(1500);
    expect(plain(await invokeIn<string>(page, 'get_document_content', { id: ids.Tale }))).toBe('The red fox ran.');
    const snaps = await invokeIn<any[]>(page, 'get_snapshots', { documentId: ids.Tale });
    expect(snaps.map((s) => s.message)).toContain('Before restoring “Early”');
    const kept = snaps.find((s) => s.message === 'Before restoring “Early”');
    expect(plain(kept.content)).toContain('Then it slept.');
  });

  it('keeps the drop cap of a chapter whose restored version opens as the text does', async () => {
    await project([['Cap', 'D', 'chapter', docJson('The red fox ran.', 'It was late.')]], async () => {
      await invokeIn(page, 'create_snapshot', { documentId: ids.Cap, content: docJson('The red fox ran.', 'It was early.'), message: 'Early' });
      const style = await invokeIn(page, 'get_project_style');
      await invokeIn(page, 'save_project_style', { config: { ...style, first_para: 'drop_cap' } });
    });
    await open('Cap');
    const editor = page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.Cap}"] .manuscript-editor`);
    const capital = editor.locator(':scope > p.se-drop-cap > .se-drop-cap-mark');
    await capital.waitFor({ state: 'attached' });
    await openVersions();
    await page.getByTestId('snapshot-restore').first().click();
    await page.getByTestId('confirm-restore').click();
    await editor.filter({ hasText: 'It was early.' }).waitFor();
    expect(await capital.count()).toBe(1);
    expect(await editor.locator(':scope > p').first().getAttribute('class')).toContain('se-drop-cap');
  });

  it('draws the snapshot\'s drop cap as the editor does, as far from the letters after it', async () => {
    const text = 'The red fox ran over the hill and far away into the night, where nobody could follow it, and on.';
    await project([['Capital', 'D', 'chapter', docJson(text, 'It was late.')]], async () => {
      await invokeIn(page, 'create_snapshot', { documentId: ids.Capital, content: docJson(text, 'It was early.'), message: 'Early' });
      const style = await invokeIn(page, 'get_project_style');
      await invokeIn(page, 'save_project_style', { config: { ...style, first_para: 'drop_cap', drop_cap: { ...style.drop_cap, lines: 2 } } });
    });
    await open('Capital');
    await openVersions();
    await page.getByTestId('snapshot-restore').first().click();
    const panes = {
      editor: `[data-testid="editor-pane"][data-doc-id="${ids.Capital}"] .manuscript-editor`,
      snapshot: '[data-testid="snapshot-pane"] .manuscript-editor'
    };
    // The capital's box, the first letter drawn after it, and where the lines beside and below it start.
    const measure = (root: string) =>
      page.evaluate((sel) => {
        const p = document.querySelector(`${sel} > p`)!;
        const glyph = p.querySelector('.se-drop-cap-glyph');
        if (!glyph) return null;
        const mark = glyph.closest('.se-drop-cap-mark')!;
        const walker = document.createTreeWalker(p, NodeFilter.SHOW_TEXT);
        let node: Node | null;
        while ((node = walker.nextNode()) && mark.contains(node));
        const letter = (i: number) => {
          const r = document.createRange();
          r.setStart(node!, i);
          r.setEnd(node!, i + 1);
          return r.getBoundingClientRect();
        };
        const g = glyph.getBoundingClientRect();
        const lefts = new Map<number, number>();
        for (let i = 1; i < (node as Text).length; i++) {
          const r = letter(i);
          const top = Math.round(r.top);
          if (!lefts.has(top)) lefts.set(top, r.left);
        }
        const starts = [...lefts.values()].map((x) => Math.round(x - p.getBoundingClientRect().left));
        const pad = parseFloat(getComputedStyle(glyph).paddingInlineEnd);
        return { gap: Math.round((letter(1).left - g.right + pad) * 10) / 10, capHeight: Math.round(g.height), besideCap: starts.filter((x) => x > 0).length, starts };
      }, root);
    await expect.poll(() => measure(panes.snapshot).then((m) => m?.besideCap ?? 0)).toBeGreaterThan(0);
    const [inEditor, inSnapshot] = [await measure(panes.editor), await measure(panes.snapshot)];
    // The letter after the capital stands clear of it, by as much as in the editor.
    expect(inEditor!.gap).toBeGreaterThan(0);
    expect(Math.abs(inSnapshot!.gap - inEditor!.gap)).toBeLessThanOrEqual(0.5);
    // As tall, beside as many lines, and the lines below it start at the margin.
    expect([inSnapshot!.capHeight, inSnapshot!.besideCap]).toEqual([inEditor!.capHeight, inEditor!.besideCap]);
    expect(inSnapshot!.starts.slice(inSnapshot!.besideCap).every((x) => x === 0)).toBe(true);
    expect(inSnapshot!.starts.length).toBeGreaterThan(inSnapshot!.besideCap);
    await page.getByTestId('snapshot-cancel').click();
  });

  it('compares again with what is typed in the document meanwhile', async () => {
    await project([['Tale', 'D', 'chapter', docJson('The red fox ran.')]], async () => {
      await invokeIn(page, 'create_snapshot', { documentId: ids.Tale, content: docJson('The red fox ran.'), message: 'Early' });
    });
    await open('Tale');
    await openVersions();
    await page.getByTestId('snapshot-restore').first().click();
    await page.getByTestId('show-changes').check();
    await expect.poll(() => page.getByTestId('snapshot-pane').getAttribute('data-changes')).toBe('0');
    const editor = page.locator(`[data-testid="editor-pane"][data-doc-id="${ids.Tale}"] .manuscript-editor`);
    await editor.click();
    await page.keyboard.press('End');
    await page.keyboard.type(' Then it slept.');
    await expect.poll(() => page.locator('.snapshot-pane del.snap-removed').allTextContents()).toEqual(['Then it slept.']);
    expect(await page.getByTestId('snapshot-pane').getAttribute('data-changes')).toBe('1');
  });

  it('compares two unrelated long versions in a worker as one change', async () => {
    const paras = (prefix: string) =>
      Array.from({ length: 300 }, (_, p) => Array.from({ length: 100 }, (_, i) => `${prefix}${p}x${i}`).join(' '));
    await project([['Long', 'D', 'chapter', docJson(...paras('a'))]], async () => {
      await invokeIn(page, 'create_snapshot', { documentId: ids.Long, content: docJson(...paras('b')), message: 'Other' });
    });
    await open('Long');
    await openVersions();
    await page.getByTestId('snapshot-restore').first().click();
    const pane = page.getByTestId('snapshot-pane');
    await expect.poll(() => pane.getAttribute('data-changes'), { timeout: 60000 }).toBe('1');
    // The page thread hands the comparison to a worker (bench/ui/snapshot_compare.mjs times it).
    const loaded = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
    expect(loaded.some((name) => name.includes('compare.worker'))).toBe(true);
    await page.getByTestId('show-changes').check();
    await expect.poll(() => page.locator('.snapshot-pane del.snap-removed').count()).toBe(1);
    expect(await page.locator('.snapshot-pane .snap-back').first().getAttribute('data-change')).toBe('0');
  });
});
