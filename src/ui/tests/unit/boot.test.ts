import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, resetClientState } from '../../src/lib/client/api';
import { CLOSE_REQUESTED_EVENT, setTransport } from '../../src/lib/client/transport';
import {
  bootState,
  bootWindow,
  contextMenuAllowed,
  mainWindowCloseFlow,
  onboardingShouldOpen,
  resetBootState,
  SHOW_DELAY_MS
} from '../../src/lib/boot/boot.svelte';
import { appState, findDoc, loadProject, openDocument, openNotice, resetAppState, updateDocContent } from '../../src/lib/stores/app.svelte';
import { isUnsaved, refusal, type LeaveChoice } from '../../src/lib/stores/refusal.svelte';
import { resetMenubarState } from '../../src/lib/workspace/menu.svelte';
import { registerPendingSave, resetWorkspaceHooks, setWorkspaceHooks } from '../../src/lib/stores/hooks';
import { resetSettings, settings } from '../../src/lib/stores/settings.svelte';
import { deferred, FakeTransport, settle } from './fake-transport';

let fake: FakeTransport;

function backend(label = 'main'): FakeTransport {
  return new FakeTransport(label, {
    get_global_config: { theme: 'midnight', setup_done: true },
    get_pending_file_to_open: null,
    get_current_file: '/books/Novel.parvel',
    get_all_documents: () => [{ id: 'a', name: 'Alpha', doc_type: 'scene', content: 'old' }],
    get_system_folder_ids: { draftId: 'draft', notesId: 'n', researchId: 'r', trashId: 't' },
    update_document_content: { words: 1, chars: 3, wordsDelta: 0, charsDelta: 0, today: 'd', todayActivity: { words: 0, pasted_words: 0 }, draftWords: 1, draftChars: 3 }
  });
}

beforeEach(() => {
  resetClientState();
  resetAppState();
  resetWorkspaceHooks();
  resetSettings();
  resetBootState();
  fake = backend();
  setTransport(fake);
});

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

describe('boot', () => {
  it('loads the settings, shows the window, then asks for the pending file', async () => {
    const stops = await bootWindow({ reload: () => {} });
    expect(fake.commands()).toEqual(['get_global_config', 'show_main_window', 'get_pending_file_to_open']);
    expect(bootState.settingsLoaded && bootState.startDecided && bootState.splashFading).toBe(true);
    expect(document.documentElement.getAttribute('data-theme')).toBe('midnight');
    expect(document.documentElement.style.colorScheme).toBe('dark');
    expect(fake.listening('backup-status')).toBe(1);
    expect(fake.listening(CLOSE_REQUESTED_EVENT)).toBe(1);
    stops.forEach((stop) => stop());
  });

  it('sends the subscriptions together and shows the window only once they have answered', async () => {
    const answered = deferred();
    const asked: string[] = [];
    const listen = fake.listen.bind(fake);
    fake.listen = (event, handler) => {
      asked.push(event);
      return answered.promise.then(() => listen(event, handler));
    };
    const boot = bootWindow();
    await settle();
    expect(asked).toEqual(['open-parvel-file', 'backup-status', 'backup-error', CLOSE_REQUESTED_EVENT]);
    await new Promise((r) => setTimeout(r, SHOW_DELAY_MS + 30));
    expect(fake.commands()).toEqual(['get_global_config']);
    answered.resolve(null);
    const stops = await boot;
    expect(fake.commands()).toEqual(['get_global_config', 'show_main_window', 'get_pending_file_to_open']);
    expect(stops).toHaveLength(4);
    stops.forEach((stop) => stop());
    expect(fake.listening('backup-status') + fake.listening(CLOSE_REQUESTED_EVENT)).toBe(0);
  });

  it.each([
    ['open-parvel-file', 'Failed to set up file listener:'],
    ['backup-error', 'Failed to set up backup listeners:'],
    [CLOSE_REQUESTED_EVENT, 'Failed to set up close-backup handler:']
  ])('a refused subscription to "%s" is logged as "%s" and the start goes on', async (refused, text) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const listen = fake.listen.bind(fake);
    fake.listen = (event, handler) => (event === refused ? Promise.reject('refused') : listen(event, handler));
    const stops = await bootWindow();
    expect(errors.mock.calls).toEqual([[text, 'refused']]);
    expect(stops).toHaveLength(3);
    expect(fake.commands()).toEqual(['get_global_config', 'show_main_window', 'get_pending_file_to_open']);
    for (const event of ['open-parvel-file', 'backup-status', 'backup-error', CLOSE_REQUESTED_EVENT])
      expect([event, fake.listening(event)]).toEqual([event, event === refused ? 0 : 1]);
  });

  it('starts with "ink-quill" when the settings name an unknown theme, and with the defaults when they fail', async () => {
    fake.on('get_global_config', { theme: 'neon', setup_done: false });
    await bootWindow();
    expect(settings.theme).toBe('ink-quill');
    expect(onboardingShouldOpen()).toBe(true);

    resetSettings();
    resetBootState();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fake.fail('get_global_config', 'unreadable');
    await bootWindow();
    expect(settings.theme).toBe('ink-quill');
    expect(settings.setup_done).toBe(true);
    expect(onboardingShouldOpen()).toBe(false);
  });

  it('a pop-out window registers no close flow and does not bring the main window forward', async () => {
    fake = backend('popout-42');
    setTransport(fake);
    await bootWindow();
    expect(fake.listening(CLOSE_REQUESTED_EVENT)).toBe(0);
    expect(fake.commands()).not.toContain('show_main_window');
  });

  it('opens the project handed over at start, without loading it twice', async () => {
    // The start opened the book, and the page's own mount loaded it.
    await loadProject();
    fake.calls = [];
    fake.on('get_pending_file_to_open', '/books/Novel.parvel').on('open_project', { status: 'ok', dbPath: '/books/Novel.parvel' });
    await bootWindow();
    expect(fake.argsOf('open_project')).toEqual([{ path: '/books/Novel.parvel' }]);
    expect(fake.commands()).not.toContain('get_all_documents');
  });

  it('shows a book from elsewhere named at start, read into a new file the page has not loaded, with its notice', async () => {
    const copy = '/books/Novel (Parvel).parvel';
    const notice = 'This book was made by another program; Parvel read it into a new file.';
    fake
      .on('get_pending_file_to_open', '/books/Novel.parvel')
      .on('get_current_file', copy)
      .on('open_project', { status: 'ok', dbPath: copy, draftId: 'draft', notice });
    expect(appState.projectOpen).toBe(false);
    await bootWindow();
    await settle(30);
    expect({ open: appState.projectOpen, path: appState.projectPath, notice: openNotice.text }).toEqual({ open: true, path: copy, notice });
    expect(appState.documents.map((d) => d.name)).toEqual(['Alpha']);
  });

  it('follows the backup events', async () => {
    await bootWindow();
    fake.deliver('backup-status', 'started');
    expect(appState.backingUp).toBe(true);
    fake.deliver('backup-status', 'errored');
    expect(appState.backingUp).toBe(false);
    fake.deliver('backup-error', 'no space left');
    expect(appState.toast?.message).toBe('Backup failed: no space left');
  });

  it('reloads the page after opening a file sent by another start', async () => {
    const reload = vi.fn();
    fake.on('open_project', { status: 'ok', dbPath: '/b/Other.parvel' });
    await bootWindow({ reload });
    fake.deliver('open-parvel-file', '/b/Other.parvel');
    await settle();
    expect(fake.argsOf('open_project')).toEqual([{ path: '/b/Other.parvel' }]);
    expect(reload).toHaveBeenCalledTimes(1);
  });
});

describe('main window close flow', () => {
  beforeEach(async () => {
    await loadProject();
    appState.panes[0].activeDocId = 'a';
    fake.calls = [];
  });

  it('sends an edit still waiting for its autosave before the backup and before the window goes', async () => {
    // an editor with an autosave delay still running
    let pending: string | null = 'new text';
    registerPendingSave(async () => {
      if (pending === null) return;
      const text = pending;
      pending = null;
      updateDocContent('a', text);
      await api.updateDocumentContent('a', text);
    });
    const held = deferred();
    fake.on('update_document_content', () => held.promise.then(() => ({ words: 2, chars: 8 })));

    await bootWindow();
    fake.calls = [];
    fake.deliver(CLOSE_REQUESTED_EVENT);
    await settle();
    // the backup waits until the save has answered
    expect(fake.commands()).not.toContain('backup_project_now');
    held.resolve(null);
    await settle(30);

    const cmds = fake.commands();
    const saves = fake.argsOf('update_document_content').map((a) => a!.content);
    expect(saves[0]).toBe('new text');
    expect(cmds.indexOf('update_document_content')).toBeLessThan(cmds.indexOf('backup_project_now'));
    expect(cmds.slice(-3)).toEqual(['backup_project_now', 'mark_project_closed_cleanly', 'plugin:window|destroy']);
    expect(fake.argsOf('plugin:window|destroy')).toEqual([{ label: 'main' }]);
    expect(fake.argsOf('set_last_open_doc_id')).toEqual([{ docId: 'a' }]);
  });

  it('runs the close flow once when the close is requested twice', async () => {
    await bootWindow();
    fake.calls = [];
    fake.deliver(CLOSE_REQUESTED_EVENT);
    fake.deliver(CLOSE_REQUESTED_EVENT);
    await settle(30);
    expect(fake.argsOf('backup_project_now')).toHaveLength(1);
    expect(fake.argsOf('plugin:window|destroy')).toHaveLength(1);
  });

  it('does nothing without an open project', async () => {
    await settle(30);
    fake.calls = [];
    resetAppState();
    await mainWindowCloseFlow();
    expect(fake.calls).toEqual([]);
  });

  it('marks the project closed cleanly after a failed backup and after failed steps', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.fail('backup_project_now', 'disk full').fail('update_document_content', 'locked');
    setWorkspaceHooks({
      flushAllWritingSessions: () => Promise.reject('burst failed')
    });
    // A change typed and not yet sent, as an editor's autosave holds it.
    updateDocContent('a', 'typed');
    const unregister = registerPendingSave(() => api.updateDocumentContent('a', 'typed'));
    const closing = mainWindowCloseFlow();
    // The refused save asks first; closing without it goes on to the end.
    while (!refusal.asking) await settle();
    refusal.asking.answer('discard');
    expect(await closing).toBe(true);
    expect(fake.commands()).toContain('mark_project_closed_cleanly');
    unregister();
  });

  it('goes on to the backup when a pending save never answers', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('update_document_content', () => new Promise(() => {}));
    await mainWindowCloseFlow(1000, 20);
    expect(fake.commands()).toContain('backup_project_now');
    expect(fake.commands()).toContain('mark_project_closed_cleanly');
  });

  it('closes without marking when the backup takes longer than the limit', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    fake.on('backup_project_now', () => new Promise(() => {}));
    await mainWindowCloseFlow(20);
    expect(fake.commands()).toContain('backup_project_now');
    expect(fake.commands()).not.toContain('mark_project_closed_cleanly');
  });
});

describe('a save the book refuses', () => {
  const CHANGED =
    "Another program changed this book's file while it was open here, so Parvel did not save into it: nothing of this save was written, and what the other program wrote is kept.";

  beforeEach(async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('get_all_documents', () => [
      { id: 'a', name: 'Alpha', doc_type: 'scene', content: 'old' },
      { id: 'b', name: 'Beta', doc_type: 'scene', content: 'other' }
    ]);
    fake.on('get_document_content', (args: any) => (args.id === 'a' ? 'old' : 'other'));
    fake.fail('update_document_content', CHANGED);
    await loadProject();
    appState.panes[0].activeDocId = 'a';
    updateDocContent('a', 'typed since');
    await api.updateDocumentContent('a', 'typed since').catch(() => {});
    fake.calls = [];
  });

  it('keeps the text in the store across a switch away and back, and says so in a lasting bar', async () => {
    expect(refusal.kind).toBe('changed');
    expect(isUnsaved('a')).toBe(true);
    await openDocument(findDoc('b')!);
    await openDocument(findDoc('a')!);
    expect(findDoc('a')!.content).toBe('typed since');
    expect(fake.argsOf('get_document_content')).not.toContainEqual({ id: 'a' });
    expect(refusal.message).toBe(CHANGED);
    expect(appState.toast).toBe(null);
  });

  it.each<[LeaveChoice, boolean]>([
    ['cancel', false],
    ['copy', false],
    ['discard', true]
  ])('asks before the window closes; %s closes it: %s', async (choice, closes) => {
    resetMenubarState();
    await bootWindow();
    fake.calls = [];
    fake.deliver(CLOSE_REQUESTED_EVENT);
    while (!refusal.asking) await settle();
    expect(refusal.asking.when).toBe('close');
    refusal.asking.answer(choice);
    await settle(30);
    expect(fake.argsOf('plugin:window|destroy')).toHaveLength(closes ? 1 : 0);
    expect(fake.commands().includes('backup_project_now')).toBe(closes);
    expect(findDoc('a')!.content).toBe('typed since');
    if (!closes) {
      // A later close asks again.
      fake.deliver(CLOSE_REQUESTED_EVENT);
      while (!refusal.asking) await settle();
      refusal.asking.answer('cancel');
    }
  });

  it('a copy of the book takes the refused texts with it', async () => {
    fake.on('save_project_as', { projectFolder: '/books/Copy', dbPath: '/books/Copy/Copy.parvel' });
    fake.on('open_project', { status: 'ok', dbPath: '/books/Copy/Copy.parvel' });
    const { saveBookAs } = await import('../../src/lib/stores/app.svelte');
    await saveBookAs('Copy', '/books');
    expect(fake.argsOf('save_project_as')).toEqual([
      { name: 'Copy', parentDir: '/books', kept: [{ id: 'a', content: 'typed since' }], held: null }
    ]);
    // The copy opened in its place, with no question: the text is in it.
    expect(fake.argsOf('open_project')).toEqual([{ path: '/books/Copy/Copy.parvel' }]);
    expect(refusal.asking).toBe(null);
  });
});

describe('document handlers', () => {
  it('allows the context menu only in text fields and the editor', () => {
    document.body.innerHTML =
      '<div id="plain"></div><textarea id="t"></textarea><div class="manuscript-editor"><p id="p">x</p></div>';
    expect(contextMenuAllowed(document.getElementById('plain'))).toBe(false);
    expect(contextMenuAllowed(document.getElementById('t'))).toBe(true);
    expect(contextMenuAllowed(document.getElementById('p'))).toBe(true);
  });
});

describe('panels of a book that loads under a full view', () => {
  it.each([
    ['stats', { binder: false, inspector: false }],
    ['outliner', { binder: true, inspector: false }],
    ['editor', { binder: true, inspector: true }]
  ] as const)('keeps %s’s hiding while shown, and shows both panels once it is left', async (view, shown) => {
    const labels = deferred();
    fake.on('get_labels', () => labels.promise.then(() => []));
    appState.showBinder = false;
    appState.showInspector = false;
    const loading = loadProject();
    await settle();
    // The writer opens the view while the book still loads.
    const { enterStatsAutoHide, enterOutlinerAutoHide, exitStatsAutoHide, exitOutlinerAutoHide } = await import('../../src/lib/stores/app.svelte');
    appState.activeViewMode = view;
    if (view === 'stats') enterStatsAutoHide();
    if (view === 'outliner') enterOutlinerAutoHide();
    labels.resolve(undefined);
    await loading;
    expect({ binder: appState.showBinder, inspector: appState.showInspector }).toEqual(shown);
    if (view === 'stats') exitStatsAutoHide();
    if (view === 'outliner') exitOutlinerAutoHide();
    expect({ binder: appState.showBinder, inspector: appState.showInspector }).toEqual({ binder: true, inspector: true });
  });
});
