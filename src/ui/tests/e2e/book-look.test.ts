// The manuscript in the editor looks like the book, in Chromium against the
// real backend through the bridge: indents, the chapter's opening, the body
// font, and book-style values that cannot restyle the program.

import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { bridgeSession, haveBridge, invokeIn } from './bridge-harness';

const text = (t: string) => [{ type: 'text', text: t }];
const para = (t: string) => ({ type: 'paragraph', content: text(t) });

describe.skipIf(!haveBridge)('the book look in the editor', { timeout: 120000 }, () => {
  const session = bridgeSession();
  let page: Page;
  let docId: string;
  let style: Record<string, any>;

  async function openDoc(): Promise<ReturnType<Page['locator']>> {
    await page.reload();
    await page.locator(`[data-testid="binder-item"][data-id="${docId}"]`).click();
    const editor = page.locator(`[data-testid="editor-pane"][data-doc-id="${docId}"] .manuscript-editor`);
    await editor.locator('p').first().waitFor();
    return editor;
  }

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1300, height: 850 });
    await page.goto(session.bridge!.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, writing_font: '' } });
    const made = await invokeIn(page, 'create_project', { name: 'Book Look', parentDir: session.bridge!.home });
    const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name: 'Opening', docType: 'chapter', position: 0 });
    docId = doc.id;
    const content = {
      type: 'doc',
      content: [
        para('It was a dark and stormy night, they said.'),
        para('The second paragraph is indented.'),
        { type: 'subheading', attrs: { level: 2 }, content: text('A Subheading') },
        para('Right after the subheading: flush.'),
        { type: 'blockquote', content: [para('First line of the quote.'), para('Second line of the quote.')] },
        para('After the quote, indented again.')
      ]
    };
    await invokeIn(page, 'update_document_content', { id: docId, content: JSON.stringify(content) });
    style = await invokeIn(page, 'get_project_style');
    await invokeIn(page, 'save_project_style', {
      config: {
        ...style,
        body_font: 'lora',
        first_para: 'drop_cap',
        small_caps: { ...(style.small_caps ?? {}), enabled: true, word_count: 3 },
        body_text: { ...(style.body_text ?? {}), para_style: 'indented', indent_em: 1.5 },
        header_font: 'none',
        drop_cap: { ...(style.drop_cap ?? {}), lines: 3, color: '#123456', use_heading_font: false }
      }
    });
  });

  it('indents inner paragraphs only, and opens with a drop cap in the body font and a small-caps lead', async () => {
    const editor = await openDoc();
    const look = () =>
      editor.evaluate((el) => {
        const ps = [...el.querySelectorAll(':scope > p, :scope > blockquote > p')] as HTMLElement[];
        return ps.map((p) => `${p.textContent!.slice(0, 12)}|${getComputedStyle(p).textIndent}`);
      });
    const em = await editor.evaluate((el) => parseFloat(getComputedStyle(el.querySelector('p')!).fontSize) * 1.5);
    await expect.poll(look).toEqual([
      'It was a dar|0px',
      `The second p|${em}px`,
      'Right after |0px',
      'First line o|0px',
      'Second line |0px',
      `After the qu|${em}px`
    ]);
    const first = editor.locator('p').first();
    // (with the caret before the capital, its paragraph also says so)
    expect((await first.getAttribute('class'))!.split(' ').filter((c) => c !== 'se-drop-cap-caret-before')).toEqual([
      'se-first-paragraph',
      'se-drop-cap',
      'se-small-caps-lead'
    ]);
    expect(await first.locator('.sc-lead').textContent()).toBe('t was a');
    const opening = await first.evaluate((p) => {
      const cap = getComputedStyle(p.querySelector('.se-drop-cap-glyph')!);
      const lead = getComputedStyle(p.querySelector('.sc-lead')!);
      return {
        float: cap.float,
        colour: cap.color,
        size: parseFloat(cap.fontSize) / parseFloat(getComputedStyle(p).fontSize),
        lead: lead.fontVariantCaps,
        font: cap.fontFamily.split(',')[0].replace(/['"]/g, '')
      };
    });
    // the capital is set in the book's body font, whose face is loaded from the program
    expect(opening).toEqual({ float: 'inline-start', colour: 'rgb(18, 52, 86)', size: 3.6, lead: 'small-caps', font: 'Lora' });
    await expect
      .poll(() => page.evaluate(() => [...document.fonts].filter((f) => f.family.replace(/['"]/g, '') === 'Lora').map((f) => f.status)))
      .toContain('loaded');
  });

  it('takes a hostile drop-cap colour as no colour: the editor and the rail stay', async () => {
    const current = await invokeIn(page, 'get_project_style');
    await invokeIn(page, 'save_project_style', {
      config: {
        ...current,
        drop_cap: { ...(current.drop_cap ?? {}), color: '#123456; } .manuscript-editor, .rail { display: none !important } x {' },
        scene_break: { ...(current.scene_break ?? {}), break_glyph: '"}\n.manuscript-editor { display: none !important } x {' }
      }
    });
    const editor = await openDoc();
    expect(await editor.evaluate((el) => getComputedStyle(el).display)).not.toBe('none');
    expect(await page.getByTestId('menubar').evaluate((el) => getComputedStyle(el).display)).not.toBe('none');
    // the drop cap falls back to the book's accent colour
    const capColour = await editor.locator('p').first().evaluate((p) => getComputedStyle(p.querySelector('.se-drop-cap-glyph')!).color);
    expect(capColour).not.toBe('rgb(18, 52, 86)');
  });
});
