// The manuscript editor in Chromium against the real backend through the
// loopback bridge: typing rules, paste and drop, and the book style sheet,
// checked in what the backend stores. Commands not routed yet skip their
// test by name.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { launch } from './harness';
import { haveBridge, recordInvokes, repo, startBridge, stopBridge, type Bridge } from './bridge-harness';

const routed = new Set(routedCommands());
const ONE_PIXEL_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
const PROJECT_IMAGE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\.[a-z0-9]+$|^[0-9a-f]{64}\.[a-z0-9]+$/i;

interface Node {
  type: string;
  text?: string;
  content?: Node[];
  marks?: { type: string }[];
  attrs?: Record<string, unknown>;
}

function blockTexts(doc: Node): string[] {
  const text = (n: Node): string => (n.text ?? '') + (n.content ?? []).map(text).join('');
  return (doc.content ?? []).map(text);
}

function pastedTexts(doc: Node): string[] {
  const out: string[] = [];
  const walk = (n: Node) => {
    if (n.text && n.marks?.some((m) => m.type === 'pasted')) out.push(n.text);
    (n.content ?? []).forEach(walk);
  };
  walk(doc);
  return out;
}

async function invoke<T = any>(page: Page, cmd: string, args?: unknown): Promise<T> {
  return page.evaluate(([c, a]) => (window as any).__PARVEL__.invoke(c, a), [cmd, args] as const) as Promise<T>;
}

describe.skipIf(!haveBridge)('the manuscript editor through the bridge', { timeout: 60000 }, () => {
  let browser: Browser;
  let bridge: Bridge;
  let page: Page;
  let sent: { cmd: string; args: any }[];
  const ids: Record<string, string> = {};

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    page = await browser.newPage();
    // Every refusal of the page's security policy is kept.
    await page.addInitScript(() => {
      (window as any).__policyViolations = [];
      document.addEventListener('securitypolicyviolation', (e) =>
        (window as any).__policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`)
      );
    });
    sent = recordInvokes(page);
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    // Onboarding is done, so the workspace shows.
    const config = await invoke(page, 'get_global_config');
    await invoke(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
    const made = await invoke(page, 'create_project', { name: 'Editor Test', parentDir: bridge.home });
    const docs: [string, string][] = [
      ['Typing', ''],
      ['Pasting', '{"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"We wrote this sentence ourselves."}]},{"type":"paragraph"}]}'],
      ['Verse', '{"type":"doc","content":[{"type":"verseBlock","content":[{"type":"paragraph","content":[{"type":"text","text":"Line"}]}]},{"type":"paragraph"}]}'],
      ['Look', '<p>First</p><p>Second</p><ol><li><p>one</p></li></ol>']
    ];
    for (const [i, [name, content]] of docs.entries()) {
      const doc = await invoke(page, 'create_document', { parentId: made.draftId, name, docType: 'chapter', position: i });
      ids[name] = doc.id;
      if (content) await invoke(page, 'update_document_content', { id: doc.id, content });
    }
  });

  afterAll(async () => {
    await browser?.close();
    stopBridge(bridge);
  });

  /** Reloads the page with the document as the last open one, so the workspace reopens it. */
  async function open(name: string): Promise<void> {
    await invoke(page, 'set_last_open_doc_id', { docId: ids[name] });
    await page.reload();
    await page.locator(`[data-testid="manuscript-editor"][data-doc-id="${ids[name]}"] .ProseMirror`).waitFor();
  }

  async function stored(name: string, until: (doc: Node) => boolean): Promise<Node> {
    let doc: Node = { type: 'doc' };
    await expect
      .poll(
        async () => {
          doc = JSON.parse((await invoke<string>(page, 'get_document_content', { id: ids[name] })) || '{}');
          return until(doc);
        },
        { timeout: 20000 }
      )
      .toBe(true);
    return doc;
  }

  const violations = () => page.evaluate(() => (window as any).__policyViolations as string[]);

  it('stores the saved form of every node and mark byte for byte', async () => {
    const fixture = readFileSync(join(repo, 'tests/tiptap/data/editor_every_node.json'), 'utf8');
    await invoke(page, 'update_document_content', { id: ids['Look'], content: fixture, pastedWords: 0 });
    expect(await invoke<string>(page, 'get_document_content', { id: ids['Look'] })).toBe(fixture);
    await invoke(page, 'update_document_content', { id: ids['Look'], content: '<p>First</p><p>Second</p><ol><li><p>one</p></li></ol>' });
  });

  it('turns typed keys into book typography', async () => {
    await open('Typing');
    await page.locator('.manuscript-editor').click();
    const lines = ["and 'tis now", "so 'tis'", "rock 'n' roll", 'a--b', 'see e.g. word', 'At 5. then'];
    for (const line of lines) {
      await page.keyboard.type(line);
      await page.keyboard.press('Enter');
    }
    await page.keyboard.type('---');
    const doc = await stored('Typing', (d) => (d.content ?? []).some((n) => n.type === 'horizontalRule'));
    expect(blockTexts(doc).slice(0, lines.length)).toEqual([
      'And \u2019tis now',
      'So \u2018tis\u2019',
      'Rock \u2019n\u2019 roll',
      'A\u2014b',
      'See e.g. word',
      'At 5. then'
    ]);
    expect(await violations()).toEqual([]);
  });

  it('marks and counts text from outside, and not text copied in the book', async () => {
    await open('Pasting');
    // Copy the book's own sentence, then paste it at the end.
    await page.locator('.manuscript-editor p').first().click();
    await page.keyboard.press('Control+a');
    await expect
      .poll(async () => {
        await page.locator('.manuscript-editor').dispatchEvent('copy');
        return page.evaluate(() => localStorage.getItem('parvel:copied-from-the-book'));
      })
      .toBe('{"text":"Wewrotethissentenceourselves.","pasted":false}');
    await page.locator('.manuscript-editor p').last().click();
    const pasteText = (text: string) =>
      page.evaluate((t) => {
        const data = new DataTransfer();
        data.setData('text/plain', t);
        const ev = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
        document.querySelector('.manuscript-editor')!.dispatchEvent(ev);
      }, text);
    const from = sent.length;
    await pasteText('We wrote this sentence ourselves.');
    let doc = await stored('Pasting', (d) => blockTexts(d).filter((t) => t.includes('ourselves')).length === 2);
    expect(pastedTexts(doc)).toEqual([]);
    await expect.poll(() => sent.slice(from).some((s) => s.cmd === 'update_document_content')).toBe(true);
    expect(sent.slice(from).filter((s) => s.cmd === 'update_document_content').every((s) => s.args.pastedWords === 0)).toBe(true);

    const outside = 'Some  "outside" words';
    const before = sent.length;
    await page.keyboard.press('Enter');
    await pasteText(outside);
    doc = await stored('Pasting', (d) => blockTexts(d).some((t) => t.includes('\u201coutside\u201d')));
    expect(pastedTexts(doc).join('')).toBe('Some \u201coutside\u201d words');
    const counted = await invoke<{ words: number }>(page, 'count_words', { text: outside });
    await expect
      .poll(() =>
        sent.slice(before).filter((s) => s.cmd === 'update_document_content').reduce((n, s) => n + s.args.pastedWords, 0)
      )
      .toBe(counted.words);
  });

  it('keeps spaces and quotes pasted into verse, marked as pasted', async () => {
    await open('Verse');
    await page.locator('.manuscript-editor .se-verse p').click();
    await page.keyboard.press('End');
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', ' and  "so"');
      document.querySelector('.manuscript-editor')!.dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true })
      );
    });
    const doc = await stored('Verse', (d) => blockTexts(d)[0].includes('so'));
    expect(blockTexts(doc)[0]).toBe('Line and  "so"');
    expect(pastedTexts(doc)).toEqual([' and  "so"']);
  });

  it('refuses a dropped BMP with a toast', async () => {
    await open('Verse');
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array([66, 77])], 'scan.bmp', { type: 'image/bmp' }));
      const el = document.querySelector('.manuscript-editor p')!;
      const r = el.getBoundingClientRect();
      el.dispatchEvent(
        new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true, clientX: r.left + 2, clientY: r.top + 2 })
      );
    });
    await expect
      .poll(() => page.getByTestId('toast-message').textContent())
      .toBe("scan.bmp can't be added: use PNG, JPEG, GIF, WebP, SVG or AVIF.");
  });

  it.skipIf(!routed.has('upload_image_bytes'))('saves a pasted data-URL picture as a project image file', async () => {
    await open('Typing');
    await page.locator('.manuscript-editor p').first().click();
    const png = ONE_PIXEL_PNG;

    await page.evaluate((b64) => {
      const data = new DataTransfer();
      data.setData('text/html', `<p>picture</p><img src="data:image/png;base64,${b64}">`);
      data.setData('text/plain', 'picture');
      document.querySelector('.manuscript-editor')!.dispatchEvent(
        new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true })
      );
    }, png);
    const doc = await stored('Typing', (d) =>
      (d.content ?? []).some((n) => n.type === 'image' && PROJECT_IMAGE.test(String(n.attrs?.src)))
    );
    expect(doc.content!.filter((n) => n.type === 'image')).toHaveLength(1);
    expect(await violations()).toEqual([]);
  });

  it('draws the manuscript in the book style', async () => {
    const style = await invoke<Record<string, any>>(page, 'get_project_style');
    const lookAt = async (changes: Record<string, any>) => {
      await invoke(page, 'save_project_style', { config: { ...style, ...changes } });
      await open('Look');
      await page.locator('#book-ext-css').waitFor({ state: 'attached' });
      await page.locator('.ProseMirror.manuscript-editor ol').waitFor();
      const expected = changes.drop_cap.lines === 3 ? 'font-size: 3.6em' : 'font-size: 12em';
      await expect
        .poll(() => page.evaluate(() => document.getElementById('book-ext-css')?.textContent ?? ''))
        .toContain(expected);
      return page.evaluate(() => {
        const editor = document.querySelector('.ProseMirror.manuscript-editor')!;
        const ps = editor.querySelectorAll(':scope > p');
        const probe = document.createElement('div');
        probe.className = 'manuscript-editor';
        probe.innerHTML = '<p class="se-drop-cap"><span class="se-drop-cap-glyph" data-cap="O"></span>Once</p>';
        document.body.appendChild(probe);
        const cap = getComputedStyle(probe.querySelector('.se-drop-cap-glyph')!);
        const em = parseFloat(getComputedStyle(ps[1]).fontSize);
        const out = {
          gapEm: parseFloat(getComputedStyle(ps[1]).marginTop) / em,
          capEm: parseFloat(cap.fontSize) / parseFloat(getComputedStyle(probe.firstElementChild!).fontSize),
          capLineHeight: parseFloat(cap.lineHeight) / parseFloat(cap.fontSize),
          list: getComputedStyle(editor.querySelector('ol')!).listStyleType
        };
        probe.remove();
        return out;
      });
    };
    const three = await lookAt({
      body_text: { ...style.body_text, para_style: 'block', spacing_em: 0.2 },
      drop_cap: { ...style.drop_cap, lines: 3 },
      number_digits: 'auto',
      book_metadata: { ...style.book_metadata, language: 'fa-IR' }
    });
    expect(three.gapEm).toBeCloseTo(0.6, 2);
    expect(three.capEm).toBeCloseTo(3.6, 2);
    expect(three.capLineHeight).toBeCloseTo(0.72, 2);
    expect(three.list).toBe('persian');
    const ten = await lookAt({ drop_cap: { ...style.drop_cap, lines: 10 } });
    expect(ten.capEm).toBeCloseTo(12, 2);
    expect(ten.capLineHeight).toBeCloseTo(0.4, 2);
  });
});
