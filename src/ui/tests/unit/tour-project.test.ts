import { afterEach, describe, expect, it } from 'vitest';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { resetAppState } from '../../src/lib/stores/app.svelte';
import { draftCountsAsEmpty, draftDocumentIds, prepareTourProject } from '../../src/lib/workspace/tourProject';
import { resetTourState, tourState } from '../../src/lib/workspace/tour.svelte';
import { FakeTransport, settle } from './fake-transport';

const DATA = '/home/w/.local/share/parvel';
const TOUR = `${DATA}/Parvel Tour/Parvel Tour.parvel`;
const SPECIAL_ONLY = [
  { id: 'tp', name: 'Title Page', doc_type: 'title_page', parent_id: 'draft' },
  { id: 'cp', name: 'Copyright', doc_type: 'copyright', parent_id: 'draft' }
];

afterEach(() => {
  setTransport(null);
  resetAppState();
  resetTourState();
  resetClientState();
});

function backend(exists: boolean, docs: any[]): FakeTransport {
  let next = 1;
  const all = [...docs];
  // The codex and the timeline keep what is made in them, as the backend does.
  const entries: any[] = [];
  const events: any[] = [];
  const plotlines: any[] = [];
  const fake = new FakeTransport('main', {
    get_app_data_dir: DATA,
    'plugin:path|join': (a: any) => a.paths.join('/'),
    get_current_file: TOUR,
    get_all_documents: () => all.map((d) => ({ ...d })),
    get_system_folder_ids: { draftId: 'draft', notesId: 'notes', researchId: 'res', trashId: 'trash' },
    create_project: { status: 'ok', dbPath: TOUR },
    create_label: (a: any) => ({ id: `label:${a.name}` }),
    create_status: (a: any) => ({ id: `status:${a.name}` }),
    create_codex_entry: (a: any) => {
      entries.push({ id: `entry:${a.name}`, name: a.name });
      return entries.at(-1);
    },
    create_timeline_plotline: (a: any) => {
      plotlines.push({ id: `plot:${a.name}`, name: a.name });
      return plotlines.at(-1);
    },
    create_timeline_event: (a: any) => {
      events.push({ id: `event${events.length}`, ...a });
      return events.at(-1);
    },
    get_codex_entries: () => entries.map((e) => ({ ...e })),
    get_timeline_events: () => events.map((e) => ({ ...e })),
    get_timeline_plotlines: () => plotlines.map((e) => ({ ...e })),
    create_document: (a: any) => {
      const doc = { id: `n${next++}`, name: a.name, doc_type: a.docType, parent_id: a.parentId ?? null, position: a.position };
      all.push(doc);
      return doc;
    }
  });
  if (exists) fake.on('open_project', { status: 'ok', dbPath: TOUR });
  else fake.fail('open_project', 'No such file');
  return fake;
}

describe('tour project', () => {
  it('counts a Draft of special pages only as empty', () => {
    expect(draftCountsAsEmpty(SPECIAL_ONLY as any, 'draft')).toBe(true);
    expect(draftCountsAsEmpty([...SPECIAL_ONLY, { id: 'c', name: 'C', doc_type: 'chapter', parent_id: 'draft' }] as any, 'draft')).toBe(false);
  });

  it('creates the project in the application data folder and seeds it once', async () => {
    const fake = backend(false, SPECIAL_ONLY);
    setTransport(fake);
    expect(await prepareTourProject()).toBe(TOUR);
    await settle();
    expect(fake.calls.find((c) => c.cmd === 'create_project')?.args).toEqual({ name: 'Parvel Tour', parentDir: DATA });
    const made = fake.calls.filter((c) => c.cmd === 'create_document').map((c) => c.args?.name);
    expect(made).toContain('Chapter One: The Lighthouse');
    expect(fake.calls.filter((c) => c.cmd === 'trash_document')).toHaveLength(1);
    expect(tourState.projectPath).toBe(TOUR);

    // labels and statuses, set on the chapters by id
    const args = (cmd: string) => fake.argsOf(cmd) as any[];
    expect(args('create_label').map((a) => a?.name)).toEqual(['POV: Elena', 'Setting']);
    expect(args('create_status').map((a) => [a?.name, a?.color])).toEqual([
      ['Draft', '#8a8578'],
      ['Revised', '#c9a34e'],
      ['Final', '#5a8c6e']
    ]);
    const chapterOne = fake.calls.find((c) => c.cmd === 'create_document' && c.args?.name === 'Chapter One: The Lighthouse');
    expect(chapterOne).toBeTruthy();
    const metas = args('update_document_meta');
    expect(metas.some((a) => a?.labelId === 'label:POV: Elena' && a?.statusId === 'status:Revised')).toBe(true);

    // codex entries with aliases and fields; plotlines and five events linked to them
    expect(args('create_codex_entry').map((a) => a?.name)).toEqual(['Elena Voss', 'Marcus Hale', 'The Lighthouse', 'The City']);
    const lighthouse = args('update_codex_entry').find((a) => a?.name === 'The Lighthouse');
    expect(JSON.parse(lighthouse?.aliases)).toEqual(['The Keeper’s Light', 'Voss Lighthouse']);
    expect(JSON.parse(lighthouse?.fields).atmosphere).toBeTruthy();
    expect(args('create_timeline_plotline').map((a) => [a?.name, a?.color])).toEqual([
      ["Elena's search", '#5b8def'],
      ["The keeper's past", '#c0564b']
    ]);
    const events = args('create_timeline_event');
    expect(events.map((e) => [e?.storySortKey, e?.endSortKey ?? null])).toEqual([[-12, null], [0, null], [3, null], [5, 8], [26, null]]);
    expect(JSON.parse(events[1]?.linkedEntryIds)).toEqual(['entry:Elena Voss', 'entry:The Lighthouse']);

    // a second start opens the same project and seeds nothing
    const seeded = fake.calls.filter((c) => c.cmd === 'create_document').length;
    fake.on('open_project', { status: 'ok', dbPath: TOUR });
    await prepareTourProject();
    expect(fake.calls.filter((c) => c.cmd === 'create_document')).toHaveLength(seeded);
    expect(fake.calls.filter((c) => c.cmd === 'create_project')).toHaveLength(1);
  });

  it('seeds a Prologue of its kind and Parts of the Part type, with texts that are no one\'s writing', async () => {
    const fake = backend(false, SPECIAL_ONLY);
    setTransport(fake);
    await prepareTourProject();
    await settle();
    const made = fake.calls.filter((c) => c.cmd === 'create_document').map((c) => [c.args?.name, c.args?.docType]);
    expect(made.filter(([, type]) => type === 'part').map(([name]) => name)).toEqual(['Part One: The Coast', 'Part Two: The City']);
    expect(made.filter(([, type]) => type === 'folder').map(([name]) => name)).toEqual(['Background Notes', 'Character Studies']);
    // The Prologue is the first document made.
    expect(made[0]).toEqual(['Prologue', 'chapter']);
    expect(fake.argsOf('set_chapter_kind')).toEqual([{ id: 'n1', kind: 'prologue' }]);
    // Every text is stored as the book's starting text; nothing goes the way
    // of a writer's save (which counts toward the day and the writing log).
    expect(fake.commands()).not.toContain('update_document_content');
    expect(fake.commands()).not.toContain('record_writing_burst');
    expect(fake.argsOf('seed_document_content')).toHaveLength(8);
  });

  it('seeds its codex and timeline whatever the Draft holds, once', async () => {
    const draft = [
      ...SPECIAL_ONLY,
      { id: 'mine', name: 'Chapter One: The Lighthouse', doc_type: 'chapter', parent_id: 'draft', position: 2 },
      { id: 'other', name: 'Elsewhere', doc_type: 'chapter', parent_id: 'trash', position: 0 }
    ];
    const fake = backend(true, draft);
    setTransport(fake);
    await prepareTourProject();
    expect(fake.commands()).not.toContain('create_document');
    expect(fake.argsOf('create_codex_entry').map((a) => a?.name)).toEqual(['Elena Voss', 'Marcus Hale', 'The Lighthouse', 'The City']);
    const events = fake.argsOf('create_timeline_event');
    expect(events).toHaveLength(5);
    // The events link to the chapters of their names the Draft holds, and to nothing else.
    expect(events.map((e) => e?.documentId ?? null)).toEqual([null, 'mine', 'mine', null, null]);

    // A second start finds them and makes none again.
    await prepareTourProject();
    expect(fake.argsOf('create_codex_entry')).toHaveLength(4);
    expect(fake.argsOf('create_timeline_plotline')).toHaveLength(2);
    expect(fake.argsOf('create_timeline_event')).toHaveLength(5);
  });

  it('stops, seeding nothing twice, when the codex cannot be read', async () => {
    const fake = backend(true, [...SPECIAL_ONLY, { id: 'c', name: 'C', doc_type: 'chapter', parent_id: 'draft' }]);
    fake.fail('get_codex_entries', 'database is locked');
    setTransport(fake);
    await expect(prepareTourProject()).rejects.toBe('database is locked');
    expect(fake.commands()).not.toContain('create_codex_entry');
    expect(fake.commands()).not.toContain('create_timeline_event');
  });

  it('finds the Draft\'s documents by name at any depth, in binder order', () => {
    const docs = [
      { id: 'p2', name: 'Part Two', doc_type: 'part', parent_id: 'draft', position: 2 },
      { id: 'p1', name: 'Part One', doc_type: 'part', parent_id: 'draft', position: 1 },
      { id: 'c2', name: 'Echoes', doc_type: 'chapter', parent_id: 'p2', position: 0 },
      { id: 'c1', name: 'Echoes', doc_type: 'chapter', parent_id: 'p1', position: 0 },
      { id: 't', name: 'Cut', doc_type: 'scene', parent_id: 'trash', position: 0 }
    ];
    const ids = draftDocumentIds(docs as any, 'draft');
    expect(Object.fromEntries(ids)).toEqual({ 'Part One': 'p1', Echoes: 'c1', 'Part Two': 'p2' });
    expect(draftDocumentIds(docs as any, null).size).toBe(0);
  });

  it('repairs a project that needs it instead of making a new one', async () => {
    const fake = backend(true, [...SPECIAL_ONLY, { id: 'c', name: 'C', doc_type: 'chapter', parent_id: 'draft' }]);
    fake.on('open_project', { status: 'wal_recoverable', path: TOUR });
    fake.on('repair_and_open_project', { status: 'ok', dbPath: TOUR });
    setTransport(fake);
    await prepareTourProject();
    const cmds = fake.calls.map((c) => c.cmd);
    expect(cmds).toContain('repair_and_open_project');
    expect(cmds).not.toContain('create_project');
    expect(cmds).not.toContain('create_document');
  });
});
