import { afterEach, describe, expect, it } from 'vitest';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { resetAppState } from '../../src/lib/stores/app.svelte';
import { draftCountsAsEmpty, prepareTourProject } from '../../src/lib/workspace/tourProject';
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
  const fake = new FakeTransport('main', {
    get_app_data_dir: DATA,
    'plugin:path|join': (a: any) => a.paths.join('/'),
    get_current_file: TOUR,
    get_all_documents: () => all.map((d) => ({ ...d })),
    get_system_folder_ids: { draftId: 'draft', notesId: 'notes', researchId: 'res', trashId: 'trash' },
    create_project: { status: 'ok', dbPath: TOUR },
    create_label: (a: any) => ({ id: `label:${a.name}` }),
    create_status: (a: any) => ({ id: `status:${a.name}` }),
    create_codex_entry: (a: any) => ({ id: `entry:${a.name}` }),
    create_timeline_plotline: (a: any) => ({ id: `plot:${a.name}` }),
    get_codex_entries: [],
    get_timeline_events: [],
    get_timeline_plotlines: [],
    create_document: (a: any) => {
      const doc = { id: `n${next++}`, name: a.name, doc_type: a.docType, parent_id: a.parentId ?? null };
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
