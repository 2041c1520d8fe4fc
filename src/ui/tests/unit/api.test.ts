import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  api,
  buildArgs,
  CUSTOM_METHOD_NAMES,
  getCurrentFilePath,
  onDocumentSaved,
  resetClientState,
  snapshotFileName,
  whenSavesSettled
} from '../../src/lib/client/api';
import { API_METHODS } from '../../src/lib/client/commands';
import { setTransport } from '../../src/lib/client/transport';
import { deferred, FakeTransport, settle } from './fake-transport';

let fake: FakeTransport;

beforeEach(() => {
  resetClientState();
  fake = new FakeTransport();
  setTransport(fake);
});

afterEach(() => setTransport(null));

const answer = (words: number) => ({
  words,
  chars: words * 5,
  wordsDelta: 1,
  charsDelta: 5,
  today: '2026-01-02',
  todayActivity: { words: 1, pasted_words: 0 },
  draftWords: 10,
  draftChars: 50
});

describe('chained content saves', () => {
  it('sends quick saves of one document one after another, in call order', async () => {
    const held: ReturnType<typeof deferred>[] = [];
    const started: string[] = [];
    fake.on('update_document_content', (args) => {
      started.push(args!.content as string);
      const d = deferred();
      held.push(d);
      return d.promise;
    });

    const saves = ['one', 'two', 'three'].map((text) => api.updateDocumentContent('d1', text));
    await settle();
    expect(started).toEqual(['one']);

    held[0].resolve(answer(1));
    await settle();
    expect(started).toEqual(['one', 'two']);

    held[1].resolve(answer(2));
    await settle();
    expect(started).toEqual(['one', 'two', 'three']);
    held[2].resolve(answer(3));

    expect((await Promise.all(saves)).map((a) => a.words)).toEqual([1, 2, 3]);
    expect(fake.argsOf('update_document_content')[0]).toEqual({ id: 'd1', content: 'one', pastedWords: 0 });
  });

  it('lets the next save run after a failed one, and rejects the failed one', async () => {
    let n = 0;
    fake.on('update_document_content', () => (++n === 1 ? Promise.reject('disk full') : answer(n)));
    const heard: string[] = [];
    onDocumentSaved((id) => heard.push(id));

    const first = api.updateDocumentContent('d1', 'a');
    const second = api.updateDocumentContent('d1', 'b', 3);
    await expect(first).rejects.toBe('disk full');
    await expect(second).resolves.toMatchObject({ words: 2 });
    expect(fake.argsOf('update_document_content')[1]).toEqual({ id: 'd1', content: 'b', pastedWords: 3 });
    expect(heard).toEqual(['d1']); // only the successful save is reported
  });

  it('runs saves of different documents independently', async () => {
    const held = deferred();
    fake.on('update_document_content', (args) => (args!.id === 'slow' ? held.promise : answer(1)));
    void api.updateDocumentContent('slow', 'x');
    await expect(api.updateDocumentContent('fast', 'y')).resolves.toMatchObject({ words: 1 });
    held.resolve(answer(2));
  });

  it('logs a listener that throws and still tells the others, in insertion order', async () => {
    fake.on('update_document_content', answer(4));
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const heard: string[] = [];
    onDocumentSaved(() => heard.push('first'));
    onDocumentSaved(() => {
      throw new Error('boom');
    });
    const remove = onDocumentSaved((_id, a) => heard.push(`third:${a.words}`));

    await api.updateDocumentContent('d1', 'text');
    expect(heard).toEqual(['first', 'third:4']);
    expect(error).toHaveBeenCalledWith('[save] listener failed', expect.any(Error));

    remove();
    await api.updateDocumentContent('d1', 'text');
    expect(heard).toEqual(['first', 'third:4', 'first']);
  });

  it('whenSavesSettled waits for every running save, also ones chained meanwhile', async () => {
    const held = deferred();
    fake.on('update_document_content', (args) => (args!.content === 'a' ? held.promise : answer(2)));
    void api.updateDocumentContent('d1', 'a');
    void api.updateDocumentContent('d1', 'b');
    let done = false;
    const waiting = whenSavesSettled().then(() => (done = true));
    await settle();
    expect(done).toBe(false);
    held.resolve(answer(1));
    await waiting;
    expect(fake.argsOf('update_document_content').map((a) => a!.content)).toEqual(['a', 'b']);
  });
});

describe('fallback and reshaped answers', () => {
  it('getGoalSettings falls back to the default goal record', async () => {
    fake.fail('get_goal_settings', 'no project');
    expect(await api.getGoalSettings()).toEqual({
      mode: 'off',
      wordsPerDay: 500,
      minutesPerDay: 30,
      wordsPerWeek: 3500,
      minutesPerWeek: 210,
      period: 'daily'
    });
    fake.on('get_goal_settings', ['words', 800, 45, 5000, 300, 'weekly']);
    expect(await api.getGoalSettings()).toEqual({
      mode: 'words',
      wordsPerDay: 800,
      minutesPerDay: 45,
      wordsPerWeek: 5000,
      minutesPerWeek: 300,
      period: 'weekly'
    });
  });

  it.each([
    ['1,x,3', [1, 3]],
    ['', [0, 1, 2, 3, 4, 5, 6]],
    ['x', [0, 1, 2, 3, 4, 5, 6]],
    [' 2 , 4 ', [2, 4]]
  ])('getManuscriptTargetSettings reads the writing days %j', async (csv, days) => {
    fake.on('get_manuscript_target_settings', [50000, '2027-01-01', csv]);
    expect(await api.getManuscriptTargetSettings()).toEqual({
      targetWords: 50000,
      deadline: '2027-01-01',
      writingDays: days
    });
  });

  it('getManuscriptTargetSettings falls back to no target on every weekday', async () => {
    fake.fail('get_manuscript_target_settings', 'x');
    expect(await api.getManuscriptTargetSettings()).toEqual({
      targetWords: 0,
      deadline: null,
      writingDays: [0, 1, 2, 3, 4, 5, 6]
    });
  });

  it('setManuscriptTargetSettings joins the days into a text', async () => {
    await api.setManuscriptTargetSettings({ targetWords: 9, deadline: null, writingDays: [1, 3] });
    expect(fake.argsOf('set_manuscript_target_settings')[0]).toEqual({
      targetWords: 9,
      deadline: null,
      writingDaysCsv: '1,3'
    });
  });

  it.each([
    ['[]', {}],
    ['', {}],
    ['null', {}],
    ['not json', {}],
    ['{"zoom":2}', { zoom: 2 }]
  ])('getTimelineView of %j answers %j', async (stored, view) => {
    fake.on('get_timeline_view', stored);
    expect(await api.getTimelineView()).toEqual(view);
  });

  it('answers the declared fallbacks when reads fail, and fresh copies of them', async () => {
    for (const cmd of ['get_labels', 'get_project_mode', 'get_timeline_calendar', 'get_document_content']) {
      fake.fail(cmd, 'gone');
    }
    const labels = await api.getLabels();
    expect(labels).toEqual([]);
    labels.push('changed');
    expect(await api.getLabels()).toEqual([]);
    expect(await api.getProjectMode()).toBe('fiction');
    expect(await api.getTimelineCalendar()).toEqual({
      enabled: false,
      epoch_date: '',
      days_per_unit: 1,
      date_field_id: null
    });
    expect(await api.getDocumentContent('x')).toBe('');
  });

  it('passes the error text of other commands through unchanged', async () => {
    fake.fail('create_label', 'A label with that name exists');
    await expect(api.createLabel('Draft', '#fff')).rejects.toBe('A label with that name exists');
  });

  it('swallows the errors of bookkeeping writes', async () => {
    fake.fail('set_last_open_doc_id', 'x').fail('record_writing_burst', 'y');
    await expect(api.setLastOpenDocId('d')).resolves.toBeUndefined();
    await expect(api.recordWritingBurst({ doc_id: 'd' })).resolves.toBeUndefined();
  });
});

describe('arguments', () => {
  it('sends declared keys, nulls for absent optional ones, and the defaults', async () => {
    await api.updateDocumentMeta('d', 'syn', 'notes');
    await api.createCodexTemplateField('t', 'Age', 'text', 2);
    await api.openProjectImage('pic.png');
    await api.getAllDocuments();
    expect(fake.calls).toEqual([
      {
        cmd: 'update_document_meta',
        args: { id: 'd', synopsis: 'syn', notes: 'notes', labelId: null, statusId: null }
      },
      {
        cmd: 'create_codex_template_field',
        args: { templateId: 't', label: 'Age', fieldType: 'text', position: 2, sectionId: null, options: '[]' }
      },
      { cmd: 'open_project_image', args: { name: 'pic.png', reveal: false } },
      { cmd: 'get_all_documents', args: undefined }
    ]);
  });

  it('sends timeline event records and shifts with every member present', async () => {
    await api.createTimelineEvent({ title: 'T', description: '', storyDateLabel: 'Day 1', storySortKey: 1, linkedEntryIds: '[]' });
    await api.shiftTimelineEvents(2, { ids: ['e1'] });
    expect(fake.calls.map((c) => c.args)).toEqual([
      {
        title: 'T',
        description: '',
        storyDateLabel: 'Day 1',
        storySortKey: 1,
        plotlineId: null,
        documentId: null,
        endSortKey: null,
        linkedEntryIds: '[]'
      },
      { delta: 2, fromKey: null, ids: ['e1'], markerIds: null }
    ]);
  });

  it('buildArgs keeps a value the caller gave over the default', () => {
    expect(buildArgs(API_METHODS.updateDocumentContent, ['d', 'c', 7])).toEqual({ id: 'd', content: 'c', pastedWords: 7 });
  });
});

describe('current file path', () => {
  it('follows the project commands', async () => {
    fake.on('open_project', { status: 'wal_recoverable', path: '/b.parvel', dbPath: '/b.parvel' });
    await api.openProject('/b.parvel');
    expect(getCurrentFilePath()).toBeNull();

    fake.on('open_project', { status: 'ok', dbPath: '/a.parvel' });
    await api.openProject('/a.parvel');
    expect(getCurrentFilePath()).toBe('/a.parvel');

    fake.on('open_project', { status: 'wal_recoverable', path: '/b.parvel' });
    await api.openProject('/b.parvel');
    expect(getCurrentFilePath()).toBe('/a.parvel');

    await api.closeProject();
    expect(getCurrentFilePath()).toBeNull();

    fake.on('get_current_file', '/c.parvel');
    expect(await api.getCurrentFile()).toBe('/c.parvel');
    expect(getCurrentFilePath()).toBe('/c.parvel');

    fake.on('create_project', { dbPath: '/d/D.parvel' });
    await api.createProject('D', '/d');
    expect(getCurrentFilePath()).toBe('/d/D.parvel');
  });
});

describe('dialogs before file commands', () => {
  it('cancelling a dialog answers null or false and invokes nothing else', async () => {
    fake.on('plugin:dialog|open', null).on('plugin:dialog|save', null);
    expect(await api.pickProjectFile()).toBeNull();
    expect(await api.importManuscriptDialog()).toBeNull();
    expect(await api.importDictionaryFile()).toBeNull();
    expect(await api.importMarkdownFolderDialog()).toBeNull();
    expect(await api.exportDictionaryFile(['a'])).toBe(false);
    expect(await api.exportCodexPdf({}, 'Codex')).toBe(false);
    expect(await api.exportProjectAsTemplate({ templateName: '', description: '', creatorName: '' })).toBe(false);
    // Only the dialogs, and the look-up of the folders they open in.
    const lookups = ['get_app_data_dir', 'plugin:path|resolve_directory'];
    expect(fake.commands().every((c) => c.startsWith('plugin:dialog|') || lookups.includes(c))).toBe(true);
  });

  it('exportDictionaryFile writes one word per line with a final line feed', async () => {
    fake.on('plugin:dialog|save', '/tmp/words.txt');
    expect(await api.exportDictionaryFile(['alpha', 'beta'])).toBe(true);
    expect(fake.argsOf('plugin:dialog|save')[0]).toEqual({
      options: { defaultPath: 'parvel-dictionary.txt', filters: [{ name: 'Word List', extensions: ['txt'] }] }
    });
    expect(fake.argsOf('write_dictionary_file')[0]).toEqual({ path: '/tmp/words.txt', contents: 'alpha\nbeta\n' });
  });

  describe('the folder every save dialog opens in', () => {
    const saves: [string, () => Promise<boolean>, string][] = [
      ['the codex as a PDF', () => api.exportCodexPdf({}, 'Codex'), 'Codex.pdf'],
      ['the codex as Markdown', () => api.exportCodexMarkdown({}, 'Codex'), 'Codex.md'],
      ['the timeline as a picture', () => api.exportTimelinePng([1], 'Timeline'), 'Timeline.png'],
      ['the timeline outline', () => api.exportTimelineOutlineDocx({}, 'Timeline'), 'Timeline.docx'],
      ['a template', () => api.exportProjectAsTemplate({ templateName: 'Cozy', description: '', creatorName: '' }), 'Cozy.parveltemplate'],
      ['a style preset', () => api.exportStylePreset('p1', 'Either/Or'), 'Either-Or.parvelpreset'],
      ['the word list', () => api.exportDictionaryFile(['a']), 'parvel-dictionary.txt']
    ];
    const places: [string, string | null, string][] = [
      ['a book of the writer', '/home/w/Books/Tide/Tide.parvel', '/home/w/Books/Tide'],
      ['the sample book in the program data folder', '/home/w/.local/share/parvel/Parvel Tour/Parvel Tour.parvel', '/home/w/Documents'],
      ['no book', null, '/home/w/Documents']
    ];
    const cases = places.flatMap(([where, book, folder]) => saves.map(([what, save, name]) => [what, where, book, save, `${folder}/${name}`] as const));

    it.each(cases)('%s, for %s', async (_what, _where, book, save, offered) => {
      fake
        .on('get_app_data_dir', '/home/w/.local/share/parvel')
        .on('plugin:path|resolve_directory', '/home/w/Documents')
        .on('open_project', { status: 'ok', dbPath: book })
        .on('plugin:dialog|save', null);
      if (book) await api.openProject(book);
      expect(await save()).toBe(false);
      expect((fake.argsOf('plugin:dialog|save')[0] as any).options.defaultPath).toBe(offered);
    });
  });

  it('passes the chosen file to the command, with the dialog options of the method', async () => {
    fake.on('plugin:dialog|open', '/books/novel.docx').on('import_manuscript', { imported: 3 });
    expect(await api.importManuscriptDialog()).toEqual({ imported: 3 });
    expect(fake.calls[0].args).toEqual({
      options: {
        directory: false,
        multiple: false,
        filters: [
          { name: 'Manuscript Files (DOCX, EPUB, Markdown, .scriv ZIP)', extensions: ['docx', 'epub', 'md', 'markdown', 'zip'] },
          { name: 'All Files', extensions: ['*'] }
        ]
      }
    });
    expect(fake.argsOf('import_manuscript')[0]).toEqual({ path: '/books/novel.docx' });
  });

  it('exports the timeline picture with the bytes as numbers and the page record in snake case', async () => {
    fake.on('plugin:dialog|save', '/out/t.pdf');
    await api.exportTimelinePdf(new Uint8Array([1, 2]), 'Timeline', { paper: 'a4', landscape: true, marginMm: 10 });
    expect(fake.argsOf('plugin:dialog|save')[0]).toMatchObject({ options: { defaultPath: 'Timeline.pdf' } });
    expect(fake.argsOf('export_timeline_pdf')[0]).toEqual({
      outputPath: '/out/t.pdf',
      png: [1, 2],
      spec: { paper: 'a4', landscape: true, margin_mm: 10 }
    });
  });

  it.each([
    ['/home/a/Novel.parvel', 'Novel_snapshot_20260305_0907.parvel'],
    ['C:\\books\\My.Book.db', 'My.Book_snapshot_20260305_0907.db'],
    [null, 'snapshot_20260305_0907.parvel']
  ])('names the snapshot of %j %j', (path, name) => {
    expect(snapshotFileName(path, new Date(2026, 2, 5, 9, 7))).toBe(name);
  });
});

describe('declaration', () => {
  it('every method of the declaration exists on api, and the written-out ones are marked', () => {
    for (const name of Object.keys(API_METHODS)) {
      expect(typeof (api as Record<string, unknown>)[name], name).toBe('function');
    }
    const marked = Object.entries(API_METHODS)
      .filter(([, decl]) => 'custom' in decl)
      .map(([name]) => name)
      .sort();
    expect([...CUSTOM_METHOD_NAMES].sort()).toEqual(marked);
  });
});
