// The outliner in Chromium against the real backend: the view settings of a
// fresh profile, book groups, card and row drags with real pointer events,
// custom columns, chapter numbers and a synopsis typed just before closing.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bridgeSession, haveBridge, invokeIn, recordInvokes } from './bridge-harness';

type Spec = [key: string, parent: string, type: string];

describe.skipIf(!haveBridge)('the outliner', { timeout: 180000 }, () => {
  const session = bridgeSession();
  let page: Page;
  let sent: { cmd: string; args: any }[];
  let ids: Record<string, string> = {};
  let projects = 0;

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1300, height: 850 });
    sent = recordInvokes(page);
    await page.goto(session.bridge!.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
  });

  afterAll(async () => {
    await page?.close();
  });

  /** A new project holding `docs` (D is Draft), shown with the outliner open. */
  async function project(docs: Spec[], prepare?: () => Promise<void>): Promise<void> {
    projects += 1;
    const made = await invokeIn(page, 'create_project', { name: `Outliner ${projects}`, parentDir: session.bridge!.home });
    ids = { D: made.draftId };
    const counts: Record<string, number> = {};
    for (const [key, parent, type] of docs) {
      const parentId = ids[parent];
      const position = (counts[parentId] = (counts[parentId] ?? -1) + 1);
      const doc = await invokeIn(page, 'create_document', { parentId, name: key, docType: type, position });
      ids[key] = doc.id;
    }
    await prepare?.();
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await openOutliner();
    sent.length = 0;
  }

  async function openOutliner() {
    if ((await page.getByTestId('outliner-view').count()) === 0) await page.getByTestId('rail-outliner').click();
    await page.getByTestId('outliner-view').waitFor();
  }

  const card = (key: string) => page.locator(`.card[data-doc-id="${ids[key]}"]`);
  const docs = () => invokeIn<any[]>(page, 'get_all_documents');
  const childrenOf = async (key: string) =>
    (await docs())
      .filter((d) => d.parent_id === ids[key])
      .sort((a, b) => a.position - b.position)
      .map((d) => Object.entries(ids).find(([, id]) => id === d.id)?.[0])
      .filter((k) => k !== undefined); // a new project brings documents of its own

  /** Presses the grip of a card, moves in steps to the middle of another, and lets go. */
  async function dragCard(from: string, to: string, inside: boolean) {
    const grip = card(from).locator('.grip');
    const a = (await grip.boundingBox())!;
    await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
    await page.mouse.down();
    await page.mouse.move(a.x + a.width / 2 + 8, a.y + a.height / 2 + 8, { steps: 4 });
    const b = (await card(to).boundingBox())!;
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 12 });
    await page.waitForTimeout(150);
    await page.mouse.move(b.x + b.width / 2 + 2, b.y + b.height / 2 + 1, { steps: 2 });
    // The drag library looks at the pointer on its own timer, which a loaded machine delays:
    // a small move now and then until the card below has taken (or not) the inside mark.
    let nudge = 0;
    await expect
      .poll(
        async () => {
          nudge = 1 - nudge;
          await page.mouse.move(b.x + b.width / 2 + 2 + nudge, b.y + b.height / 2 + 1);
          return page.locator('.card.folder-hover').count();
        },
        { timeout: 5000, interval: 120 }
      )
      .toBe(inside ? 1 : 0);
    await page.mouse.up();
    await page.waitForTimeout(600);
  }

  it('shows medium cards and every column but Target on a fresh profile; Target hidden again stays hidden', async () => {
    await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('parvel.outliner.')).forEach((k) => localStorage.removeItem(k)));
    await project([['One', 'D', 'chapter']]);
    const view = page.getByTestId('outliner-view');
    expect(await view.getAttribute('data-view-mode')).toBe('grid');
    expect(await view.getAttribute('data-card-size')).toBe('medium');
    await page.getByTestId('outliner-view-pill').click();
    const headers = async () => {
      await page.getByTestId('outliner-table').waitFor();
      return page.locator('[data-testid="outliner-table"] .head [data-col]').evaluateAll((els) => els.map((e) => e.getAttribute('data-col')));
    };
    expect(await headers()).toEqual(['title', 'synopsis', 'words', 'status', 'label']);

    const targetBox = () => page.locator('[data-testid="outliner-columns-menu"] input[data-col="target"]');
    await page.getByTestId('outliner-columns-button').click();
    await targetBox().click();
    expect(await headers()).toContain('target');
    await targetBox().click();
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await openOutliner();
    expect(await headers()).not.toContain('target');

    // shown once more, it stays shown: Target is hidden only the first time
    await page.getByTestId('outliner-columns-button').click();
    await targetBox().click();
    await page.reload();
    await page.getByTestId('workspace').waitFor();
    await openOutliner();
    expect(await headers()).toContain('target');
    await page.getByTestId('outliner-view-pill').click();
  });

  it('groups a folder holding two parts and three loose chapters between them', async () => {
    await project([
      ['F', 'D', 'folder'],
      ['P1', 'F', 'part'],
      ['a', 'F', 'chapter'],
      ['b', 'F', 'chapter'],
      ['c', 'F', 'chapter'],
      ['P2', 'F', 'part'],
      ['p2c', 'P2', 'chapter']
    ]);
    // Draft's only child is a folder: it heads a group; its name drills into it
    await page.locator(`[data-group="${ids.F}"]`).getByTestId('outliner-group-name').click();
    await page.getByTestId('outliner-crumbs').waitFor();
    const groups = page.getByTestId('outliner-group');
    await expect.poll(() => groups.evaluateAll((els) => els.map((e) => e.getAttribute('data-group')))).toEqual([ids.P1, 'loose', ids.P2]);
    expect(await page.getByTestId('outliner-zone-loose').locator('.card').count()).toBe(3);
  });

  it('numbers chapters after a prologue from 1', async () => {
    await project([['Prologue', 'D', 'chapter'], ['First', 'D', 'chapter']], async () => {
      await invokeIn(page, 'set_chapter_kind', { id: ids.Prologue, kind: 'prologue' });
    });
    const meta = (key: string) => card(key).getByTestId('outliner-card-meta').textContent();
    expect(await meta('Prologue')).toMatch(/^Chapter · /);
    expect(await meta('First')).toMatch(/^Chapter 1 · /);
  });

  it('drops a scene card inside a chapter at the end, and reorders a chapter dropped on a chapter', async () => {
    await project([
      ['A', 'D', 'chapter'],
      ['a1', 'A', 'scene'],
      ['B', 'D', 'chapter'],
      ['C', 'D', 'chapter'],
      ['loose', 'D', 'scene']
    ]);
    await dragCard('loose', 'A', true);
    await expect.poll(() => childrenOf('A')).toEqual(['a1', 'loose']);
    expect(sent.some((s) => s.cmd === 'move_document')).toBe(true);

    await dragCard('C', 'A', false);
    await expect.poll(() => childrenOf('D')).toEqual(['C', 'A', 'B']);
    expect(await childrenOf('A')).toEqual(['a1', 'loose']);
  });

  it('starts no row drag while the table is sorted by Words', async () => {
    await project([['A', 'D', 'chapter'], ['B', 'D', 'chapter']]);
    await page.getByTestId('outliner-view-pill').click();
    await page.getByTestId('outliner-sort-words').click();
    const grip = page.locator(`[data-testid="outliner-row"][data-doc-id="${ids.B}"] [data-testid="outliner-row-grip"]`);
    const a = (await grip.boundingBox())!;
    await page.mouse.move(a.x + 4, a.y + 4);
    await page.mouse.down();
    await page.mouse.move(a.x + 4, a.y + 40, { steps: 6 });
    expect(await page.getByTestId('outliner-drag-ghost').count()).toBe(0);
    await page.mouse.up();

    // unsorted, the same drag runs and moves the row
    await page.getByTestId('outliner-view-pill').click();
    await page.getByTestId('outliner-view-pill').click();
    const rowA = (await page.locator(`[data-testid="outliner-row"][data-doc-id="${ids.A}"]`).boundingBox())!;
    const b = (await grip.boundingBox())!;
    await page.mouse.move(b.x + 4, b.y + 4);
    await page.mouse.down();
    await page.mouse.move(b.x + 4, b.y + 14, { steps: 3 });
    expect(await page.getByTestId('outliner-drag-ghost').count()).toBe(1);
    await page.mouse.move(rowA.x + 200, rowA.y + 3, { steps: 6 });
    await page.mouse.up();
    await expect.poll(() => childrenOf('D')).toEqual(['B', 'A']);
    await page.getByTestId('outliner-view-pill').click();
  });

  it('adds no dropdown field without options, and moves the second of three columns below the first', async () => {
    await project([['A', 'D', 'chapter']], async () => {
      for (const name of ['One', 'Two', 'Three']) await invokeIn(page, 'create_custom_field_def', { name, fieldType: 'text', options: '[]' });
    });
    await page.getByTestId('outliner-view-pill').click();
    await page.getByTestId('outliner-add-column').click();
    const dialog = page.getByTestId('outliner-field-dialog');
    await dialog.getByPlaceholder('e.g. Leader, Founded, Abilities').fill('Mood');
    await dialog.getByRole('button', { name: 'Dropdown' }).click();
    expect(await dialog.getByTestId('outliner-field-confirm').isDisabled()).toBe(true);
    await dialog.getByPlaceholder('Add option, press Enter…').fill('Calm');
    await dialog.getByPlaceholder('Add option, press Enter…').press('Enter');
    expect(await dialog.getByTestId('outliner-field-confirm').isDisabled()).toBe(false);
    await dialog.getByRole('button', { name: 'Cancel' }).click();

    const defs = async () => ((await invokeIn<any[]>(page, 'get_custom_field_defs')) ?? []).sort((a, b) => a.position - b.position);
    const before = await defs();
    const two = before.find((d) => d.name === 'Two');
    await page.locator(`[data-col="custom:${two.id}"]`).getByRole('button', { name: 'Move left' }).click();
    await expect.poll(async () => (await defs()).map((d) => d.name)).toEqual(['Two', 'One', 'Three']);
    const after = await defs();
    expect(after[0].position).toBeLessThan(before[0].position);
    await page.getByTestId('outliner-view-pill').click();
  });

  it('stores a card and a group synopsis typed 100 ms before the outliner closes', async () => {
    await project([['A', 'D', 'chapter'], ['P', 'D', 'part']]);
    await card('A').getByTestId('outliner-add-synopsis').click();
    await card('A').getByTestId('outliner-synopsis').pressSequentially('A storm comes');
    const group = page.locator(`[data-group="${ids.P}"]`).getByTestId('outliner-group-synopsis');
    await group.pressSequentially('The fall');
    await page.waitForTimeout(100);
    await page.getByRole('button', { name: 'Close the Outliner' }).click();
    const synopsis = async (key: string) => (await docs()).find((d) => d.id === ids[key])?.synopsis;
    await expect.poll(() => synopsis('A')).toBe('A storm comes');
    await expect.poll(() => synopsis('P')).toBe('The fall');
  });
});
