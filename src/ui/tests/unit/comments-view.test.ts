// The All Comments view on a stand-in backend: loading, the failure with
// its retry, the groups and cards, searching, and the empty texts.

import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { setTransport } from '../../src/lib/client/transport';
import { appState } from '../../src/lib/stores/app.svelte';
import CommentsView from '../../src/lib/views/comments/CommentsView.svelte';
import { FakeTransport } from './fake-transport';

// jsdom measures nothing; the header stays at its widest level.
(globalThis as any).ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};

let instance: Record<string, any> | null = null;
let target: HTMLElement;
let fake: FakeTransport;

const comment = (id: string, doc: string, content: string, extra = {}) => ({
  id,
  document_id: doc,
  anchor_id: 'global',
  content,
  author: '',
  created_at: '2026-03-04 10:00:00',
  is_resolved: false,
  ...extra
});

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }
}

function show(): void {
  target = document.createElement('div');
  document.body.appendChild(target);
  instance = mount(CommentsView, { target, props: {} });
  flushSync();
}

const text = (sel: string) => [...target.querySelectorAll(sel)].map((e) => e.textContent!.trim());

beforeEach(() => {
  fake = new FakeTransport('main');
  setTransport(fake);
  appState.documents = [
    { id: 'd1', name: 'Harbour Scene', doc_type: 'chapter' },
    { id: 'd2', name: 'Chapter Two', doc_type: 'chapter' }
  ];
});

afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
  setTransport(null);
});

describe('All Comments', () => {
  it('groups two comments of one document into one group of two cards, and search keeps a document by its name', async () => {
    fake.on('get_all_comments', [
      comment('1', 'd1', 'Tighten'),
      comment('2', 'd2', 'Date?'),
      comment('3', 'd1', 'Lovely', { is_resolved: true, author: 'Ed' })
    ]);
    show();
    expect(target.textContent).toContain('Loading…');
    await settle();
    expect(text('[data-testid="comments-count"]')).toEqual(['3']);
    const groups = target.querySelectorAll('[data-testid="comment-group"]');
    expect(groups).toHaveLength(2);
    expect(groups[0].querySelectorAll('[data-testid="comment-card"]')).toHaveLength(2);
    expect(groups[0].querySelector('.card.resolved')!.textContent).toContain('Resolved');
    expect(groups[0].querySelector('.card.resolved')!.textContent).toContain('Ed');

    const search = target.querySelector('input[type="search"]') as HTMLInputElement;
    search.value = 'harb';
    search.dispatchEvent(new Event('input'));
    flushSync();
    expect(target.querySelectorAll('[data-testid="comment-card"]')).toHaveLength(2);
    search.value = 'nothing like it';
    search.dispatchEvent(new Event('input'));
    flushSync();
    expect(target.textContent).toContain('No comments match "nothing like it".');
  });

  it('shows a failure with a retry, and the empty texts', async () => {
    fake.fail('get_all_comments', 'database is locked');
    show();
    await settle();
    expect(target.textContent).toContain('Failed to load comments.');
    expect(text('code')).toEqual(['database is locked']);
    fake.on('get_all_comments', []);
    (target.querySelector('.failed button') as HTMLButtonElement).click();
    await settle();
    expect(target.textContent).toContain('No comments yet.');
    expect(target.textContent).toContain('Select text in the editor and add a comment via the inspector.');
  });

  it('reloads quietly when a comment is added', async () => {
    fake.on('get_all_comments', []);
    show();
    await settle();
    fake.on('get_all_comments', [comment('9', 'gone', 'New')]);
    document.dispatchEvent(new CustomEvent('se:comments-updated', { detail: { docId: 'gone' } }));
    await settle();
    expect(text('.group-head .name')).toEqual(['Unknown document']);
  });
});
