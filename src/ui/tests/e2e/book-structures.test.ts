// Book structures in the editor pane, in Chromium against the real backend
// through the loopback bridge: index entries and Mark All, footnotes,
// special blocks, comments, citations and the reference library, and the
// sources view. The saved document JSON and the command log are checked.
// Commands not routed yet skip their test by name.

import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { routedCommands } from '../unit/backend-sources';
import { launch } from './harness';
import { haveBridge, invokeIn, overrideInvokes, recordInvokes, startBridge, stopBridge, type Bridge } from './bridge-harness';

const routed = new Set(routedCommands());
const needs = (...cmds: string[]) => !cmds.every((c) => routed.has(c));
const fixtures = join(dirname(fileURLToPath(import.meta.url)), 'fixtures');

const EMPTY_NOTE = '{"type":"doc","content":[{"type":"paragraph"}]}';

function para(text: string) {
  return { type: 'paragraph', content: [{ type: 'text', text }] };
}
const doc = (...content: unknown[]) => JSON.stringify({ type: 'doc', content });

/** A block's inline content as short strings: text, [term] for a mark, [/] for an end. */
function inline(block: any): string[] {
  return (block?.content ?? []).map((n: any) =>
    n.type === 'text' ? n.text : n.type === 'indexMark' ? `[${n.attrs.term}]` : n.type === 'indexEnd' ? '[/]' : `<${n.type}>`
  );
}

function allNodes(node: any, type: string, out: any[] = []): any[] {
  if (node?.type === type) out.push(node);
  for (const k of node?.content ?? []) allNodes(k, type, out);
  return out;
}

describe.skipIf(!haveBridge)('book structures through the bridge', { timeout: 120000 }, () => {
  let browser: Browser;
  let bridge: Bridge;
  let page: Page;
  let sent: { cmd: string; args: any }[];
  const ids: Record<string, string> = {};
  /** Answers of the native dialogs, set by each test. */
  const dialogs: { open: string | null; messages: string[]; answer: string } = { open: null, messages: [], answer: 'Cancel' };

  beforeAll(async () => {
    bridge = await startBridge();
    browser = await launch();
    page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
    sent = recordInvokes(page);
    await overrideInvokes(page, {
      'plugin:dialog|open': () => ({ value: dialogs.open }),
      'plugin:dialog|message': (args) => {
        dialogs.messages.push(String(args?.message ?? ''));
        return { value: dialogs.answer };
      }
    });
    await page.goto(bridge.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true } });
    const made = await invokeIn(page, 'create_project', { name: 'Structures', parentDir: bridge.home });
    const docs: [string, string][] = [
      ['Index', doc(para('The old stone harbour lay still.'), para('First sentence is here. Second sentence comes after it.'))],
      ['Quay', doc(para('The Harbour at dawn.'))],
      ['Unopened', doc(para('Boats left the harbour. The HARBOUR emptied.'))],
      ['Blocks', doc(para('Plain text.'))],
      [
        'Verse',
        doc({ type: 'verseBlock', content: [para('Roses are red')] }, {
          type: 'conversation',
          content: [{ type: 'conversationMessage', attrs: { msgType: 'sent', speakerName: 'Ana' }, content: [{ type: 'text', text: 'Hello' }] }]
        })
      ],
      [
        'Code',
        doc(
          { type: 'codeBlock', content: [{ type: 'text', text: 'def f():\n    return 1' }] },
          // as books stored code before it had a block of its own
          para('x = 1\ny = 2'),
          para('After.')
        )
      ],
      ['Comments', doc(para('A line worth a remark.'))],
      ['Cite', doc(para('As the sources say.'))]
    ];
    for (const [i, [name, content]] of docs.entries()) {
      const d = await invokeIn(page, 'create_document', { parentId: made.draftId, name, docType: 'chapter', position: i });
      ids[name] = d.id;
      await invokeIn(page, 'update_document_content', { id: d.id, content });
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
    await page.locator(`[data-testid="editor-pane"][data-doc-id="${ids[name]}"] .manuscript-editor`).waitFor();
  }

  const editorSel = (name: string) => `[data-testid="editor-pane"][data-doc-id="${ids[name]}"] .manuscript-editor`;

  async function stored(name: string): Promise<any> {
    const raw = (await invokeIn<string>(page, 'get_document_content', { id: ids[name] })) || '{}';
    return JSON.parse(raw);
  }

  /**
   * Selects `text` in the named document's editor, as a drag would. The
   * editor takes the page's selection on its own schedule, and a chapter
   * just opened can still put its caret into its text after the selection
   * was made (on a busy machine): the selection is made again until the
   * editor holds it.
   */
  async function select(name: string, text: string): Promise<void> {
    for (let attempt = 1; ; attempt++) {
      try {
        await selectOnce(name, text);
        return;
      } catch (err) {
        if (attempt === 6) throw err;
      }
    }
  }

  async function selectOnce(name: string, text: string): Promise<void> {
    await page.locator(editorSel(name)).click();
    await page.evaluate(
      ([sel, t]) => {
        const root = document.querySelector(sel)!;
        const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
        const nodes: Text[] = [];
        for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n as Text);
        const all = nodes.map((n) => n.data).join('');
        const at = all.indexOf(t);
        if (at < 0) throw new Error(`no text ${t}`);
        const place = (offset: number, end: boolean): [Text, number] => {
          let seen = 0;
          for (const n of nodes) {
            if (offset < seen + n.data.length || (end && offset === seen + n.data.length)) return [n, offset - seen];
            seen += n.data.length;
          }
          const last = nodes[nodes.length - 1];
          return [last, last.data.length];
        };
        const [a, ao] = place(at, false);
        const [b, bo] = place(at + t.length, true);
        getSelection()!.setBaseAndExtent(a, ao, b, bo);
      },
      [editorSel(name), text] as const
    );
    // the next key must find it in the editor
    await page.waitForFunction(
      ([sel, t]) => {
        const editor = (document.querySelector(sel) as any)?.editor;
        if (!editor) return false;
        const { from, to } = editor.state.selection;
        return editor.state.doc.textBetween(from, to, '\n', '') === t;
      },
      [editorSel(name), text] as const,
      { timeout: 15000 }
    );
  }

  async function caretAfter(name: string, text: string): Promise<void> {
    await select(name, text);
    await page.keyboard.press('ArrowRight');
  }

  const toast = () => page.getByTestId('toast-message').textContent();

  // ---------------------------------------------------------------------------
  // Index entries

  it.skipIf(needs('update_document_content'))('adds a selected phrase as a term, the mark after the phrase', async () => {
    await open('Index');
    await select('Index', 'old stone harbour ');
    await page.keyboard.press('Alt+Shift+X');
    const pop = page.getByTestId('index-popover');
    await expect.poll(() => pop.getByPlaceholder('e.g. Harbour').inputValue()).toBe('old stone harbour');
    await pop.getByRole('button', { name: 'Add' }).click();
    await expect.poll(async () => inline((await stored('Index')).content[0])).toEqual([
      'The old stone harbour',
      '[old stone harbour]',
      ' lay still.'
    ]);
  });

  it.skipIf(needs('update_document_content'))(
    'covers a two-sentence passage with an end marker and a mark, undone in one step, and removes both when the term is cleared',
    async () => {
      await select('Index', 'First sentence is here. Second sentence comes after it.');
      await page.keyboard.press('Alt+Shift+X');
      const pop = page.getByTestId('index-popover');
      await expect.poll(() => pop.getByPlaceholder('e.g. Harbour').inputValue()).toBe('');
      await pop.getByPlaceholder('e.g. Harbour').fill('Sentences');
      const range = pop.getByLabel('Cover the whole selected passage, as a page range');
      expect(await range.isChecked()).toBe(true);
      await pop.getByRole('button', { name: 'Add' }).click();
      const passage = ['[Sentences]', 'First sentence is here. Second sentence comes after it.', '[/]'];
      await expect.poll(async () => inline((await stored('Index')).content[1])).toEqual(passage);
      const [mark] = allNodes(await stored('Index'), 'indexMark').filter((m) => m.attrs.term === 'Sentences');
      const [end] = allNodes(await stored('Index'), 'indexEnd');
      expect(end.attrs.id).toBe(mark.attrs.id);

      await page.locator(editorSel('Index')).focus();
      await page.keyboard.press('Control+z');
      await expect.poll(async () => inline((await stored('Index')).content[1])).toEqual([passage[1]]);
      await page.keyboard.press('Control+Shift+z');
      await expect.poll(async () => inline((await stored('Index')).content[1])).toEqual(passage);

      await page.locator(`${editorSel('Index')} .se-index-mark[data-term="Sentences"]`).click();
      const edit = page.getByRole('dialog', { name: 'Edit index entry' });
      expect(await edit.getByLabel('Covers a passage, as a page range').isChecked()).toBe(true);
      await edit.getByPlaceholder('e.g. Harbour').fill('');
      await edit.getByPlaceholder('e.g. Harbour').press('Enter');
      await expect.poll(async () => inline((await stored('Index')).content[1])).toEqual([passage[1]]);
      expect(allNodes(await stored('Index'), 'indexMark').map((m) => m.attrs.term)).toEqual(['old stone harbour']);
    }
  );

  it.skipIf(needs('update_document_content', 'get_document_content'))(
    'marks every place of a term across the Draft, unopened chapters too, and then reports that all are marked',
    async () => {
      await open('Quay');
      await select('Quay', 'Harbour');
      await page.keyboard.press('Alt+Shift+X');
      await page.getByTestId('index-popover').getByRole('button', { name: 'Mark All' }).click();
      await expect.poll(toast).toBe('Marked 4 places for \u201cHarbour\u201d');
      expect(inline((await stored('Unopened')).content[0])).toEqual([
        'Boats left the harbour',
        '[Harbour]',
        '. The HARBOUR',
        '[Harbour]',
        ' emptied.'
      ]);
      expect(inline((await stored('Quay')).content[0])).toEqual(['The Harbour', '[Harbour]', ' at dawn.']);
      // The open editor shows what was saved.
      await expect.poll(() => page.locator(`${editorSel('Quay')} .se-index-mark`).count()).toBe(1);

      // The open editor's copy of the marked text settles first.
      await page.waitForTimeout(1000);
      const before = await Promise.all(['Index', 'Quay', 'Unopened'].map(async (n) => JSON.stringify(await stored(n))));
      const saves = sent.filter((s) => s.cmd === 'update_document_content').length;
      await select('Quay', 'Harbour');
      await page.keyboard.press('Alt+Shift+X');
      await page.getByTestId('index-popover').getByRole('button', { name: 'Mark All' }).click();
      await expect.poll(toast).toBe('Every \u201cHarbour\u201d is already marked');
      expect(await Promise.all(['Index', 'Quay', 'Unopened'].map(async (n) => JSON.stringify(await stored(n))))).toEqual(before);
      expect(sent.filter((s) => s.cmd === 'update_document_content').length).toBe(saves);
    }
  );

  // ---------------------------------------------------------------------------
  // Footnotes and special blocks

  it.skipIf(needs('update_document_content'))('keeps a footnote saved with an empty note as one empty paragraph', async () => {
    await open('Blocks');
    await caretAfter('Blocks', 'Plain text');
    await page.locator('[data-testid="editor-pane"] button[title="Insert Footnote / Endnote"]').first().click();
    const pop = page.getByRole('dialog', { name: 'Insert footnote' });
    // A press outside the popover closes it; the button opens it again.
    await page.getByTestId('doc-title').click();
    await pop.waitFor({ state: 'detached' });
    await caretAfter('Blocks', 'Plain text');
    await page.locator('[data-testid="editor-pane"] button[title="Insert Footnote / Endnote"]').first().click();
    await pop.getByRole('button', { name: 'Save' }).click();
    await expect.poll(async () => allNodes(await stored('Blocks'), 'footnoteRef').map((n) => n.attrs.noteContent)).toEqual([EMPTY_NOTE]);
  });

  it.skipIf(needs('update_document_content'))(
    'types verse lines and leaves the verse, and keeps a message speaker through Escape',
    async () => {
      await open('Verse');
      await caretAfter('Verse', 'Roses are red');
      await page.keyboard.press('Enter');
      await page.keyboard.type('violets');
      await page.keyboard.press('Enter');
      await page.keyboard.press('Enter');
      await page.keyboard.type('After');
      await expect.poll(async () => (await stored('Verse')).content.slice(0, 2).map((b: any) => [b.type, b.content?.length])).toEqual([
        ['verseBlock', 1],
        ['paragraph', 1]
      ]);
      const v = (await stored('Verse')).content[0].content[0].content.map((n: any) => n.text ?? n.type);
      expect(v).toEqual(['Roses are red', 'hardBreak', 'violets']);

      const name = page.locator(`${editorSel('Verse')} .se-conv-name-cap`);
      await name.click();
      await name.fill('Someone else');
      await name.press('Escape');
      expect(await name.inputValue()).toBe('Ana');
      await page.locator(`${editorSel('Verse')} .se-conv-pill button`, { hasText: 'Received' }).click();
      await expect
        .poll(async () => allNodes(await stored('Verse'), 'conversationMessage').map((m) => [m.attrs.msgType, m.attrs.speakerName]))
        .toEqual([['received', 'Ana']]);
    }
  );

  it.skipIf(needs('update_document_content'))(
    'shows code as code, old stored code too, and types into it lines with straight quotes',
    async () => {
      await open('Code');
      const blocks = page.locator(`${editorSel('Code')} pre.se-code`);
      await expect.poll(() => blocks.allTextContents()).toEqual(['def f():\n    return 1', 'x = 1\ny = 2']);
      await caretAfter('Code', 'return 1');
      await page.keyboard.press('Enter');
      await page.keyboard.type(`print("hi") # it's`);
      await expect.poll(async () => (await stored('Code')).content.slice(0, 2)).toEqual([
        { type: 'codeBlock', content: [{ type: 'text', text: `def f():\n    return 1\nprint("hi") # it's` }] },
        { type: 'codeBlock', content: [{ type: 'text', text: 'x = 1\ny = 2' }] }
      ]);
    }
  );

  // ---------------------------------------------------------------------------
  // Comments

  it.skipIf(needs('create_comment', 'get_all_comments'))(
    'writes a document note with the anchor "global" and no mark, and the shortcut pressed twice closes the composer',
    async () => {
      await open('Comments');
      await caretAfter('Comments', 'A line');
      await page.keyboard.press('Control+Shift+C');
      const composer = page.getByRole('dialog', { name: 'Add comment' });
      await composer.waitFor();
      await page.keyboard.press('Control+Shift+C');
      await composer.waitFor({ state: 'detached' });

      await page.locator(editorSel('Comments')).focus();
      await page.keyboard.press('Control+Shift+C');
      expect(await composer.getByText('Document note').count()).toBe(1);
      await composer.locator('textarea').fill('Whole chapter drags');
      await composer.locator('textarea').press('Enter');
      await expect.poll(() => sent.filter((s) => s.cmd === 'create_comment').map((s) => s.args)).toEqual([
        { docId: ids.Comments, anchorId: 'global', content: 'Whole chapter drags' }
      ]);
      await page.waitForTimeout(600);
      expect(JSON.stringify(await stored('Comments'))).not.toContain('"comment"');
    }
  );

  it.skipIf(needs('create_comment', 'get_all_comments', 'update_document_content'))(
    'marks an inline comment, resolves its mark on request, and lists both comments of the document as one group',
    async () => {
      await select('Comments', 'worth a remark');
      await page.keyboard.press('Control+Shift+C');
      const composer = page.getByRole('dialog', { name: 'Add comment' });
      expect(await composer.getByText('Inline comment').count()).toBe(1);
      await composer.locator('textarea').fill('Say more');
      await composer.getByRole('button', { name: 'Save' }).click();
      await expect.poll(() => sent.filter((s) => s.cmd === 'create_comment').length).toBe(2);
      const anchorId = sent.filter((s) => s.cmd === 'create_comment')[1].args.anchorId;
      expect(anchorId).toMatch(/^[0-9a-f-]{36}$/);
      const marks = async () =>
        (await stored('Comments')).content[0].content.flatMap((n: any) => (n.marks ?? []).filter((m: any) => m.type === 'comment'));
      await expect.poll(marks).toEqual([{ type: 'comment', attrs: { commentId: anchorId, isResolved: false } }]);
      await page.evaluate((id) => document.dispatchEvent(new CustomEvent('se:resolve-comment-mark', { detail: { commentId: id } })), anchorId);
      await expect.poll(marks).toEqual([{ type: 'comment', attrs: { commentId: anchorId, isResolved: true } }]);

      const button = page.locator('button[title="View all comments across the project"]');
      if ((await button.count()) === 0) return; // the inspector without its All Comments button
      await button.first().click();
      const view = page.getByTestId('comments-view');
      await expect.poll(() => view.getByTestId('comment-group').count()).toBe(1);
      expect(await view.getByTestId('comment-card').count()).toBe(2);
      await view.getByPlaceholder('Search comments or documents…').fill('omments');
      expect(await view.getByTestId('comment-card').count()).toBe(2);
      await view.getByRole('button', { name: 'Close All Comments' }).click();
    }
  );

  // ---------------------------------------------------------------------------
  // Citations and the sources view

  async function citationsOn(): Promise<void> {
    const style = await invokeIn(page, 'get_project_style');
    await invokeIn(page, 'save_project_style', { config: { ...style, citations: { ...(style.citations ?? {}), enabled: true } } });
  }

  it.skipIf(needs('get_citation_sources', 'save_citation_sources', 'import_citation_file', 'update_document_content'))(
    'imports a .bib file once, refuses a file without references, and inserts a citation with a page',
    async () => {
      await citationsOn();
      await page.reload();
      await page.getByTestId('binder-item').first().waitFor();
      // The workspace settles (last document, book style) before the writer starts.
      await page.waitForTimeout(1500);
      await open('Cite');
      await caretAfter('Cite', 'As the sources say');
      await page.keyboard.press('Control+Shift+K');
      const pop = page.getByTestId('citation-popover');
      await pop.waitFor();
      dialogs.open = join(fixtures, 'references.bib');
      await pop.getByRole('button', { name: 'Import .bib / .ris…' }).click();
      await expect.poll(() => pop.getByRole('status').textContent()).toBe('Added 3 sources.');
      await pop.getByRole('button', { name: 'Import .bib / .ris…' }).click();
      await expect.poll(() => pop.getByRole('status').textContent()).toBe('Your library is already up to date.');
      const before = await invokeIn(page, 'get_citation_sources');
      dialogs.open = join(fixtures, 'not-references.txt');
      let backendError = '';
      try {
        await invokeIn(page, 'import_citation_file', { path: dialogs.open });
      } catch (err) {
        backendError = String((err as Error).message ?? err).replace(/^page\.evaluate: (Error: )?/, '');
      }
      await pop.getByRole('button', { name: 'Import .bib / .ris…' }).click();
      await expect.poll(() => pop.getByRole('status').textContent()).toBe(backendError);
      expect(backendError).not.toBe('');
      expect(await invokeIn(page, 'get_citation_sources')).toEqual(before);

      await pop.getByPlaceholder('Search your sources…').fill('waves');
      await pop.getByPlaceholder('Search your sources…').press('Enter');
      await pop.getByPlaceholder('42, or ch. 3').fill('42');
      await pop.getByPlaceholder('42, or ch. 3').press('Enter');
      await expect.poll(async () => allNodes(await stored('Cite'), 'citationRef').map((n) => n.attrs)).toEqual([
        { sourceId: before.find((s: any) => s.title === 'The Waves').id, locator: '42', label: 'Woolf 1931' }
      ]);
      expect(await page.locator(`${editorSel('Cite')} .se-citation-ref`).textContent()).toBe('[Woolf 1931, 42]');
    }
  );

  it.skipIf(needs('get_citation_sources', 'save_citation_sources'))(
    'refuses a blank source and keeps a source another window saved meanwhile',
    async () => {
      await caretAfter('Cite', 'As the');
      await page.keyboard.press('Control+Shift+K');
      const pop = page.getByTestId('citation-popover');
      await pop.getByRole('button', { name: '+ Add new source' }).click();
      await pop.getByRole('button', { name: 'Save source' }).click();
      expect(await pop.getByRole('status').textContent()).toBe('Give the source at least a title or an author.');

      const stored0 = await invokeIn<any[]>(page, 'get_citation_sources');
      const other = { ...stored0[0], id: 'otherwindow2020', title: 'Added elsewhere', authors: ['Else, Where'], year: '2020' };
      await invokeIn(page, 'save_citation_sources', { sources: [...stored0, other] });

      await pop.locator('[data-field="title"]').fill('Harbour Logbooks');
      await pop.locator('[data-field="year"]').fill('1888');
      await pop.getByRole('button', { name: 'Save source' }).click();
      await expect
        .poll(async () => (await invokeIn<any[]>(page, 'get_citation_sources')).map((s) => s.id))
        .toEqual([...stored0.map((s) => s.id), 'otherwindow2020', 'harbour1888']);
      await pop.getByRole('button', { name: 'Cancel' }).click();
    }
  );

  it.skipIf(needs('get_citation_sources', 'citation_usage', 'save_citation_sources'))(
    'lists a source cited once under the cited ones and asks before deleting it',
    async () => {
      await caretAfter('Cite', 'As the');
      await page.keyboard.press('Control+Shift+K');
      await page.getByTestId('citation-popover').getByRole('button', { name: 'See full list' }).click();
      const view = page.getByTestId('sources-view');
      const cited = view.getByTestId('sources-cited');
      await expect.poll(() => cited.getByTestId('source-row').count()).toBe(1);
      const row = cited.getByTestId('source-row').first();
      expect(await row.textContent()).toContain(' cited 1 time');
      expect(await row.textContent()).toContain('Woolf — The Waves (1931)');

      dialogs.messages.length = 0;
      dialogs.answer = 'Cancel';
      await row.getByRole('button', { name: 'Delete source' }).click();
      await expect.poll(() => dialogs.messages).toEqual([
        '"Woolf — The Waves (1931)" is cited 1 time. Those citations will render as nothing until you point them at another source.\n\nDelete it anyway?'
      ]);
      await page.waitForTimeout(300);
      expect((await invokeIn<any[]>(page, 'get_citation_sources')).some((s) => s.title === 'The Waves')).toBe(true);
      expect(await cited.getByTestId('source-row').count()).toBe(1);
      await view.getByRole('button', { name: 'Close Sources' }).click();
    }
  );
});

