// Snapshots of one document: the list in the inspector's Versions tab, the
// pane that shows one read only beside the current text, and the restore
// that keeps the current text as a snapshot first.

import { api } from '../../client/api';
import {
  appState,
  findDoc,
  flushAllPendingSaves,
  getActiveDoc,
  newPane,
  showToast,
  updateDocContent,
  updateDocTitleImage,
  type DocumentRow,
  type Pane
} from '../../stores/app.svelte';
import { setWorkspaceHooks } from '../../stores/hooks';
import { showReplacedDocument, syncOpenDocuments } from '../../stores/popoutSync';

export interface Snapshot {
  id: string;
  document_id: string;
  content: string;
  message: string;
  created_at: string;
  /** The chapter image file at the time; "" when there was none; absent for old snapshots. */
  title_image?: string | null;
}

export interface SnapshotView {
  snap: Snapshot;
  paneId: string;
  addedPane: boolean;
}

function parseTime(iso: string): Date {
  return new Date(iso.includes('T') || iso.endsWith('Z') ? iso : iso.replace(' ', 'T') + 'Z');
}

/** Day, short month, year, hour and minute: the title of an unnamed snapshot. */
export function snapshotDate(iso: string): string {
  return parseTime(iso).toLocaleString(undefined, { day: 'numeric', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });
}

/** Day, short month, hour and minute: the pane head and the list's second line. */
export function snapshotTime(iso: string): string {
  return parseTime(iso).toLocaleString(undefined, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' });
}

export function snapshotTitle(snap: Pick<Snapshot, 'message' | 'created_at'>): string {
  return snap.message ? snap.message : snapshotDate(snap.created_at);
}

// ---------------------------------------------------------------------------
// The list

let listToken = 0;

export async function loadSnapshots(docId: string): Promise<void> {
  const token = ++listToken;
  appState.snapshotsLoading = true;
  try {
    const list = ((await api.getSnapshots(docId)) as Snapshot[]) ?? [];
    if (token === listToken) appState.snapshots = list;
  } finally {
    if (token === listToken) appState.snapshotsLoading = false;
  }
}

export async function createDocSnapshot(doc: DocumentRow, name: string): Promise<Snapshot> {
  const content = (await api.getDocumentContent(doc.id)) as string;
  const snap = (await api.createSnapshot(doc.id, content ?? (findDoc(doc.id) ?? doc).content ?? '', name.trim())) as Snapshot;
  if (getActiveDoc()?.id === doc.id) appState.snapshots = [snap, ...appState.snapshots];
  return snap;
}

export async function renameSnapshotById(id: string, name: string): Promise<void> {
  const message = name.trim();
  await api.renameSnapshot(id, message);
  for (const s of appState.snapshots as Snapshot[]) if (s.id === id) s.message = message;
  const view = appState.snapshotView as SnapshotView | null;
  if (view && view.snap.id === id) view.snap = { ...view.snap, message };
}

export async function deleteSnapshotById(id: string): Promise<void> {
  await api.deleteSnapshot(id);
  const view = appState.snapshotView as SnapshotView | null;
  if (view && view.snap.id === id) closeSnapshotView();
  appState.snapshots = (appState.snapshots as Snapshot[]).filter((s) => s.id !== id);
}

// ---------------------------------------------------------------------------
// The pane

/** Which pane shows a snapshot of `docId`: its index, or -1 when a pane is to be added. */
export function snapshotPaneFor(panes: readonly Pane[], docId: string): number {
  const showing = panes.findIndex((p) => !!p.snapshotId);
  if (showing >= 0) return showing;
  if (panes.length <= 1) return -1;
  for (let i = panes.length - 1; i >= 0; i--) if (panes[i].activeDocId !== docId) return i;
  return panes.length - 1;
}

export function openSnapshotView(snap: Snapshot): void {
  const view = appState.snapshotView as SnapshotView | null;
  if (view?.snap.id === snap.id) return;
  if (appState.activeViewMode !== 'editor') appState.activeViewMode = 'editor';
  const panes = appState.panes;
  const kept = view ? panes.find((p) => p.id === view.paneId) : undefined;
  if (kept && view) {
    kept.snapshotId = snap.id;
    appState.snapshotView = { snap, paneId: kept.id, addedPane: view.addedPane };
  } else {
    let index = snapshotPaneFor(panes, snap.document_id);
    let added = false;
    if (index < 0) {
      panes.push(newPane(snap.document_id));
      index = panes.length - 1;
      added = true;
    }
    panes[index].snapshotId = snap.id;
    appState.snapshotView = { snap, paneId: panes[index].id, addedPane: added };
  }
  const docPane = appState.panes.findIndex((p) => !p.snapshotId && p.activeDocId === snap.document_id);
  if (docPane >= 0) appState.focusedPaneIndex = docPane;
}

export function closeSnapshotView(): void {
  const view = appState.snapshotView as SnapshotView | null;
  appState.snapshotView = null;
  appState.snapshotCompare = null;
  if (!view) return;
  const index = appState.panes.findIndex((p) => p.id === view.paneId);
  if (index < 0) return;
  if (view.addedPane && appState.panes.length > 1) {
    appState.panes.splice(index, 1);
    appState.focusedPaneIndex = Math.min(appState.focusedPaneIndex, appState.panes.length - 1);
  } else appState.panes[index].snapshotId = null;
}

/** Whether a document is gone or lies in the Trash (looking up to 64 levels). */
export function docGoneOrTrashed(docId: string): boolean {
  let doc = findDoc(docId);
  if (!doc) return true;
  for (let i = 0; i < 64 && doc; i++) {
    if (doc.id === appState.trashId) return true;
    doc = findDoc(doc.parent_id ?? null);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Restore

let restoring = false;
export const restoreState = $state({ running: false });

export function missingPicturesNote(n: number): string {
  if (n <= 0) return '';
  return n === 1 ? " One picture in the text had been deleted and couldn't come back." : ` ${n} pictures in the text had been deleted and couldn't come back.`;
}

/**
 * Puts a snapshot back. Every edit of the document still waiting in any
 * pane, continuous-view section or pop-out is sent first, so none of them
 * can write the old text over the restored one afterwards.
 */
export async function confirmSnapshotRestore(snap: Snapshot, missingImages = 0): Promise<boolean> {
  if (restoring) return false;
  restoring = true;
  restoreState.running = true;
  const title = snapshotTitle(snap);
  const docId = snap.document_id;
  try {
    await syncOpenDocuments();
    try {
      await flushAllPendingSaves();
    } catch (err) {
      console.error('Save before restoring a snapshot failed:', err);
    }
    const result = (await api.restoreSnapshotSafely(snap.id, `Before restoring “${title}”`)) as { image_restored?: boolean } | null;
    const content = (await api.getDocumentContent(docId)) as string;
    updateDocContent(docId, content);
    let imageKept = false;
    if (snap.title_image === '') updateDocTitleImage(docId, null);
    else if (snap.title_image) {
      if (result?.image_restored) updateDocTitleImage(docId, snap.title_image);
      else imageKept = true;
    }
    closeSnapshotView();
    if (getActiveDoc()?.id === docId) await loadSnapshots(docId);
    await showReplacedDocument(docId);
    showToast(
      `Restored “${title}”. Your previous text is kept in Versions as Before restoring “${title}”.` +
        (imageKept ? ' The chapter image it had was deleted from the project, so the current one stays.' : '') +
        missingPicturesNote(missingImages),
      'success'
    );
    return true;
  } catch (err) {
    showToast(`The snapshot could not be restored: ${err instanceof Error ? err.message : String(err)}`);
    return false;
  } finally {
    restoring = false;
    restoreState.running = false;
  }
}

export function installSnapshotHooks(): void {
  setWorkspaceHooks({ loadSnapshots });
}
