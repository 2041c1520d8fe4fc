// The forms being edited on the ways out of a book, in Chromium against
// the real backend: closing the window, closing the book and opening
// another one from Open Recent each store a timeline event's edit first,
// and the next book's editor starts empty; the timeline's settings typed
// and not left are kept as the window closes; a comment being typed is kept
// as the window closes, and its box leaves the commented words in sight and
// marked.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bridgeSession, haveBridge, invokeIn, makeShelfBook, recordInvokes } from './bridge-harness';

describe.skipIf(!haveBridge)('forms edited as the book is left', { timeout: 180000 }, () => {
  const session = bridgeSession();
  let page: Page;
  let sent: { cmd: string; args: any }[];
  let harbour = '';
  let orchard = '';
  let storm = '';
  let lane = '';
  let quay = '';
  let tide = '';

  const events = () => invokeIn<any[]>(page, 'get_timeline_events');
  const titleOf = async (id: string) => (await events()).find((e) => e.id === id)?.title ?? null;
  const editor = () => page.getByTestId('timeline-event-editor');
  const toasts = () => page.getByTestId('toast').allTextContents();

  async function openBook(path: string) {
    await invokeIn(page, 'open_project', { path });
    await page.reload();
    await page.getByTestId('workspace').waitFor();
  }

  /** Asks the window to close, as its close button would, and waits until the page has let it go. */
  async function closeWindowNow() {
    const closes = sent.filter((s) => s.cmd === 'plugin:window|destroy').length;
    await page.evaluate(() => (window as any).__PARVEL_DELIVER__({ event: 'window:close-requested', payload: null }));
    await expect.poll(() => sent.filter((s) => s.cmd === 'plugin:window|destroy').length, { timeout: 15000 }).toBe(closes + 1);
  }

  async function openTimeline() {
    await page.getByTestId('rail-timeline').click();
    await page.getByTestId('timeline-view').waitFor();
    await expect.poll(() => page.locator('.tl-loading').count()).toBe(0);
  }

  /** Picks the event on the board and types `more` at the end of its title. */
  async function editTitle(id: string, more: string) {
    await page.locator(`.tl-event[data-event-id="${id}"]`).click();
    const title = editor().getByTestId('tee-title');
    await expect.poll(() => title.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.press('End');
    await page.keyboard.type(more);
  }

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1300, height: 850 });
    sent = recordInvokes(page);
    orchard = (await makeShelfBook(page, session.bridge!, 'Orchard')).dbPath;
    await invokeIn(page, 'close_project');
    const book = await makeShelfBook(page, session.bridge!, 'Harbour');
    harbour = book.dbPath;
    lane = (await invokeIn<any>(page, 'create_timeline_plotline', { name: 'Main', color: '#8a7a63' })).id;
    storm = (
      await invokeIn<any>(page, 'create_timeline_event', {
        title: 'Storm', description: '', storyDateLabel: '', storySortKey: 3, plotlineId: lane, documentId: null, endSortKey: null, linkedEntryIds: '[]'
      })
    ).id;
    quay = (await invokeIn<any>(page, 'create_document', { parentId: book.draftId, name: 'Quay', docType: 'chapter', position: 0 })).id;
    await invokeIn(page, 'update_document_content', {
      id: quay,
      content:
        '<p>The boats came in at dusk, one by one, their lamps swinging over the black water while the harbour master counted them from the end of the long stone quay and the gulls went quiet.</p><p>Nobody spoke.</p>'
    });
    tide = (await invokeIn<any>(page, 'create_document', { parentId: book.draftId, name: 'Tide', docType: 'chapter', position: 1 })).id;
    await page.evaluate(() => localStorage.setItem('parvel.viewTour.timeline.offered', '1'));
    page.on('dialog', (d) => void d.accept());
    await openBook(harbour);
  });

  afterAll(async () => {
    await page?.close();
  });

  it('closing the window stores the edit, and the next start shows it', async () => {
    await openTimeline();
    await editTitle(storm, ' (wet)');
    await closeWindowNow();
    expect(await titleOf(storm)).toBe('Storm (wet)');
    // The next start opens the book again, the event as stored.
    await openBook(harbour);
    await openTimeline();
    await expect.poll(() => page.locator(`.tl-event[data-event-id="${storm}"]`).getAttribute('aria-label')).toContain('Storm (wet)');
  });

  it('closing the book stores the edit before the book goes', async () => {
    await page.locator('.tl-event').first().waitFor();
    await editTitle(storm, ' at dusk');
    await page.getByTestId('menubar-file').click();
    await page.getByRole('menuitem', { name: 'Close Project' }).click();
    await page.getByTestId('start-screen').waitFor({ timeout: 30000 });
    expect(await toasts()).toEqual([]);
    await openBook(harbour);
    expect(await titleOf(storm)).toBe('Storm (wet) at dusk');
  });

  it('opening another book stores the edit and a new event, and carries neither into that book', async () => {
    await openTimeline();
    await editTitle(storm, ', then calm');
    await page.getByTestId('menubar-file').click();
    await page.getByTestId('open-recent').click();
    await page.getByTestId('recent-list').getByRole('menuitem').filter({ hasText: 'Orchard.parvel' }).click();
    await expect.poll(() => invokeIn<string>(page, 'get_current_file')).toBe(orchard);
    await page.getByTestId('workspace').waitFor();
    // Orchard has no events: nothing of Harbour's editor shows or is written here.
    expect(await events()).toEqual([]);
    await openTimeline();
    await page.getByTestId('tl-empty').waitFor();
    expect(await editor().getByTestId('tee-title').count()).toBe(0);
    expect(await toasts()).toEqual([]);

    // A new event typed in one book, left by opening the other.
    await openBook(harbour);
    expect(await titleOf(storm)).toBe('Storm (wet) at dusk, then calm');
    await openTimeline();
    await page.getByRole('button', { name: 'Add an event to Main' }).click();
    await editor().getByText('New Timeline Event').waitFor();
    await expect.poll(() => editor().getByTestId('tee-title').evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type('Landfall');
    await page.getByTestId('menubar-file').click();
    await page.getByTestId('open-recent').click();
    await page.getByTestId('recent-list').getByRole('menuitem').filter({ hasText: 'Orchard.parvel' }).click();
    await expect.poll(() => invokeIn<string>(page, 'get_current_file')).toBe(orchard);
    expect(await events()).toEqual([]);
    expect(await toasts()).toEqual([]);
    await openBook(harbour);
    expect((await events()).map((e) => [e.title, e.plotline_id]).sort()).toEqual(
      [['Landfall', lane], ['Storm (wet) at dusk, then calm', lane]].sort()
    );
  });

  it("the timeline's settings typed and not left are stored as the window closes", async () => {
    await openBook(harbour);
    await openTimeline();
    await page.getByTestId('tl-settings').click();
    await page.getByTestId('tl-settings-dialog').waitFor();
    await page.getByRole('tab', { name: 'Unit' }).click();
    await page.getByRole('textbox', { name: 'Unit' }).fill('Tide');
    await page.getByRole('tab', { name: 'Dates' }).click();
    await page.getByTestId('tl-dates-on').check();
    await page.getByTestId('tl-days-per-step').click();
    await page.keyboard.press('Control+A');
    await page.keyboard.type('14');
    // the window closes at once, the field not left
    await closeWindowNow();
    expect(await invokeIn<string>(page, 'get_timeline_unit_label')).toBe('Tide');
    const calendar = await invokeIn<any>(page, 'get_timeline_calendar');
    expect([calendar.enabled, calendar.days_per_unit]).toEqual([true, 14]);
    await page.getByRole('button', { name: 'Close settings' }).click();
    await openBook(harbour);
  });

  it('the inline comment box leaves the commented words in sight, and a comment typed is kept as the window closes', async () => {
    await page.setViewportSize({ width: 1000, height: 800 });
    await page.locator(`[data-testid="binder-item"][data-id="${quay}"]`).click();
    const text = page.locator(`[data-testid="editor-pane"][data-doc-id="${quay}"] .ProseMirror.manuscript-editor`);
    await text.filter({ hasText: 'Nobody spoke' }).waitFor();
    await text.locator('p').first().click({ clickCount: 3 });
    const words = await page.evaluate(() => [...getSelection()!.getRangeAt(0).getClientRects()].map((r) => [r.left, r.top, r.right, r.bottom]));
    expect(words.length).toBeGreaterThan(1);
    await page.keyboard.press('Control+Shift+C');
    const composer = page.getByTestId('comment-composer');
    await composer.locator('textarea').waitFor();
    const box = (await composer.boundingBox())!;
    const covered = words.filter(([l, t, r, b]) => l < box.x + box.width && box.x < r && t < box.y + box.height && box.y < b);
    expect(covered).toEqual([]);
    // the words stay marked while the box has the focus
    expect((await text.locator('.se-comment-draft').allTextContents()).join('')).toBe(await text.locator('p').first().textContent());
    await page.keyboard.type('Check the tide tables');
    await closeWindowNow();
    const comments = await invokeIn<any[]>(page, 'get_document_comments', { docId: quay });
    expect(comments.map((c) => c.content)).toEqual(['Check the tide tables']);
    expect(await invokeIn<string>(page, 'get_document_content', { id: quay })).toContain(comments[0].anchor_id);
    await page.setViewportSize({ width: 1300, height: 850 });
    await openBook(harbour);
  });

  it('a comment edited in the inspector is kept as another document opens and as the window closes', async () => {
    const note = async () => (await invokeIn<any[]>(page, 'get_document_comments', { docId: quay }))[0].content;
    const editComment = async (more: string) => {
      await page.locator(`[data-testid="binder-item"][data-id="${quay}"]`).click();
      await page.locator('[data-inspector-tab="comments"]').click();
      const comments = page.getByTestId('inspector-comments');
      await comments.getByRole('button', { name: 'Edit', exact: true }).click();
      await comments.locator('.edit .ProseMirror').click();
      await page.keyboard.press('Control+End');
      await page.keyboard.type(more);
    };
    await editComment(' at noon');
    await page.locator(`[data-testid="binder-item"][data-id="${tide}"]`).click();
    await expect.poll(note).toBe('Check the tide tables at noon');
    await editComment(' sharp');
    await closeWindowNow();
    expect(await note()).toBe('Check the tide tables at noon sharp');
    await openBook(harbour);
  });

  it('an edit the backend refuses is said in a sentence', async () => {
    await openTimeline();
    await editTitle(storm, '!');
    // The event goes from the book while its form is open.
    await invokeIn(page, 'delete_timeline_event', { id: storm });
    await page.getByRole('button', { name: 'Close the Timeline' }).click();
    await expect.poll(toasts).toEqual([
      expect.stringContaining('This event no longer exists (it may have been deleted in another window), so the change was not saved.')
    ]);
  });
});

