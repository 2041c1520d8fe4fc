import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { setTransport } from '../../src/lib/client/transport';
import { appState, newPane, patchDoc, resetAppState } from '../../src/lib/stores/app.svelte';
import { defaultStyleConfig, styleState } from '../../src/lib/stores/style.svelte';
import PagePreview from '../../src/lib/views/preview/PagePreview.svelte';
import { FakeTransport } from './fake-transport';

const svg = (n: number) => `<svg xmlns="http://www.w3.org/2000/svg" width="432pt" height="691.2pt" viewBox="0 0 432 691"><text>${n}</text></svg>`;

let fake: FakeTransport;
let instance: Record<string, any> | null = null;
let label = '';
let pagesPerRender = 9;
let blobTexts: string[] = [];

function start(device = 'print'): void {
  const target = document.createElement('div');
  document.body.appendChild(target);
  instance = mount(PagePreview, { target, props: { liveSync: true, selectedDevice: device, onPageLabelChange: (l: string) => (label = l) } });
  flushSync();
}

const svgCalls = () => fake.calls.filter((c) => c.cmd === 'preview_section_svg').length;

async function advance(ms: number): Promise<void> {
  await vi.advanceTimersByTimeAsync(ms);
  flushSync();
}

beforeEach(() => {
  vi.useFakeTimers();
  resetAppState();
  (globalThis as any).ResizeObserver ??= class {
    observe() {}
    disconnect() {}
  };
  blobTexts = [];
  vi.stubGlobal(
    'Blob',
    class {
      constructor(parts: string[]) {
        blobTexts.push(parts.join(''));
      }
    }
  );
  URL.createObjectURL = vi.fn(() => `blob:page-${blobTexts.length}`);
  URL.revokeObjectURL = vi.fn();
  fake = new FakeTransport();
  fake.on('preview_section_svg', () => Array.from({ length: pagesPerRender }, (_, i) => svg(i)));
  setTransport(fake);
  pagesPerRender = 9;
  appState.documents = [
    { id: 'draft', name: 'Draft', doc_type: 'folder' },
    { id: 'notes', name: 'Notes', doc_type: 'folder' },
    { id: 'ch', parent_id: 'draft', name: 'Chapter', doc_type: 'chapter', content: '{"type":"doc"}' },
    { id: 'idea', parent_id: 'notes', name: 'Idea', doc_type: 'text', content: '' }
  ];
  appState.draftId = 'draft';
  appState.notesId = 'notes';
  appState.panes = [newPane('ch')];
  styleState.config = defaultStyleConfig();
  styleState.config.print_specs.page_size = 'us5x8';
  styleState.loaded = true;
});

afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
  setTransport(null);
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('page preview', () => {
  it('shows a Notes document only as the Draft-only message', async () => {
    appState.panes = [newPane('idea')];
    start();
    await advance(2500);
    expect(document.querySelector('[data-testid="preview-message"]')?.textContent).toContain('Preview is only available for Draft documents.');
    expect(document.querySelector('[data-testid="preview-page"]')).toBeNull();
    expect(svgCalls()).toBe(0);
  });

  it('renders the first document after 2 s, at the trim size, with the page label', async () => {
    start();
    expect(label).toBe('···');
    await advance(1900);
    expect(svgCalls()).toBe(0);
    await advance(200);
    expect(svgCalls()).toBe(1);
    const page = document.querySelector<HTMLImageElement>('[data-testid="preview-page"]')!;
    expect([page.getAttribute('width'), page.getAttribute('height')]).toEqual(['576', '922']);
    expect(label).toBe('1 / 9');
    // the page sent to the picture has the content size, whatever unit the answer used
    expect(blobTexts[0]).toMatch(/^<svg[^>]*width="576" height="922"/);
  });

  it.each([
    ['typing', 1500, (n: number) => patchDoc(appState.documents[2].id, { content: `{"type":"doc","n":${n}}` })],
    ['a style change', 800, (n: number) => (styleState.config.body_size_pt = 12 + n)],
    ['a new name', 800, (n: number) => patchDoc(appState.documents[2].id, { name: `Renamed ${n}` })],
    ['the nesting switch', 800, (n: number) => (appState.previewNested = n === 1)]
  ])('re-renders after %s once %i ms pass without another', async (_name, delay, change) => {
    start();
    await advance(2100);
    expect(svgCalls()).toBe(1);
    change(1);
    flushSync();
    await advance(delay - 100);
    change(2); // a second change starts the wait again
    flushSync();
    await advance(delay - 100);
    expect(svgCalls()).toBe(1);
    expect(label).toBe('···');
    await advance(150);
    expect(svgCalls()).toBe(2);
  });

  it('keeps the reader on the same relative page when the chapter re-renders', async () => {
    start();
    await advance(2100);
    const next = document.querySelector<HTMLButtonElement>('[data-testid="preview-next"]')!;
    for (let i = 0; i < 4; i++) next.click();
    flushSync();
    expect(label).toBe('5 / 9');
    patchDoc(appState.documents[2].id, { content: '{"type":"doc","content":[{"type":"paragraph"}]}' });
    flushSync();
    await advance(1600);
    expect(label).toBe('5 / 9');
    pagesPerRender = 17;
    styleState.config.body_size_pt = 14;
    flushSync();
    await advance(900);
    expect(label).toBe('9 / 17');
  });

  it('drops an answer that a newer render overtook', async () => {
    let release!: (v: string[]) => void;
    fake.on('preview_section_svg', () => new Promise<string[]>((r) => (release = r)));
    start();
    await advance(2100);
    const slow = release;
    fake.on('preview_section_svg', () => [svg(0), svg(1)]);
    styleState.config.body_size_pt = 13;
    flushSync();
    await advance(900);
    expect(label).toBe('1 / 2');
    slow([svg(0), svg(1), svg(2)]);
    await advance(10);
    expect(label).toBe('1 / 2');
  });
});
