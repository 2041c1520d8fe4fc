// What the program draws with its own means, in Chromium through the
// loopback bridge: the book fonts served as fonts, the logos, icons that
// need no emoji font, and text that stands out in every built-in theme.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { bridgeSession, haveBridge, invokeIn } from './bridge-harness';

const VERSION = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8')).version as string;

/**
 * Every element drawing text or an icon under `root` whose colour stands
 * out from its background by less than needed (4.5:1 text, 3:1 icons),
 * the background being the first opaque one up the tree with the
 * translucent ones above it laid over it. Disabled controls are left out,
 * as the guidelines leave them out.
 */
async function lowContrast(page: Page, root: string): Promise<string[]> {
  return page.evaluate((sel) => {
    const parse = (c: string): number[] => {
      const m = /rgba?\(([\d.]+),? ([\d.]+),? ([\d.]+)(?:,? \/? ?([\d.]+))?\)/.exec(c);
      return m ? [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])] : [0, 0, 0, 0];
    };
    const lum = ([r, g, b]: number[]) => {
      const l = (v: number) => ((v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
      return 0.2126 * l(r) + 0.7152 * l(g) + 0.0722 * l(b);
    };
    const over = (top: number[], under: number[]) => [0, 1, 2].map((i) => top[i] * top[3] + under[i] * (1 - top[3])).concat(1);
    const background = (el: Element | null): number[] => {
      const layers: number[][] = [];
      for (let e = el; e; e = e.parentElement) {
        const c = parse(getComputedStyle(e).backgroundColor);
        if (c[3] > 0) layers.push(c);
        if (c[3] >= 1) break;
      }
      let base = [255, 255, 255, 1];
      for (const l of layers.reverse()) base = over(l, base);
      return base;
    };
    const out: string[] = [];
    const scope = document.querySelector(sel);
    if (!scope) return [`${sel} is not shown`];
    for (const el of scope.querySelectorAll<HTMLElement | SVGElement>('*')) {
      if (el.closest('[disabled], [aria-disabled="true"], .disabled, [hidden]')) continue;
      const icon = el instanceof SVGSVGElement;
      const text = !icon && [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent!.trim() !== '');
      if (!icon && !text) continue;
      const box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden' || Number(style.opacity) === 0) continue;
      const colour = parse(icon ? getComputedStyle(el).stroke !== 'none' ? style.stroke : style.color : style.color);
      const bg = background(el);
      const fg = over(colour, bg);
      const [a, b] = [lum(fg), lum(bg)].sort((x, y) => y - x);
      const ratio = (a + 0.05) / (b + 0.05);
      const need = icon ? 3 : 4.5;
      if (ratio < need) {
        const name = el.getAttribute('data-testid') ?? el.getAttribute('title') ?? el.className?.toString?.() ?? '';
        out.push(`${el.tagName.toLowerCase()}[${name}] "${(el.textContent ?? '').trim().slice(0, 30)}" ${ratio.toFixed(2)}`);
      }
    }
    return out;
  }, root);
}

const THEMES = ['manuscript-dark', 'manuscript-light', 'ink-quill', 'midnight', 'library', 'sanctuary', 'studio', 'atelier', 'slate'];

describe.skipIf(!haveBridge)('the program\'s own look', { timeout: 240000 }, () => {
  const session = bridgeSession();
  let page: Page;
  let docId: string;

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1300, height: 850 });
    // What's new stays closed, so nothing lies over the screens measured
    await page.addInitScript((v) => localStorage.setItem('parvel_seen_whats_new', v), VERSION);
    await page.goto(session.bridge!.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, theme: 'manuscript-light' } });
    const made = await invokeIn(page, 'create_project', { name: 'Own Look', parentDir: session.bridge!.home });
    const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name: 'Harbour', docType: 'chapter', position: 0 });
    docId = doc.id;
    const text = { type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'The tide came in over the harbour wall.' }] }] };
    await invokeIn(page, 'update_document_content', { id: docId, content: JSON.stringify(text) });
    await invokeIn(page, 'create_snapshot', { documentId: docId, message: 'First draft' }).catch(() => null);
    await page.reload();
    await page.getByTestId('binder-item').first().waitFor();
  });

  afterAll(async () => {
    await page?.close();
  });

  it('serves every built-in book font as a font, and the interface draws in its own font', async () => {
    const fonts: { display: string; asset_url: string }[] = await invokeIn(page, 'get_available_fonts');
    expect(fonts.length).toBe(29);
    const answers = await page.evaluate(async (urls) => {
      const out: string[] = [];
      for (const url of urls) {
        const r = await fetch(url);
        const head = new Uint8Array(await r.arrayBuffer()).slice(0, 4);
        out.push(`${r.status} ${r.headers.get('content-type')} ${[...head].join('.')}`);
      }
      return out;
    }, fonts.map((f) => f.asset_url));
    // TrueType outlines, or CFF ones in an OpenType file
    expect(answers.filter((a) => !/^200 font\/(ttf 0\.1\.0\.0|otf 79\.84\.84\.79)$/.test(a))).toEqual([]);
    // the interface font's face loads, so text is not drawn in a fallback face
    await expect
      .poll(() => page.evaluate(() => [...document.fonts].filter((f) => f.family.replace(/['"]/g, '') === 'Crimson Pro').map((f) => f.status)))
      .toContain('loaded');
  });

  it('shows the File logo of the theme, from the build', async () => {
    const logo = page.locator('[data-testid="menubar"] img').first();
    await logo.waitFor();
    const shown = () => logo.evaluate((img: HTMLImageElement) => (img.complete ? `${img.getAttribute('src')} ${img.naturalWidth}` : 'loading'));
    await expect.poll(shown).toBe('/logo-light.png 128');
    await page.evaluate(() => (document.documentElement.dataset.theme = 'midnight'));
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, theme: 'midnight' } });
    await page.reload();
    await logo.waitFor();
    await expect.poll(shown).toBe('/logo-dark.png 128');
    const same = await page.evaluate(async () => {
      const bytes = async (u: string) => new Uint8Array(await (await fetch(u)).arrayBuffer()).join(',');
      return (await bytes('/app-icon.png')) === (await bytes('/logo-light.png'));
    });
    expect(same).toBe(true);
  });

  it('draws the toolbar and snapshot icons as pictures, not emoji characters', async () => {
    await page.locator(`[data-testid="binder-item"][data-id="${docId}"]`).click();
    const toolbar = page.getByTestId('editor-toolbar').first();
    await toolbar.waitFor();
    for (const title of ['Insert Link', 'Add Comment', 'Insert Image', /^Align/]) {
      const button = toolbar.getByTitle(title).first();
      const drawn = await button.evaluate((b) => {
        const svg = b.querySelector('svg');
        const box = svg?.getBoundingClientRect();
        return { text: b.textContent!.trim(), icon: !!box && box.width >= 12 && box.height >= 12 };
      });
      expect(drawn, String(title)).toEqual({ text: '', icon: true });
    }
    const emoji = await page.evaluate(() => {
      const found: string[] = [];
      for (const el of document.querySelectorAll('button, [aria-hidden="true"]')) {
        const t = el.textContent ?? '';
        if (/\p{Extended_Pictographic}/u.test(t) && /[\u{1F000}-\u{1FAFF}]/u.test(t)) found.push(t.trim());
      }
      return found;
    });
    expect(emoji).toEqual([]);
  });

  it.each(THEMES)('%s: text and icons stand out on the toolbar, outliner, start screen and dialogs', async (theme) => {
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, theme } });
    await page.reload();
    await page.locator(`[data-testid="binder-item"][data-id="${docId}"]`).click();
    await page.getByTestId('editor-toolbar').first().waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
    const short = [...(await lowContrast(page, '[data-testid="editor-toolbar"]')).map((s) => `toolbar ${s}`)];
    await page.getByTestId('rail-outliner').click();
    await page.getByTestId('outliner-view').waitFor();
    short.push(...(await lowContrast(page, '[data-testid="outliner-view"]')).map((s) => `outliner ${s}`));
    await page.keyboard.press('Control+Comma');
    await page.getByTestId('settings-dialog').waitFor();
    short.push(...(await lowContrast(page, '[data-testid="settings-dialog"]')).map((s) => `settings ${s}`));
    await page.keyboard.press('Escape');
    await invokeIn(page, 'close_project');
    await page.reload();
    await page.getByTestId('start-screen').waitFor();
    short.push(...(await lowContrast(page, '[data-testid="start-screen"]')).map((s) => `start ${s}`));
    // back to the book for the next theme
    const recent: string[] = await invokeIn(page, 'get_recent_projects');
    await invokeIn(page, 'open_project', { path: recent[0] });
    expect(short.join('\n')).toBe('');
  });
});
