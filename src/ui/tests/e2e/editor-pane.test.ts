// The editor pane in Chromium against the real backend through the loopback
// bridge: autosave timing and safety, switching documents, the book page's
// header and picture settings, writing bursts, the toolbar and its keys.
// Commands not routed yet skip their test by name.

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { launch } from './harness';
import { haveBridge, invokeIn, recordInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const routed = new Set(routedCommands());
const needs = (...cmds: string[]) => !cmds.every((c) => routed.has(c));

function para(text: string) {
  return { type: 'paragraph', content: [{ type: 'text', text }] };
}

describe.skipIf(!haveBridge)('the editor pane through the bridge', { timeout: 90000 }, () => {
  let browser: Browser;
  let bridge: Bridge;
  let page: Page;
  let sent: { cmd: string; args: any }[];
  const ids: Record<string, string> = {};
  const TITLE_45 = 'A chapter title of exactly forty-five letters';

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    // The page's own clock for keys and commands.
    await page.addInitScript(() => {
      const w = window as any;
      w.__keys = [] as number[];
      w.__sends = [] as { cmd: string; at: number }[];
      document.addEventListener('keydown', () => w.__keys.push(performance.now()), true);
      const fetch0 = window.fetch.bind(window);
      window.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
        const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
        if (url.includes('/__parvel/invoke') && typeof init?.body === 'string') {
          try {
            w.__sends.push({ cmd: JSON.parse(init.body).cmd, at: performance.now() });
          } catch {
            // not a command
          }
        }
        return fetch0(input, init);
      };
    });
    sent = recordInvokes(page);
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
    const made = await invokeIn(page, 'create_project', { name: 'Pane Test', parentDir: bridge.home });
    const long = { type: 'doc', content: Array.from({ length: 120 }, (_, i) => para(`Paragraph ${i} of a long chapter.`)) };
    const docs: [string, string, string][] = [
      ['Alpha', 'chapter', ''],
      ['Beta', 'chapter', ''],
      ['Long', 'chapter', JSON.stringify(long)],
      [TITLE_45, 'chapter', ''],
      ['Picture', 'full_page_image', '']
    ];
    for (const [i, [name, docType, content]] of docs.entries()) {
      const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name, docType, position: i });
      ids[name] = doc.id;
      if (content) await invokeIn(page, 'update_document_content', { id: doc.id, content });
    }
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
  });

  afterAll(async () => {
    await browser?.close();
    stopBridge(bridge);
  });

  async function open(name: string): Promise<void> {
    await page.locator(`[data-testid="binder-item"][data-id="${ids[name]}"]`).click();
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids[name]}"]`).waitFor();
  }

  const editorOf = (name: string) => page.locator(`[data-testid="editor-pane"][data-doc-id="${ids[name]}"] .manuscript-editor`);

  const storedText = async (name: string) => {
    const raw = (await invokeIn<string>(page, 'get_document_content', { id: ids[name] })) || '{}';
    const text = (n: any): string => (n.text ?? '') + (n.content ?? []).map(text).join('');
    return raw.startsWith('{') ? text(JSON.parse(raw)) : raw;
  };

  it.skipIf(needs('update_document_content'))('sends ten quick keys as one save, at least 300 ms after the last', async () => {
    await open('Alpha');
    await editorOf('Alpha').click();
    await page.waitForTimeout(800);
    await page.evaluate(() => {
      (window as any).__keys.length = 0;
      (window as any).__sends.length = 0;
    });
    // The keys are queued at once, so they reach the page as fast as it takes them.
    await Promise.all([...'abcdefghij'].map((k) => page.keyboard.press(k)));
    await page.waitForTimeout(1500);
    const { keys, sends } = await page.evaluate(() => ({ keys: (window as any).__keys, sends: (window as any).__sends }));
    const saves = sends.filter((s: { cmd: string }) => s.cmd === 'update_document_content');
    expect(keys).toHaveLength(10);
    // No pause between two keys as long as the autosave delay.
    expect(Math.max(...keys.slice(1).map((t: number, i: number) => t - keys[i]))).toBeLessThan(300);
    expect(saves).toHaveLength(1);
    expect(saves[0].at - keys[9]).toBeGreaterThanOrEqual(300);
    expect(await storedText('Alpha')).toBe('Abcdefghij');
  });

  it.skipIf(needs('update_document_content'))('sends the save at once when a pane closes right after typing', async () => {
    await page.getByTestId('rail-split').click();
    await expect.poll(() => page.getByTestId('pane').count()).toBe(2);
    const second = page.getByTestId('pane').nth(1);
    await second.locator('.manuscript-editor').click();
    await page.keyboard.press('End');
    await page.keyboard.type(' klm');
    const before = sent.length;
    await second.getByTestId('pane-close').click();
    await expect
      .poll(() => sent.slice(before).some((s) => s.cmd === 'update_document_content' && s.args.content.includes('klm')), {
        timeout: 250
      })
      .toBe(true);
  });

  it.skipIf(needs('update_document_content'))(
    'restores caret and scroll after switching away and back, and keeps the undo history',
    async () => {
      await open('Long');
      const scroller = page.locator(`[data-testid="manuscript-editor"][data-doc-id="${ids['Long']}"]`);
      await scroller.evaluate((el) => (el.scrollTop = 1500));
      await page.locator('.manuscript-editor p', { hasText: 'Paragraph 60 of' }).click();
      await page.keyboard.press('End');
      await page.keyboard.type(' XYZ');
      await expect.poll(() => storedText('Long'), { timeout: 5000 }).toContain('XYZ');
      const before = await scroller.evaluate((el) => el.scrollTop);
      await open('Beta');
      await open('Long');
      await expect.poll(() => scroller.evaluate((el) => el.scrollTop)).toBeCloseTo(before, -1);
      // Focus alone keeps the remembered caret.
      await editorOf('Long').focus();
      await page.keyboard.type('!');
      await expect.poll(() => storedText('Long'), { timeout: 5000 }).toContain('chapter. XYZ!');
      await page.waitForTimeout(600);
      await page.keyboard.press('Control+z');
      await page.keyboard.press('Control+z');
      await expect.poll(() => storedText('Long'), { timeout: 5000 }).not.toContain('XYZ');
      // Only the edits went: the chapter is still there.
      expect(await storedText('Long')).toContain('Paragraph 60 of a long chapter.Paragraph 61');
    }
  );

  it('reopens a chapter left below its start at the kept place from its first frame on, drawn before the text above it is laid out, the caret there', async () => {
    // One-line paragraphs, far shorter than the height a paragraph not yet laid out is given.
    await open('Long');
    const scroller = page.locator(`[data-testid="manuscript-editor"][data-doc-id="${ids['Long']}"]`);
    const p70 = page.locator('.manuscript-editor p', { hasText: 'Paragraph 70 of' });
    await p70.evaluate((el) => el.scrollIntoView({ block: 'center' }));
    await p70.click();
    await page.keyboard.press('End');
    await page.waitForTimeout(300);
    // Where paragraph 70 stands from the top of the scroll area, and the paragraph of the caret.
    const at = () => {
      const dom = document.querySelector('.manuscript-editor') as any;
      const area = dom.closest('.editor-scroll').getBoundingClientRect();
      const p = [...dom.children].find((el: Element) => el.textContent?.startsWith('Paragraph 70 of'));
      return [
        p ? Math.round(p.getBoundingClientRect().top - area.top) : null,
        dom.editor.state.selection.$head.index(0),
        dom.childElementCount,
        dom.classList.contains('se-settling')
      ];
    };
    const [kept] = (await page.evaluate(at)) as number[];
    await open('Beta');
    // What each frame drew, read just after it, from the click on the binder row on.
    await page.evaluate((read) => {
      const w = window as any;
      const f = new Function(`return (${read})()`);
      w.__reopen = [];
      const step = () => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => {
          if (document.querySelector('.manuscript-editor')?.textContent?.startsWith('Paragraph 0')) w.__reopen.push(f());
          if (w.__reopen.length < 12) requestAnimationFrame(step);
        };
        ch.port2.postMessage(null);
      };
      requestAnimationFrame(step);
    }, at.toString());
    await page.locator(`[data-testid="binder-item"][data-id="${ids['Long']}"]`).click();
    await expect.poll(() => page.evaluate(() => (window as any).__reopen.length), { timeout: 10000 }).toBe(12);
    const frames = (await page.evaluate(() => (window as any).__reopen)) as [number, number, number, boolean][];
    expect(frames.every(([top, caret, n]) => top !== null && Math.abs(top - kept) <= 1 && caret === 70 && n === 120), JSON.stringify({ kept, frames })).toBe(true);
    // Drawn as a chapter opened at its top is: before the text above the place is laid out.
    expect(frames[0][3], JSON.stringify(frames)).toBe(true);
    // The text settled, the place stands; a letter typed once the editor has the focus goes to the caret.
    await expect.poll(() => page.evaluate(() => !document.querySelector('.manuscript-editor.se-settling'))).toBe(true);
    expect(Math.abs(((await page.evaluate(at)) as number[])[0] - kept)).toBeLessThanOrEqual(1);
    // The editor takes the focus as the pane gives it, keeping the view where it is.
    await editorOf('Long').evaluate((el: any) => el.editor.view.focus());
    await page.keyboard.type('Q');
    await expect.poll(() => storedText('Long'), { timeout: 5000 }).toContain('Paragraph 70 of a long chapter.Q');
    expect(Math.abs(((await page.evaluate(at)) as number[])[0] - kept)).toBeLessThanOrEqual(1);
    expect(await scroller.evaluate((el) => el.scrollTop)).toBeGreaterThan(0);
  });

  it('scrolls nothing for a key typed with the caret in view, and brings a caret above or below the view back into it', async () => {
    await open('Long');
    const scroller = page.locator(`[data-testid="manuscript-editor"][data-doc-id="${ids['Long']}"]`);
    const paragraph = (n: number) => page.locator('.manuscript-editor p', { hasText: `Paragraph ${n} of` });
    // Where the caret is against the scroll area: -1 above it, 0 inside, 1 below.
    const caretSide = () =>
      scroller.evaluate((el) => {
        const view = (el.querySelector('.ProseMirror') as any).editor.view;
        const r = view.coordsAtPos(view.state.selection.head);
        const box = el.getBoundingClientRect();
        return r.bottom <= box.top ? -1 : r.top >= box.top + el.clientHeight ? 1 : r.top >= box.top && r.bottom <= box.top + el.clientHeight ? 0 : 2;
      });
    // Places the caret at the end of paragraph `n` without scrolling, as a script would.
    const caretAtEnd = (n: number) =>
      paragraph(n).evaluate((p) => {
        const editor = (p.closest('.ProseMirror') as any).editor;
        editor.commands.setTextSelection(editor.view.posAtDOM(p, p.childNodes.length));
      });
    await scroller.evaluate((el) => (el.scrollTop = 1500));
    await paragraph(60).click();
    await page.keyboard.press('End');
    const before = await scroller.evaluate((el) => el.scrollTop);
    await page.keyboard.type(', in view');
    await expect.poll(() => editorOf('Long').textContent()).toContain('Paragraph 60 of a long chapter., in view');
    expect(await scroller.evaluate((el) => el.scrollTop)).toBe(before);
    expect(await caretSide()).toBe(0);
    // A new paragraph is the editor's own doing, which the web view leaves to it to show.
    for (const [n, side] of [
      [118, 1],
      [2, -1]
    ]) {
      await caretAtEnd(n);
      expect(await caretSide()).toBe(side);
      await page.keyboard.press('Enter');
      await expect.poll(caretSide).toBe(0);
      expect(await paragraph(n).evaluate((p) => p.nextElementSibling?.textContent)).toBe('');
    }
  });

  it('draws a 45-character title at 1.275 times the editor size', async () => {
    await open(TITLE_45);
    expect(await page.getByTestId('doc-title').getAttribute('style')).toContain(
      'font-size: calc(var(--editor-size, 1.1rem) * 1.275)'
    );
  });

  it.skipIf(needs('upload_document_title_image'))('shows the best size and warns of a small picture', async () => {
    // A 1500 × 2000 PNG drawn by the page, written where the backend can read it.
    const dataUrl = await page.evaluate(() => {
      const c = document.createElement('canvas');
      c.width = 1500;
      c.height = 2000;
      return c.toDataURL('image/png');
    });
    const path = join(bridge.home, 'small.png');
    writeFileSync(path, Buffer.from(dataUrl.split(',')[1], 'base64'));
    await invokeIn(page, 'upload_document_title_image', { documentId: ids['Picture'], sourcePath: path });
    await page.reload();
    await open('Picture');
    await expect.poll(() => page.getByTestId('best-size').textContent()).toBe('Best size: 1838 × 2775 pixels.');
    await expect
      .poll(() => page.getByTestId('resolution-warning').textContent(), { timeout: 10000 })
      .toBe('This picture is 1500 × 2000 pixels. For a sharp print it should be at least 1838 × 2775.');
  });

  it.skipIf(needs('record_writing_burst', 'list_bursts'))(
    "sends A's burst with its start time when B's first save returns",
    async () => {
      await open('Alpha');
      await editorOf('Alpha').click();
      await page.keyboard.press('End');
      await page.keyboard.type(' one two three');
      await expect.poll(() => storedText('Alpha'), { timeout: 5000 }).toContain('three');
      await open('Beta');
      const before = sent.length;
      await editorOf('Beta').click();
      await page.keyboard.type('Words here');
      await expect
        .poll(() => sent.slice(before).some((s) => s.cmd === 'record_writing_burst' && s.args.burst.doc_id === ids['Alpha']), {
          timeout: 5000
        })
        .toBe(true);
      const burst = sent.slice(before).find((s) => s.cmd === 'record_writing_burst')!.args.burst;
      expect(burst).toMatchObject({ doc_id: ids['Alpha'], doc_name: 'Alpha', kind: 'edit' });
      expect(burst.words_added).toBeGreaterThanOrEqual(3);
      await expect
        .poll(async () => {
          const list = await invokeIn<any[]>(page, 'list_bursts', { date: null, limit: 50, offset: 0 });
          return list.some((b) => b.doc_id === ids['Alpha'] && b.at === burst.at);
        })
        .toBe(true);
    }
  );

  it.skipIf(needs('update_global_config'))('toggles the formatting marks with Mod-Shift-8 and never makes a bullet list', async () => {
    await open('Beta');
    await editorOf('Beta').click();
    await page.keyboard.type(' a b');
    const before = (await invokeIn<any>(page, 'get_global_config')).show_invisibles === true;
    await page.keyboard.press('Control+Shift+8');
    await expect.poll(async () => (await invokeIn<any>(page, 'get_global_config')).show_invisibles === true).toBe(!before);
    expect(await editorOf('Beta').locator('ul').count()).toBe(0);
    await expect.poll(() => editorOf('Beta').locator('.inv-space').count()).toBeGreaterThan(0);
    // The marks are drawn: a dot painted on each space, a pilcrow after each paragraph.
    const drawn = () =>
      editorOf('Beta').evaluate((el) => {
        const space = el.querySelector('.inv-space');
        return {
          dot: space ? getComputedStyle(space).backgroundImage : null,
          pilcrow: getComputedStyle(el.querySelector('p')!, '::after').content
        };
      });
    await expect.poll(async () => (await drawn()).pilcrow).toBe('"¶"');
    expect((await drawn()).dot).toContain('radial-gradient');
    await page.keyboard.press('Control+Shift+8');
    await expect.poll(async () => (await drawn()).pilcrow).toBe('none');
    await expect.poll(async () => (await invokeIn<any>(page, 'get_global_config')).show_invisibles === true).toBe(before);
  });

  it('hides the history cell first on a narrow pane and lists it last in the overflow menu', async () => {
    await open('Beta');
    await page.setViewportSize({ width: 480, height: 900 });
    try {
      await page.getByTestId('toolbar-overflow').waitFor();
      await page.getByTestId('toolbar-overflow').dispatchEvent('mousedown', { button: 0 });
      const items = await page.getByTestId('toolbar-menu-overflow').locator('button').evaluateAll((els) =>
        els.map((e) => e.getAttribute('data-cell'))
      );
      expect(items.length).toBeGreaterThan(0);
      expect(items[items.length - 1]).toBe('history');
      // Both of the history cell's buttons, each its own entry.
      const labels = await page.getByTestId('toolbar-menu-overflow').locator('button').allTextContents();
      expect(labels.slice(-2).map((l) => l.trim())).toEqual(['Undo', 'Redo']);
    } finally {
      await page.setViewportSize({ width: 1400, height: 900 });
    }
  });

  it.skipIf(needs('update_global_config'))('keeps the caret line near the middle with typewriter scrolling', async () => {
    const config = await invokeIn<any>(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, typewriter_scrolling: true } });
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
    // The last document comes back on its own; a click before that would be overridden.
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids['Beta']}"]`).waitFor();
    try {
      await open('Long');
      const scroller = page.locator(`[data-testid="manuscript-editor"][data-doc-id="${ids['Long']}"]`);
      expect(await scroller.getAttribute('class')).toContain('typewriter-scroll');
      await scroller.evaluate((el) => (el.scrollTop = 0));
      // A mouse selection never scrolls.
      await editorOf('Long').locator('p').nth(2).click();
      expect(await scroller.evaluate((el) => el.scrollTop)).toBe(0);
      const caretRatio = () =>
        scroller.evaluate((el) => {
          const sel = window.getSelection()!;
          const r = sel.getRangeAt(0).getBoundingClientRect();
          const box = el.getBoundingClientRect();
          return (r.top - box.top) / box.height;
        });
      let scrolled = false;
      for (let i = 0; i < 40; i++) {
        await page.keyboard.press('ArrowDown');
        const ratio = await caretRatio();
        expect(ratio).toBeLessThan(0.45 + 0.22 + 0.06);
        if ((await scroller.evaluate((el) => el.scrollTop)) > 0) scrolled = true;
      }
      expect(scrolled).toBe(true);
    } finally {
      const back = await invokeIn<any>(page, 'get_global_config');
      await invokeIn(page, 'update_global_config', { newConfig: { ...back, typewriter_scrolling: false } });
    }
  });

  it.skipIf(needs('update_global_config'))('dims every paragraph but the current one in focus mode', async () => {
    const config = await invokeIn<any>(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, focus_dimming: 'paragraph' } });
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
    try {
      await open('Long');
      const p = (i: number) => editorOf('Long').locator('p').nth(i);
      await p(3).click();
      await page.getByTestId('rail-focus').click();
      await page.locator('.app-root.focus-mode').waitFor();
      const opacity = (i: number) => p(i).evaluate((el) => Number(getComputedStyle(el).opacity));
      await expect.poll(async () => [await opacity(2), await opacity(3), await opacity(4)]).toEqual([0.28, 1, 0.28]);
      await p(4).click();
      await expect.poll(async () => [await opacity(3), await opacity(4)]).toEqual([0.28, 1]);
      expect(await editorOf('Long').locator('.fd-dim').count()).toBe(0);
    } finally {
      if (await page.locator('.app-root.focus-mode').count()) await page.getByTestId('rail-focus').or(page.getByTestId('focus-exit')).first().click();
      await page.locator('.app-root.focus-mode').waitFor({ state: 'detached' });
      const back = await invokeIn<any>(page, 'get_global_config');
      await invokeIn(page, 'update_global_config', { newConfig: { ...back, focus_dimming: 'off' } });
      await page.reload();
      await page.getByTestId('binder-item').first().waitFor();
    }
  });

  it.skipIf(needs('update_document_content'))(
    'keeps every character typed right before the window is asked to close',
    async () => {
      await open('Beta');
      await editorOf('Beta').click();
      await page.keyboard.press('End');
      await page.keyboard.type(' last words');
      await page.waitForTimeout(50);
      await page.evaluate(() => (window as any).__PARVEL_DELIVER__({ event: 'window:close-requested', payload: null }));
      await expect.poll(() => sent.some((s) => s.cmd === 'plugin:window|destroy'), { timeout: 15000 }).toBe(true);
      expect(await storedText('Beta')).toContain('last words');
    }
  );

  it.skipIf(needs('update_document_content'))('saves a document only read once, as it is left, and nothing as it opens', async () => {
    // Whatever the earlier tests left to save goes out first.
    await open('Long');
    await page.waitForTimeout(1500);
    const before = sent.length;
    await open('Alpha');
    await page.waitForTimeout(1200);
    await open('Long');
    await page.waitForTimeout(1200);
    const names = Object.fromEntries(Object.entries(ids).map(([k, v]) => [v, k]));
    // The switch sends the document left; drawing the next one into its editor is no edit to save.
    expect(sent.slice(before).filter((s) => s.cmd === 'update_document_content').map((s) => names[s.args.id])).toEqual(['Long', 'Alpha']);
  });
});
