import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, resetAppState } from '../../src/lib/stores/app.svelte';
import { resetWorkspaceHooks } from '../../src/lib/stores/hooks';
import { installPopoutHooks, resetPopoutSync, startPopoutListeners } from '../../src/lib/stores/popoutSync';
import { resetSettings } from '../../src/lib/stores/settings.svelte';
import ProjectSearch from '../../src/lib/views/ProjectSearch.svelte';
import { FakeTransport } from './fake-transport';

vi.setConfig({ testTimeout: 20000 });

const json = (text: string) => JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text }] }] });
const answer = { words: 1, chars: 1, wordsDelta: 0, charsDelta: 0, today: '2026-12-17', todayActivity: { words: 0, pasted_words: 0 }, draftWords: 1, draftChars: 1 };

let fake: FakeTransport;
let instance: Record<string, any> | null = null;
const order: string[] = [];

beforeEach(() => {
  resetClientState();
  resetAppState();
  resetWorkspaceHooks();
  resetSettings();
  resetPopoutSync();
  order.length = 0;
  fake = new FakeTransport('main', {
    update_document_content: (args: any) => {
      order.push(`save ${args.content}`);
      return answer;
    }
  });
  const emit = fake.emit.bind(fake);
  fake.emit = async (event, payload) => {
    await emit(event, payload);
    order.push(`emit ${event}${event.startsWith('provide-doc-') ? ' ' + (payload as any).content : ''}`);
    // The pop-out sends its last keystroke before it answers the collection.
    if (event === 'sync-popout-content') {
      fake.deliver('popout-update', { docId: 'p', content: json('the cat sat down'), pastedWords: 0 });
      fake.deliver('popout-content-synced', { docId: 'p' });
    }
  };
  setTransport(fake);
  installPopoutHooks();
  startPopoutListeners();
  appState.projectOpen = true;
  appState.draftId = 'draft';
  appState.documents = [
    { id: 'draft', name: 'Draft', doc_type: 'system_folder', parent_id: null, content: '' },
    { id: 'p', name: 'Popped', doc_type: 'chapter', parent_id: 'draft', content: json('the cat sat') }
  ];
  appState.poppedOutDocIds.add('p');
});

afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
  setTransport(null);
});

function input(el: HTMLInputElement, value: string) {
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

describe('the project search panel', () => {
  it('collects a pop-out\'s unsent text before replacing in it, then sends it the rewritten text', async () => {
    const target = document.createElement('div');
    document.body.appendChild(target);
    instance = mount(ProjectSearch, { target });
    flushSync();
    input(target.querySelector('[data-testid="search-input"]')!, 'cat');
    await vi.waitFor(() => expect(target.querySelectorAll('[data-testid="search-hit"]').length).toBe(1), { timeout: 2000 });
    (target.querySelector('[data-testid="search-next"]') as HTMLButtonElement).click();
    await vi.waitFor(() => expect(fake.emitted.map((e) => e.event)).toContain('popout-search-navigate'));
    expect(fake.emitted.find((e) => e.event === 'popout-search-navigate')!.payload).toEqual({
      docId: 'p',
      term: 'cat',
      matchIndex: 0,
      matchCase: false,
      wholeWord: false,
      focus: false
    });
    (target.querySelector('[data-testid="search-toggle-replace"]') as HTMLButtonElement).click();
    flushSync();
    input(target.querySelector('[data-testid="search-replace-input"]')!, 'dog');
    order.length = 0;
    (target.querySelector('[data-testid="search-replace-one"]') as HTMLButtonElement).click();
    await vi.waitFor(() => expect(order.some((o) => o.startsWith('emit provide-doc-p'))).toBe(true));
    expect(order.filter((o) => o !== 'emit document-counted').slice(0, 4)).toEqual([
      'emit sync-popout-content',
      `save ${json('the cat sat down')}`,
      `save ${json('the dog sat down')}`,
      `emit provide-doc-p ${json('the dog sat down')}`
    ]);
  });
});
