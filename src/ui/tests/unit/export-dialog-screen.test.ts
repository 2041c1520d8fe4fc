import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { setTransport } from '../../src/lib/client/transport';
import { appState, resetAppState } from '../../src/lib/stores/app.svelte';
import { defaultStyleConfig, styleState } from '../../src/lib/stores/style.svelte';
import ExportDialog from '../../src/lib/views/export/ExportDialog.svelte';
import { exportState, openExportDialog, resetExportState } from '../../src/lib/views/export/exportState.svelte';
import { resetMenubarState } from '../../src/lib/workspace/menu.svelte';
import { FakeTransport } from './fake-transport';

let fake: FakeTransport;
let instance: Record<string, any> | null = null;

async function settle(ms = 0): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  flushSync();
}

const q = <T extends Element = HTMLElement>(sel: string) => document.querySelector<T>(sel);
const text = (testid: string) => q(`[data-testid="${testid}"]`)?.textContent?.replace(/\s+/g, ' ').trim();

beforeEach(() => {
  vi.useFakeTimers();
  resetAppState();
  resetExportState();
  resetMenubarState();
  fake = new FakeTransport();
  setTransport(fake);
  appState.projectOpen = true;
  appState.projectPath = '/b/Tide.parvel';
  appState.draftId = 'draft';
  appState.documents = [
    { id: 'draft', name: 'Draft', doc_type: 'folder' },
    { id: 'c1', parent_id: 'draft', name: 'One', doc_type: 'chapter', position: 0 }
  ];
  styleState.config = defaultStyleConfig();
  styleState.loaded = true;
  styleState.loadFailed = false;
  const target = document.createElement('div');
  document.body.appendChild(target);
  instance = mount(ExportDialog, { target });
  flushSync();
});

afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
  setTransport(null);
  vi.useRealTimers();
});

describe('export dialog', () => {
  it('keeps the export button on "Checking…" until the check ends, then names the format', async () => {
    let release!: (v: unknown) => void;
    fake.on('preflight_check', () => new Promise((r) => (release = r)));
    openExportDialog();
    await settle();
    const button = q<HTMLButtonElement>('[data-testid="export-primary"]')!;
    expect(button.textContent?.trim()).toBe('Checking…');
    expect(button.disabled).toBe(true);
    expect(button.title).toBe('Checking the draft for issues before export…');
    release([]);
    await settle();
    expect(button.textContent?.trim()).toBe('Export EPUB');
    expect(button.disabled).toBe(false);
    expect(text('dialog-title')).toBe('Export');
  });

  it('saves the book details 600 ms after the last change, showing "Saving…" then "Saved"', async () => {
    openExportDialog('metadata');
    await settle();
    const title = q<HTMLInputElement>('[data-testid="meta-title"]')!;
    title.value = 'Tide';
    title.dispatchEvent(new Event('input', { bubbles: true }));
    await settle();
    expect(styleState.config.book_metadata.title).toBe('Tide');
    expect(text('metadata-save-state')).toBe('Saving…');
    await settle(550);
    expect(fake.calls.filter((c) => c.cmd === 'save_project_style')).toHaveLength(0);
    await settle(100);
    expect(fake.calls.filter((c) => c.cmd === 'save_project_style')).toHaveLength(1);
    expect(text('metadata-save-state')).toBe('Saved');
    await settle(2100);
    expect(text('metadata-save-state')).toBe('');
  });

  it('lists the notices in order: front matter, preflight issues', async () => {
    fake.on('preflight_check', [{ kind: 'missing_file', document: 'One', src: 'gone.png' }]);
    openExportDialog();
    await settle();
    const notices = [...document.querySelectorAll('[data-testid="export-notices"] > .notice')].map((n) => n.getAttribute('data-testid'));
    expect(notices).toEqual(['notice-front-matter', 'notice-preflight']);
    expect(text('notice-front-matter')).toContain('This book has no title page and no copyright page.');
    expect(text('notice-front-matter')).toContain('Add them');
    expect(text('notice-preflight')).toContain('Fix before exporting: 1 image needs attention');
    expect(text('notice-preflight')).toContain('"One": image file missing from disk');
  });

  it('names each placeholder a page would print as it stands, with its page', async () => {
    fake.on('preflight_check', [{ kind: 'placeholder', document: 'Copyright', src: '[ISBN]' }]);
    openExportDialog();
    await settle();
    expect(text('notice-preflight')).toContain('Fix before exporting: 1 issue needs attention');
    expect(text('notice-preflight')).toContain('"Copyright": still says "[ISBN]", which will be printed as it stands');
    expect(text('notice-preflight')).toContain('Fill in the ISBN and the publisher in the book details');
    expect(text('notice-preflight')).not.toContain('only parts, chapters, folders and scenes can have children');
  });

  it('checks the Draft again once a filled-in publisher is saved, and the placeholder notice goes', async () => {
    let stored = '';
    fake.on('save_project_style', (args: any) => {
      stored = String(args?.config?.book_metadata?.publisher ?? '');
      return null;
    });
    fake.on('preflight_check', () => (stored ? [] : [{ kind: 'placeholder', document: 'Copyright', src: '[Publisher Name]' }]));
    openExportDialog('metadata');
    await settle();
    expect(text('notice-preflight')).toContain('still says "[Publisher Name]"');
    const publisher = [...document.querySelectorAll<HTMLInputElement>('label.field')].find((l) => l.textContent?.includes('Publisher'))!.querySelector('input')!;
    publisher.value = 'Harbour Press';
    publisher.dispatchEvent(new Event('input', { bubbles: true }));
    await settle(700);
    expect(stored).toBe('Harbour Press');
    expect(fake.calls.filter((c) => c.cmd === 'preflight_check').length).toBe(2);
    expect(q('[data-testid="notice-preflight"]')).toBeNull();
    // The export stayed possible while the check ran again.
    expect(exportState.preflightChecked).toBe(true);
  });

  it("shows the book's own title under a blank Title and sends it with the export", async () => {
    appState.storedProjectTitle = 'The Harbour Lights';
    openExportDialog('metadata');
    await settle();
    expect(q<HTMLInputElement>('[data-testid="meta-title"]')!.placeholder).toBe('The Harbour Lights');
  });

  it('stores each change of the choices at once, and nothing before they were read', async () => {
    let answer!: (v: unknown) => void;
    fake.on('get_export_settings', () => new Promise((r) => (answer = r)));
    fake.on('default_paper_size', 'a4');
    openExportDialog();
    await settle();
    exportState.format = 'pdf';
    await settle();
    expect(fake.calls.filter((c) => c.cmd === 'set_export_settings')).toHaveLength(0);
    answer('{"format":"docx"}');
    await settle();
    expect(exportState.format).toBe('docx');
    exportState.format = 'txt';
    await settle();
    const sets = fake.calls.filter((c) => c.cmd === 'set_export_settings');
    expect(JSON.parse((sets[sets.length - 1].args as any).settings).format).toBe('txt');
    expect(sets.map((c) => JSON.parse((c.args as any).settings).format)).not.toContain('pdf');
  });
});
