// The last save of each form on the ways out of a book (the window's close
// flow, closing the book, opening another): what was typed a moment before
// goes out, with no earlier step having asked the form for it first.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, flushCodexSave, flushFormSaves, registerCodexFlush, resetAppState } from '../../src/lib/stores/app.svelte';
import EventEditor from '../../src/lib/views/timeline/EventEditor.svelte';
import CommentComposer from '../../src/lib/views/comments/CommentComposer.svelte';
import CommentsTab from '../../src/lib/views/inspector/CommentsTab.svelte';
import SettingsDialog from '../../src/lib/settings/SettingsDialog.svelte';
import { resetSettings } from '../../src/lib/stores/settings.svelte';
import { openCodexEntryNow, resetCodexView, saveNow, setName } from '../../src/lib/views/codex/store.svelte';
import { FakeTransport } from './fake-transport';

let fake: FakeTransport;
let target: HTMLElement;
let shown: Record<string, any> | null = null;

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await vi.advanceTimersByTimeAsync(0);
    flushSync();
  }
}

/** Types `text` into the field as the page's input events bring it. */
function type(field: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  for (const ch of text) {
    field.value += ch;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
}

beforeEach(() => {
  vi.useFakeTimers();
  resetClientState();
  resetAppState();
  resetCodexView();
  resetSettings();
  fake = new FakeTransport('main', { update_timeline_event: null, update_codex_entry: null });
  setTransport(fake);
  target = document.createElement('div');
  document.body.appendChild(target);
});

afterEach(() => {
  if (shown) unmount(shown);
  shown = null;
  registerCodexFlush(null);
  target.remove();
  setTransport(null);
  vi.useRealTimers();
});

describe('the last save of each form', () => {
  it('the timeline event: the title typed goes out', async () => {
    appState.selectedTimelineEvent = {
      id: 'ev1',
      title: 'Storm',
      description: '',
      story_date_label: '',
      story_sort_key: 3,
      end_sort_key: null,
      plotline_id: null,
      document_id: null,
      linked_entry_ids: '[]'
    } as any;
    shown = mount(EventEditor, { target, props: {} });
    await settle();
    type(target.querySelector<HTMLInputElement>('[data-testid="tee-title"]')!, ' (wet)');
    await flushFormSaves();
    expect(fake.argsOf('update_timeline_event').map((a: any) => a.title)).toEqual(['Storm (wet)']);
  });

  it('a comment being written: the text typed goes out', async () => {
    const saved: string[] = [];
    shown = mount(CommentComposer, { target, props: { isInline: true, onSave: (t: string) => void saved.push(t), onCancel: () => {} } });
    await settle();
    type(target.querySelector('textarea')!, 'Check the tide tables');
    await flushFormSaves();
    expect(saved).toEqual(['Check the tide tables']);
  });

  it("a comment edited in the inspector's Comments tab: the words typed go out", async () => {
    fake.on('get_document_comments', [{ id: 'c1', document_id: 'a', anchor_id: 'global', content: 'Check the tide' }]);
    shown = mount(CommentsTab, { target, props: { docId: 'a' } });
    await settle();
    [...target.querySelectorAll('button')].find((b) => b.textContent === 'Edit')!.click();
    await settle();
    // The field's editor, as the keys typed into it reach it.
    const field = target.querySelector('.edit .ProseMirror') as HTMLElement & { editor: { commands: any; state: any } };
    field.editor.commands.insertContentAt(field.editor.state.doc.content.size - 1, ' tables');
    await flushFormSaves();
    expect(fake.argsOf('update_comment').map((a: any) => a.content)).toEqual(['Check the tide tables']);
  });

  it('the settings: a backup number typed and not yet left goes out', async () => {
    fake.on('get_global_config', { backup_max_count: 20, backup_word_threshold: 500 }).on('update_global_config', null);
    shown = mount(SettingsDialog, { target, props: { initialTab: 'backup', onclose: () => {} } });
    await settle();
    const keep = target.querySelector<HTMLInputElement>('[data-testid="backup-keep"]')!;
    keep.value = '';
    type(keep, '50');
    await flushFormSaves();
    expect(fake.argsOf('update_global_config').map((a: any) => a.newConfig.backup_max_count)).toEqual([50]);
  });

  it("a codex entry's page: the name typed goes out", async () => {
    appState.codexEntries = [{ id: 'e1', name: 'Mira', entry_type: 'character', aliases: '[]', fields: '{}' }];
    await openCodexEntryNow('e1');
    registerCodexFlush(saveNow);
    setName('Mira Voss');
    await flushCodexSave();
    expect(fake.argsOf('update_codex_entry').map((a: any) => a.name)).toEqual(['Mira Voss']);
  });
});
