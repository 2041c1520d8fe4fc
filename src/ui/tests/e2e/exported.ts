// Exporting the open book through the export dialog, and reading what the
// export wrote as its readers do: an EPUB's documents in the order of its
// spine, a PDF's text page by page.

import { execFileSync } from 'node:child_process';
import { posix } from 'node:path';
import { expect } from 'vitest';
import type { Page } from 'playwright-core';

/**
 * Exports the open book as `format` through the export dialog (opened with
 * Ctrl+E when it is not open) and waits until it says the file is written;
 * nothing in the dialog asks the writer to move a document first.
 */
export async function exportThroughDialog(page: Page, format: 'epub' | 'pdf'): Promise<void> {
  const dialog = page.getByTestId('export-dialog');
  if ((await dialog.count()) === 0) await page.keyboard.press('Control+e');
  await page.locator(`[data-format="${format}"]`).click();
  const primary = page.getByTestId('export-primary');
  await expect.poll(() => primary.textContent().then((t) => t?.trim())).toBe(`Export ${format.toUpperCase()}`);
  await expect.poll(() => primary.isEnabled()).toBe(true);
  expect(await dialog.textContent()).not.toContain('Document order');
  await primary.click();
  // A real export on two busy cores takes up to a minute.
  await expect.poll(() => page.getByTestId('export-status').textContent(), { timeout: 90000 }).toMatch(new RegExp(`Exported: .*\\.${format}`));
}

/** The text of each document of the EPUB at `file`, in reading order. */
export function epubSpineTexts(file: string): string[] {
  const container = execFileSync('unzip', ['-p', file, 'META-INF/container.xml']).toString();
  const opfPath = /full-path="([^"]+)"/.exec(container)?.[1] ?? '';
  const opf = execFileSync('unzip', ['-p', file, opfPath]).toString();
  const hrefs = new Map<string, string>();
  for (const item of opf.matchAll(/<item\b[^>]*>/g)) {
    const id = /\bid="([^"]+)"/.exec(item[0])?.[1];
    const href = /\bhref="([^"]+)"/.exec(item[0])?.[1];
    if (id && href) hrefs.set(id, href);
  }
  const base = posix.dirname(opfPath);
  return [...opf.matchAll(/<itemref\b[^>]*\bidref="([^"]+)"/g)].map((m) => {
    const href = decodeURIComponent(hrefs.get(m[1]) ?? '');
    const xhtml = execFileSync('unzip', ['-p', file, base === '.' ? href : posix.join(base, href)]).toString();
    return xhtml.replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');
  });
}

/** The text of each page of the PDF at `file`. */
export function pdfPageTexts(file: string): string[] {
  return execFileSync('pdftotext', ['-layout', file, '-']).toString().split('\f').map((t) => t.replace(/\s+/g, ' '));
}

/** Where the first text holding `needle` stands in `texts` (-1 when none does). */
export function firstHolding(texts: readonly string[], needle: string): number {
  return texts.findIndex((t) => t.includes(needle));
}
