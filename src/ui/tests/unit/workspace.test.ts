import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import {
  addSplit,
  appState,
  cancelWalRecovery,
  closeProject,
  completeWalRecovery,
  createProjectSafely,
  createProjectFromManuscriptSafely,
  currentProjectGeneration,
  getProjectDisplayTitle,
  IMPORT_INTO_NEW_FAILED,
  installSaveListener,
  loadProject,
  newPane,
  openDocument,
  openProjectDialogSafely,
  closeOpenNotice,
  openNotice,
  reopenOpenNotice,
  openProjectSafely,
  refreshProjectStats,
  restoreLastOpenDoc,
  bumpProjectGeneration,
  removePane,
  resetAppState,
  showToast,
  toastDuration,
  walRecoveryState
} from '../../src/lib/stores/app.svelte';
import { resetWorkspaceHooks } from '../../src/lib/stores/hooks';
import { installGoalHooks, resetGoalMemory } from '../../src/lib/stores/goals';
import { currentBackground, resetSettings, settings } from '../../src/lib/stores/settings.svelte';
import { deferred, FakeTransport, settle } from './fake-transport';

let fake: FakeTransport;

const DOCS = [
  { id: 'a', name: 'Alpha', doc_type: 'scene', content: 'A' },
  { id: 'b', name: 'Beta', doc_type: 'scene', content: 'B' }
];

function projectBackend(path = '/books/Novel.parvel'): FakeTransport {
  return new FakeTransport('main', {
    get_current_file: path,
    get_images_dir_path: '/books/.parvel-assets/images',
    get_all_documents: () => DOCS.map((d) => ({ ...d })),
    get_system_folder_ids: { draftId: 'draft', notesId: 'notes', researchId: 'res', trashId: 'trash' },
    get_codex_type_options: [{ id: 'o1', category: 'character_role', name: 'Hero' }],
    get_document_custom_field_values: [{ document_id: 'a', field_def_id: 'f', value: 'v' }],
    get_project_title: null,
    get_project_mode: 'fiction',
    get_goal_settings: ['words', 100, 30, 700, 210, 'daily'],
    get_manuscript_target_settings: [0, null, ''],
    get_document_word_counts: {},
    get_project_activity: {},
    get_count_pasted_toward_goals: true,
    get_count_footnotes: true,
    get_manuscript_target_celebrated: false,
    get_project_stats: { words: 10, chars: 50 },
    update_document_content: (args: any) => ({
      words: 3,
      chars: 12,
      wordsDelta: 1,
      charsDelta: 4,
      today: '2026-12-16',
      todayActivity: { words: 250, pasted_words: 0 },
      draftWords: 11,
      draftChars: 54,
      echo: args
    })
  });
}

beforeEach(() => {
  vi.useRealTimers();
  resetClientState();
  resetAppState();
  resetWorkspaceHooks();
  resetSettings();
  fake = projectBackend();
  setTransport(fake);
});

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

describe('loadProject', () => {
  it('reads the open project into the store', async () => {
    const opened = vi.fn();
    window.addEventListener('parvel:workspace-opened', opened);
    await loadProject();
    window.removeEventListener('parvel:workspace-opened', opened);

    expect(appState.projectOpen).toBe(true);
    expect(appState.documents.map((d) => d.id)).toEqual(['a', 'b']);
    expect(appState.draftId).toBe('draft');
    expect(appState.trashId).toBe('trash');
    expect(appState.codexTypeOptions).toEqual({
      character_role: [{ id: 'o1', category: 'character_role', name: 'Hero' }],
      location_type: [],
      item_type: []
    });
    expect(appState.customFieldValues).toEqual({ 'a:f': 'v' });
    expect(appState.goalMode).toBe('words');
    expect(appState.manuscriptWritingDays).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(appState.showBinder && appState.showInspector).toBe(true);
    expect(opened).toHaveBeenCalledTimes(1);
    expect(getProjectDisplayTitle()).toBe('Novel');
    // the scope is widened before anything of the project is read
    const cmds = fake.commands();
    expect(cmds.indexOf('allow_project_scope')).toBeLessThan(cmds.indexOf('get_all_documents'));
    // the path is remembered in the settings
    expect(settings.last_project_path).toBe('/books/Novel.parvel');
    await settle(20);
    expect(fake.argsOf('update_global_config')).toHaveLength(1);
  });

  it('copies the global background picture into a project that has none', async () => {
    settings.bg_image_path = '/pics/sky.jpg';
    fake.on('get_project_bg_image', null).on('set_project_bg_image', 'x1.sky.jpg');
    await loadProject();
    expect(fake.argsOf('set_project_bg_image')).toEqual([{ sourcePath: '/pics/sky.jpg' }]);
    expect(appState.projectBgImage).toBe('x1.sky.jpg');
    expect(currentBackground()).toBe(
      `asset://localhost/${encodeURIComponent('/books/.parvel-assets/images/x1.sky.jpg')}`
    );
  });

  it('with no project open leaves the start screen state', async () => {
    fake.on('get_current_file', null);
    await loadProject();
    expect(appState.projectOpen).toBe(false);
    expect(fake.commands()).toEqual(['get_current_file']);
  });

  it('shows the tree as soon as the documents and system folders answer', async () => {
    const labels = deferred();
    fake.on('get_labels', () => labels.promise);
    const loading = loadProject();
    await settle(20);
    expect(appState.documents.map((d) => d.id)).toEqual(['a', 'b']);
    expect(appState.draftId).toBe('draft');
    expect(appState.showBinder).toBe(true);
    // the rest of the workspace waits for the slower reads
    expect(appState.showInspector).toBe(false);
    labels.resolve([{ id: 'l1', name: 'Red' }]);
    await loading;
    expect(appState.labels).toEqual([{ id: 'l1', name: 'Red' }]);
    expect(appState.showInspector).toBe(true);
  });

  it('sets no documents from a load a newer project has overtaken', async () => {
    const documents = deferred();
    fake.on('get_all_documents', () => documents.promise);
    const loading = loadProject();
    await settle(20);
    bumpProjectGeneration();
    documents.resolve(DOCS);
    await loading;
    expect(appState.documents).toEqual([]);
    expect(appState.showBinder).toBe(false);
  });

  it('asks for the statistics, goals and target together, not one answer after another', async () => {
    const stats = deferred();
    fake.on('get_project_stats', () => stats.promise);
    const loading = loadProject();
    await settle(20);
    const cmds = fake.commands();
    for (const cmd of ['get_document_word_counts', 'get_project_activity', 'get_goal_settings', 'get_manuscript_target_celebrated'])
      expect(cmds).toContain(cmd);
    stats.resolve({ words: 7, chars: 30 });
    await loading;
    expect(appState.projectStats).toEqual({ words: 7, chars: 30 });
    expect(appState.goalMode).toBe('words');
  });

  it('takes the other figures when the statistics cannot be read', async () => {
    fake.on('get_document_word_counts', { a: 5 }).fail('get_project_stats', 'no stats');
    fake.fail('get_estimated_page_counts', 'no estimate').fail('get_project_activity', 'database is locked');
    await loadProject();
    expect(appState.projectStats).toBeNull();
    expect(appState.pageCountEstimate).toBeNull();
    expect(appState.docCounts).toEqual({ a: 5 });
    expect(appState.projectActivity).toEqual({});
    expect(appState.goalMode).toBe('words');
  });

  it('rejects when the documents cannot be read', async () => {
    fake.fail('get_all_documents', 'database is locked');
    await expect(loadProject()).rejects.toBe('database is locked');
  });
});

describe('the last open document', () => {
  it.each([
    ['reopens it when the writer has opened nothing meanwhile', false, 'b'],
    ['leaves a document the writer opened while the project loaded', true, 'a']
  ])('%s', async (_name, openedMeanwhile, shown) => {
    fake.on('get_last_open_doc_id', 'b');
    await loadProject();
    if (openedMeanwhile) await openDocument(appState.documents[0]);
    await restoreLastOpenDoc();
    expect(appState.panes[0].activeDocId).toBe(shown);
  });
});

describe('opening projects', () => {
  it('shows the repair dialog for a journal mismatch and opens nothing when cancelled', async () => {
    fake.on('open_project', { status: 'wal_recoverable', path: '/x/Book.parvel' });
    const after = vi.fn();
    await openProjectSafely('/x/Book.parvel', after);
    expect(walRecoveryState.path).toBe('/x/Book.parvel');
    expect(after).not.toHaveBeenCalled();
    cancelWalRecovery();
    expect(walRecoveryState.path).toBeNull();
    expect(appState.projectOpen).toBe(false);
  });

  it('runs the remembered after-open step once the repair completes', async () => {
    fake.on('open_project', { status: 'wal_recoverable', path: '/x/Book.parvel' });
    const after = vi.fn();
    await openProjectSafely('/x/Book.parvel', after);
    await completeWalRecovery({ status: 'ok', dbPath: '/x/Book.parvel' });
    expect(after).toHaveBeenCalledWith({ status: 'ok', dbPath: '/x/Book.parvel' });
    expect(walRecoveryState.path).toBeNull();
  });

  it('keeps the notice of where a book read into a new file is kept, with that copy, until another book opens', async () => {
    const notice = 'This book was made or changed by another program, so Parvel read it into a new file.';
    const keptCopy = '/backups/Book/Book_pre-open_20261228.zip';
    fake.on('open_project', { status: 'ok', dbPath: '/x/Book.parvel', notice, keptCopy });
    await openProjectSafely('/x/Book.parvel', () => {});
    expect({ ...openNotice }).toEqual({ text: notice, keptCopy, shown: true });
    // no toast that goes by itself
    expect(appState.toast).toBeNull();
    // the box closed, the notice is there to read again
    closeOpenNotice();
    expect({ ...openNotice }).toEqual({ text: notice, keptCopy, shown: false });
    reopenOpenNotice();
    expect({ ...openNotice }).toEqual({ text: notice, keptCopy, shown: true });
    fake.on('open_project', { status: 'ok', dbPath: '/x/Other.parvel' });
    await openProjectSafely('/x/Other.parvel', () => {});
    expect({ ...openNotice }).toEqual({ text: null, keptCopy: null, shown: false });
    reopenOpenNotice();
    expect(openNotice.shown).toBe(false);
    // nor does a book made anew carry the last open's notice
    fake.on('open_project', { status: 'ok', dbPath: '/x/Book.parvel', notice, keptCopy });
    await openProjectSafely('/x/Book.parvel', () => {});
    fake.on('create_project', { dbPath: '/x/New/New.parvel' });
    await createProjectSafely('New', '/x');
    expect({ ...openNotice }).toEqual({ text: null, keptCopy: null, shown: false });
  });

  it.each([
    ['ok', { status: 'ok', dbPath: '/books/Novel.parvel', draftId: 'draft' }],
    ['wal_recoverable', { status: 'wal_recoverable', path: '/books/Novel.parvel' }]
  ])('shows what an open answering %s set aside on the way', async (_status, answer) => {
    const notice = 'The log beside the book is the log of another book, so Parvel set it aside.';
    fake.on('open_project', { ...answer, notice });
    await openProjectSafely('/books/Novel.parvel');
    expect({ ...openNotice }).toEqual({ text: notice, keptCopy: null, shown: true });
    cancelWalRecovery();
  });

  it.each([
    ['"Novel" is open in another Parvel window.', '"Novel" is open in another Parvel window.'],
    ['file is not a database', 'Could not open "/x/B.parvel": file is not a database']
  ])('an open failure %j shows %j', async (error, toast) => {
    fake.fail('open_project', error);
    await openProjectSafely('/x/B.parvel');
    expect(appState.toast).toMatchObject({ message: toast, tone: 'warning' });
  });

  it('discards a new project whose manuscript import failed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('create_project', { dbPath: '/n/New.parvel' }).fail('import_manuscript', 'bad zip');
    await expect(createProjectFromManuscriptSafely('New', '/n', '/m.zip')).rejects.toBe(IMPORT_INTO_NEW_FAILED);
    expect(fake.argsOf('discard_new_project')).toEqual([{ dbPath: '/n/New.parvel' }]);
    expect(fake.commands()).toContain('close_project');
  });

  it('leaving a project flushes it and bumps the generation', async () => {
    await loadProject();
    appState.panes[0].activeDocId = 'a';
    const before = currentProjectGeneration();
    fake.on('open_project', { status: 'ok', dbPath: '/y/Other.parvel' });
    await openProjectSafely('/y/Other.parvel', () => {});
    expect(currentProjectGeneration()).toBe(before + 1);
    const cmds = fake.commands();
    expect(cmds.indexOf('update_document_content')).toBeLessThan(cmds.indexOf('open_project'));
    expect(fake.argsOf('set_last_open_doc_id')).toEqual([{ docId: 'a' }]);
    expect(cmds).not.toContain('backup_project_now');
  });
});

describe('project generation', () => {
  it('drops statistics that arrive after another project was opened', async () => {
    let release!: (v: unknown) => void;
    fake.on('get_project_stats', () => new Promise((r) => (release = r)));
    const pending = refreshProjectStats();
    await settle();
    bumpProjectGeneration();
    release({ words: 999, chars: 1 });
    await pending;
    expect(appState.projectStats).toBeNull();
  });

  it('moves the sprint start by the words gained outside the editor', async () => {
    appState.projectStats = { words: 100, chars: 500 };
    appState.sprintRunning = true;
    appState.sprintStartWords = 80;
    fake.on('get_project_stats', { words: 130, chars: 650 });
    await refreshProjectStats();
    expect(appState.sprintStartWords).toBe(110);
    expect(appState.projectStats).toEqual({ words: 130, chars: 650 });
  });
});

describe('open dialog', () => {
  it('shows a failing dialog as a toast and opens nothing when cancelled', async () => {
    fake.fail('plugin:dialog|open', 'no portal');
    await openProjectDialogSafely();
    expect(appState.toast?.message).toBe('Could not open project: no portal');
    fake.on('plugin:dialog|open', null);
    await openProjectDialogSafely();
    expect(fake.commands()).not.toContain('open_project');
  });
});

describe('closing a project', () => {
  it('shows a failed backup and still closes and resets the store', async () => {
    await loadProject();
    appState.panes[0].activeDocId = 'a';
    fake.fail('backup_project_now', 'disk full');
    await closeProject();
    expect(appState.toast?.message).toBe('Backup before close failed: disk full');
    const cmds = fake.commands();
    expect(cmds.indexOf('mark_project_closed_cleanly')).toBeLessThan(cmds.indexOf('close_project'));
    expect(appState.projectOpen).toBe(false);
    expect(appState.documents).toEqual([]);
    expect(appState.panes).toHaveLength(1);
    expect(appState.showBinder).toBe(false);
  });
});

describe('documents and panes', () => {
  beforeEach(async () => {
    await loadProject();
  });

  it('opens a document into the focused pane, and focuses the pane that shows it already', async () => {
    await openDocument(appState.documents[0]);
    expect(appState.panes[0].activeDocId).toBe('a');
    addSplit();
    expect(appState.panes.map((p) => p.activeDocId)).toEqual(['a', 'a']);
    expect(appState.focusedPaneIndex).toBe(1);
    appState.focusedPaneIndex = 0;
    appState.panes[1].activeDocId = 'b';
    await openDocument(appState.documents[1]);
    expect(appState.focusedPaneIndex).toBe(1);
    expect(appState.panes.map((p) => p.activeDocId)).toEqual(['a', 'b']);
  });

  it('refuses a document held by a pop-out window', async () => {
    appState.poppedOutDocIds.add('b');
    await openDocument(appState.documents[1]);
    expect(appState.toast?.message).toBe('"Beta" is already open in a floating window. Close it there first.');
    expect(appState.panes[0].activeDocId).toBeNull();
  });

  it('keeps between one and four panes', () => {
    removePane(0);
    expect(appState.panes).toHaveLength(1);
    for (let i = 0; i < 5; i++) addSplit();
    expect(appState.panes).toHaveLength(4);
    removePane(2);
    expect(appState.panes).toHaveLength(3);
    expect(appState.focusedPaneIndex).toBe(1);
  });

  it('follows every content save in the counts and today\'s activity', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 11, 16, 12));
    installGoalHooks();
    installSaveListener();
    appState.goalMode = 'words';
    appState.goalWordsPerDay = 100;
    await api.updateDocumentContent('a', 'text');
    expect(appState.docCounts.a).toEqual([3, 12]);
    expect(appState.projectActivity?.['2026-12-16']).toEqual({ words: 250, pasted_words: 0 });
    expect(appState.projectStats).toEqual({ words: 11, chars: 54 });
    expect(appState.celebration?.tier).toBe('double');
    await api.updateDocumentContent('gone', 'text');
    expect(appState.docCounts.gone).toBeUndefined();
    resetGoalMemory();
    vi.useRealTimers();
  });
});

describe('toast', () => {
  it.each([
    [40, 3500],
    [100, 4500],
    [300, 9000]
  ])('a toast of %i characters stays %i ms', (length, ms) => {
    expect(toastDuration('x'.repeat(length))).toBe(ms);
  });

  it('replaces the visible toast and restarts its timer', () => {
    vi.useFakeTimers();
    showToast('first');
    vi.advanceTimersByTime(3000);
    showToast('second', 'success');
    vi.advanceTimersByTime(3000);
    expect(appState.toast).toMatchObject({ message: 'second', tone: 'success' });
    vi.advanceTimersByTime(600);
    expect(appState.toast).toBeNull();
  });
});

it('newPane gives every pane its own id', () => {
  expect(newPane().id).not.toBe(newPane().id);
});
