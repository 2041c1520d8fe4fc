// The guided tour's own book: a project named "Parvel Tour" in the
// application data folder (so no recent list shows it), opened or repaired
// when it exists, else created, and seeded with a small sample book the
// first time its Draft holds nothing but the special pages every new
// project starts with.

import { api } from '../client/api';
import { invoke } from '../client/transport';
import { appState, loadProject, openDocument, SPECIAL_PAGE_TYPES, type DocumentRow } from '../stores/app.svelte';
import { loadFonts, loadProjectStyle } from '../stores/style.svelte';
import { TOUR_PROJECT_NAME, tourState } from './tour.svelte';

const SPECIAL = new Set<string>(SPECIAL_PAGE_TYPES);

/** A Draft counts as empty while it holds only special pages (title page, copyright…). */
export function draftCountsAsEmpty(docs: DocumentRow[], draftId: string | null): boolean {
  if (!draftId) return false;
  return !docs.some((d) => d.parent_id === draftId && !SPECIAL.has(String(d.doc_type)));
}

interface SeedNode {
  name: string;
  type: 'folder' | 'chapter' | 'scene';
  position: number;
  synopsis?: string;
  content?: string;
  children?: SeedNode[];
}

const p = (text: string) => `<p>${text}</p>`;

const SAMPLE_DRAFT: SeedNode[] = [
  { name: 'Prologue', type: 'chapter', position: 0, synopsis: 'A light goes dark on the coast.', content: p('The lamp went out at a quarter past two.') },
  {
    name: 'Part One: The Coast',
    type: 'folder',
    position: 1,
    children: [
      {
        name: 'Chapter One: The Lighthouse',
        type: 'chapter',
        position: 0,
        synopsis: 'Elena arrives at her late uncle’s lighthouse.',
        content: p('The road ended where the cliffs began.'),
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
        children: [
          {
            name: 'The Logbook Entry',
            type: 'scene',
            position: 0,
            content: '<h2>I.</h2><p>The keeper’s last entry was short.</p><h2>II.</h2><p>The rest of the page was torn away.</p>'
          }
        ]
      }
    ]
  },
  {
    name: 'Part Two: The City',
    type: 'folder',
    position: 2,
    children: [
      { name: 'Chapter Three: Echoes', type: 'chapter', position: 0, synopsis: 'The trail leads inland.', content: p('The city smelled of rain and diesel.') }
    ]
  }
];

async function seedNode(parentId: string, node: SeedNode): Promise<void> {
  const doc = (await api.createDocument(parentId, node.name, node.type, node.position)) as { id: string };
  if (node.content) await api.updateDocumentContent(doc.id, node.content);
  if (node.synopsis) await api.updateDocumentMeta(doc.id, node.synopsis, '');
  for (const child of node.children ?? []) await seedNode(doc.id, child);
}

/** Seeds the sample book's Draft, research folders and a trashed scene. */
async function seedSampleBook(): Promise<void> {
  const draftId = appState.draftId!;
  for (const node of SAMPLE_DRAFT) await seedNode(draftId, node);
  if (appState.researchId) {
    await api.createDocument(appState.researchId, 'Background Notes', 'folder', 0);
    await api.createDocument(appState.researchId, 'Character Studies', 'folder', 1);
  }
  const cut = (await api.createDocument(draftId, 'Deleted Scene: The Argument', 'scene', 99)) as { id: string };
  await api.trashDocument(cut.id);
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
  tourState.projectPath = appState.projectPath ?? dbPath;
  const trashId = appState.trashId;
  const first = appState.documents.find(
    (d) => d.doc_type === 'chapter' && d.parent_id !== trashId
  );
  if (first) openDocument(first);
  return tourState.projectPath;
}
