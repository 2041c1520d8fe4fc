// The guided tour's own book: a project named "Parvel Tour" in the
// application data folder (so no recent list shows it), opened or repaired
// when it exists, else created, and seeded with a small sample book the
// first time its Draft holds nothing but the special pages every new
// project starts with. The sample codex and timeline are seeded on their
// own, each while it is empty, whatever the Draft holds.
//
// The sample is what the program makes: a Prologue of the Prologue kind
// (not numbered), Parts with their part pages, chapters and scenes. Its
// texts are stored as the book's starting text, so none of its words count
// as the writer's: no words written today, no streak, no session in the
// writing log before the writer types.

import { api } from '../client/api';
import { invoke } from '../client/transport';
import { appState, isSpecialPage, loadProject, openDocument, type DocumentRow } from '../stores/app.svelte';
import { loadFonts, loadProjectStyle } from '../stores/style.svelte';
import { TOUR_PROJECT_NAME, tourState } from './tour.svelte';
import { treeIndex } from '../views/binder/binder.svelte';
import { storyStart } from '../views/binder/tree';


/** A Draft counts as empty while it holds only special pages (title page, copyright…). */
export function draftCountsAsEmpty(docs: readonly DocumentRow[], draftId: string | null): boolean {
  if (!draftId) return false;
  return !docs.some((d) => d.parent_id === draftId && !isSpecialPage(String(d.doc_type)));
}

/**
 * The ids of the documents in the Draft (at any depth) by name, the first
 * in binder order where two share one: what the sample timeline links its
 * events to, seeded now or before.
 */
export function draftDocumentIds(docs: readonly DocumentRow[], draftId: string | null): Map<string, string> {
  const ids = new Map<string, string>();
  if (!draftId) return ids;
  const children = new Map<string, DocumentRow[]>();
  for (const d of docs) {
    const parent = d.parent_id == null ? null : String(d.parent_id);
    if (!parent) continue;
    const list = children.get(parent) ?? [];
    list.push(d);
    children.set(parent, list);
  }
  const seen = new Set<string>();
  const walk = (parent: string) => {
    const kids = [...(children.get(parent) ?? [])].sort((a, b) => Number(a.position ?? 0) - Number(b.position ?? 0));
    for (const d of kids) {
      const id = String(d.id);
      if (seen.has(id)) continue;
      seen.add(id);
      if (!ids.has(String(d.name))) ids.set(String(d.name), id);
      walk(id);
    }
  };
  walk(draftId);
  return ids;
}

interface SeedNode {
  name: string;
  type: 'part' | 'chapter' | 'scene';
  /** A chapter's kind: a Prologue is not numbered. */
  kind?: 'prologue';
  position: number;
  synopsis?: string;
  content?: string;
  /** Names of the label and status the seeded labels and statuses give. */
  label?: string;
  status?: string;
  children?: SeedNode[];
}

const SAMPLE_LABELS = [
  { name: 'POV: Elena', color: '#7c9e8a' },
  { name: 'Setting', color: '#8a7c9e' }
];
const SAMPLE_STATUSES = [
  { name: 'Draft', color: '#8a8578' },
  { name: 'Revised', color: '#c9a34e' },
  { name: 'Final', color: '#5a8c6e' }
];

// The texts are stored as the editor saves them: document JSON.
type Block = { type: string; attrs?: Record<string, unknown>; content: { type: 'text'; text: string }[] };
const para = (text: string): Block => ({ type: 'paragraph', content: [{ type: 'text', text }] });
const sub = (text: string): Block => ({ type: 'subheading', attrs: { level: 2 }, content: [{ type: 'text', text }] });
const docOf = (...blocks: Block[]) => JSON.stringify({ type: 'doc', content: blocks });
const p = (text: string) => docOf(para(text));

const SAMPLE_DRAFT: SeedNode[] = [
  {
    name: 'Prologue',
    type: 'chapter',
    kind: 'prologue',
    position: 0,
    synopsis: 'A light goes dark on the coast.',
    content: p('The lamp went out at a quarter past two.'),
    label: 'Setting',
    status: 'Final'
  },
  {
    name: 'Part One: The Coast',
    type: 'part',
    position: 1,
    children: [
      {
        name: 'Chapter One: The Lighthouse',
        type: 'chapter',
        position: 0,
        synopsis: 'Elena arrives at her late uncle’s lighthouse.',
        content: p('The road ended where the cliffs began.'),
        label: 'POV: Elena',
        status: 'Revised',
        children: [
          { name: 'The Arrival', type: 'scene', position: 0, content: p('Elena paid the driver and watched him go.') },
          { name: 'The Journal', type: 'scene', position: 1, content: p('The journal was wrapped in oilcloth.') }
        ]
      },
      {
        name: 'Chapter Two: The Storm',
        type: 'chapter',
        position: 1,
        synopsis: 'A storm traps Elena in the tower.',
        content: p('The storm came in from the west.'),
        label: 'POV: Elena',
        status: 'Draft',
        children: [
          {
            name: 'The Logbook Entry',
            type: 'scene',
            position: 0,
            content: docOf(
              sub('I.'),
              para('The keeper’s last entry was short.'),
              sub('II.'),
              para('The rest of the page was torn away.')
            )
          }
        ]
      }
    ]
  },
  {
    name: 'Part Two: The City',
    type: 'part',
    position: 2,
    children: [
      {
        name: 'Chapter Three: Echoes',
        type: 'chapter',
        position: 0,
        synopsis: 'The trail leads inland.',
        content: p('The city smelled of rain and diesel.'),
        label: 'Setting',
        status: 'Draft'
      }
    ]
  }
];

type Ids = Map<string, string>;

async function seedNode(parentId: string, node: SeedNode, names: { labels: Ids; statuses: Ids; docs: Ids }): Promise<void> {
  const doc = (await api.createDocument(parentId, node.name, node.type, node.position)) as { id: string };
  names.docs.set(node.name, doc.id);
  if (node.kind) await api.setChapterKind(doc.id, node.kind);
  if (node.content) await api.seedDocumentContent(doc.id, node.content);
  if (node.synopsis || node.label || node.status) {
    await api.updateDocumentMeta(
      doc.id,
      node.synopsis ?? '',
      '',
      node.label ? names.labels.get(node.label) ?? null : null,
      node.status ? names.statuses.get(node.status) ?? null : null
    );
  }
  for (const child of node.children ?? []) await seedNode(doc.id, child, names);
}

/**
 * Seeds the sample book: labels and statuses, the Draft's parts, chapters
 * and scenes, research folders and a trashed scene.
 */
async function seedSampleBook(): Promise<void> {
  const draftId = appState.draftId!;
  const names = { labels: new Map<string, string>(), statuses: new Map<string, string>(), docs: new Map<string, string>() };
  for (const l of SAMPLE_LABELS) names.labels.set(l.name, ((await api.createLabel(l.name, l.color)) as { id: string }).id);
  for (const st of SAMPLE_STATUSES)
    names.statuses.set(st.name, ((await api.createStatus(st.name, st.color)) as { id: string }).id);
  // The story follows the title page and copyright the new book starts with.
  const start = storyStart(treeIndex());
  for (const node of SAMPLE_DRAFT) await seedNode(draftId, { ...node, position: start + node.position }, names);
  if (appState.researchId) {
    await api.createDocument(appState.researchId, 'Background Notes', 'folder', 0);
    await api.createDocument(appState.researchId, 'Character Studies', 'folder', 1);
  }
  const cut = (await api.createDocument(draftId, 'Deleted Scene: The Argument', 'scene', 99)) as { id: string };
  await api.seedDocumentContent(cut.id, p('“You never listened,” Marcus said.'));
  await api.trashDocument(cut.id);
}

interface SampleEntry {
  type: 'character' | 'location';
  name: string;
  aliases: string[];
  fields: Record<string, string>;
}

const SAMPLE_ENTRIES: SampleEntry[] = [
  {
    type: 'character',
    name: 'Elena Voss',
    aliases: ['Elena'],
    fields: {
      role: 'Protagonist',
      hair: 'Dark, cut short',
      eyes: 'Grey',
      personality: 'Patient, stubborn, quietly funny.',
      motivation: 'To learn why her uncle kept the light burning alone.',
      flaw: 'Trusts records more than people.',
      backstory: 'An archivist who left the city after a failed engagement.',
      notes: 'Keeps her uncle’s journal with her at all times.'
    }
  },
  {
    type: 'character',
    name: 'Marcus Hale',
    aliases: [],
    fields: {
      role: 'The keeper’s old friend',
      hair: 'White',
      eyes: 'Blue',
      personality: 'Warm, evasive.',
      motivation: 'To keep a promise he made thirty years ago.',
      flaw: 'Lies to spare others pain.',
      backstory: 'Fished these waters with Elena’s uncle.',
      notes: 'Knows more about the storm than he says.'
    }
  },
  {
    type: 'location',
    name: 'The Lighthouse',
    aliases: ['The Keeper’s Light', 'Voss Lighthouse'],
    fields: {
      type: 'Lighthouse',
      description: 'A white tower on the northern cliffs.',
      atmosphere: 'Wind, salt, the groan of the lamp’s gears.',
      notable_features: 'A logbook room below the lantern.',
      notes: 'Decommissioned in the year of the storm.'
    }
  },
  {
    type: 'location',
    name: 'The City',
    aliases: [],
    fields: {
      type: 'City',
      description: 'A river port three hours inland.',
      atmosphere: 'Rain, diesel, crowded markets.',
      notable_features: 'The maritime archive by the old docks.',
      notes: 'Where Elena grew up.'
    }
  }
];

/**
 * The codex entries of the sample book, unless the codex holds entries
 * already. Answers the ids of the entries by name, seeded now or before.
 * The codex is read without a fallback: a failed read stops the seeding
 * rather than taking the codex for empty and seeding it twice.
 */
async function seedSampleCodex(): Promise<{ ids: Ids; seeded: boolean }> {
  const ids: Ids = new Map();
  const existing = await invoke<{ id: string; name: string }[]>('get_codex_entries');
  if (Array.isArray(existing) && existing.length > 0) {
    for (const e of existing) if (!ids.has(e.name)) ids.set(e.name, e.id);
    return { ids, seeded: false };
  }
  for (const e of SAMPLE_ENTRIES) {
    const made = (await api.createCodexEntry(e.type, e.name)) as { id: string };
    await api.updateCodexEntry(made.id, e.name, JSON.stringify(e.aliases), null, JSON.stringify(e.fields), null);
    ids.set(e.name, made.id);
  }
  return { ids, seeded: true };
}

/**
 * Plotlines and five events, unless the timeline holds some already. The
 * events are placed by their day alone (a new book's timeline counts in days
 * and writes "Day 3" itself): a story-date text of an event's own is what
 * books from older versions carry, and the timeline offers to turn those
 * into periods.
 */
async function seedSampleTimeline(docs: Ids, entries: Ids): Promise<boolean> {
  // Read without fallbacks, as the codex is.
  const [events, plotlines] = await Promise.all([
    invoke<unknown[]>('get_timeline_events'),
    invoke<unknown[]>('get_timeline_plotlines')
  ]);
  if ((Array.isArray(events) && events.length > 0) || (Array.isArray(plotlines) && plotlines.length > 0)) return false;
  const search = (await api.createTimelinePlotline("Elena's search", '#5b8def', entries.get('Elena Voss') ?? null)) as { id: string };
  const past = (await api.createTimelinePlotline("The keeper's past", '#c0564b', entries.get('Marcus Hale') ?? null)) as { id: string };
  const linked = (...names: string[]) => JSON.stringify(names.map((n) => entries.get(n)).filter(Boolean));
  const sample = [
    { title: 'The promise', description: 'Marcus and the keeper make a pact.', key: -12, plotline: past.id, doc: 'Prologue', who: linked('Marcus Hale') },
    { title: 'Elena arrives', description: 'The lighthouse, empty.', key: 0, plotline: search.id, doc: 'Chapter One: The Lighthouse', who: linked('Elena Voss', 'The Lighthouse') },
    { title: 'The journal', description: 'The first clue.', key: 3, plotline: search.id, doc: 'Chapter One: The Lighthouse', who: linked('Elena Voss') },
    { title: 'The storm', description: 'Trapped in the tower.', key: 5, end: 8, plotline: search.id, doc: 'Chapter Two: The Storm', who: linked('Elena Voss', 'The Lighthouse') },
    { title: 'Into the city', description: 'The archive holds the rest.', key: 26, plotline: search.id, doc: 'Chapter Three: Echoes', who: linked('Elena Voss', 'The City') }
  ];
  for (const e of sample) {
    await api.createTimelineEvent({
      title: e.title,
      description: e.description,
      storyDateLabel: '',
      storySortKey: e.key,
      plotlineId: e.plotline,
      documentId: docs.get(e.doc) ?? null,
      endSortKey: e.end ?? null,
      linkedEntryIds: e.who
    });
  }
  return true;
}

/** Opens (repairing or creating) the tour's project and seeds it once; answers its path. */
export async function prepareTourProject(): Promise<string> {
  const dataDir = (await api.getAppDataDir()) as string;
  const path = await invoke<string>('plugin:path|join', {
    paths: [dataDir, TOUR_PROJECT_NAME, `${TOUR_PROJECT_NAME}.parvel`]
  });
  let dbPath = path;
  try {
    const answer = await api.openProject(path);
    if (answer?.status === 'wal_recoverable') await api.repairAndOpenProject(path);
  } catch {
    const created = await api.createProject(TOUR_PROJECT_NAME, dataDir);
    if (created && typeof created.dbPath === 'string') dbPath = created.dbPath;
  }
  await loadProject();
  await loadProjectStyle();
  await loadFonts();
  if (draftCountsAsEmpty(appState.documents, appState.draftId)) {
    await seedSampleBook();
    await loadProject();
  }
  if (!appState.documents.some((d) => d.parent_id === appState.draftId && (d.doc_type === 'chapter' || d.doc_type === 'scene'))) {
    const prologue = (await api.createDocument(appState.draftId!, 'Prologue', 'chapter', storyStart(treeIndex()))) as { id: string };
    await api.setChapterKind(prologue.id, 'prologue');
    await api.seedDocumentContent(prologue.id, SAMPLE_DRAFT[0].content!);
    await api.updateDocumentMeta(prologue.id, SAMPLE_DRAFT[0].synopsis!, '');
    await loadProject();
  }
  // The codex and the timeline each while empty, whatever the Draft held;
  // the events link to the chapters of those names that the Draft holds.
  const codex = await seedSampleCodex();
  const timeline = await seedSampleTimeline(draftDocumentIds(appState.documents, appState.draftId), codex.ids);
  if (codex.seeded || timeline) await loadProject();
  tourState.projectPath = appState.projectPath ?? dbPath;
  const trashId = appState.trashId;
  const first = appState.documents.find(
    (d) => d.doc_type === 'chapter' && d.parent_id !== trashId
  );
  if (first) openDocument(first);
  return tourState.projectPath;
}
