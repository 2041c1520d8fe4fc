// The main window's pop-out editor windows: opening a document in a
// floating window of its own (or bringing its window to the front), keeping
// the set of popped-out documents in step with the shell's windows, and
// closing them all when a project is loaded or closed.

import { tick } from 'svelte';
import { api } from '../client/api';
import { invoke, listen, WINDOW_DESTROYED_EVENT } from '../client/transport';
import { refusesPopout, popoutRefusal } from '../views/continuous/continuous';
import {
  appState,
  currentProjectGeneration,
  docOpenInPane,
  findDoc,
  flushSave,
  openDocument,
  patchDoc,
  projectGenerationIsStale,
  removePane,
  showToast
} from './app.svelte';
import { setWorkspaceHooks } from './hooks';
import { flushPopoutSave, focusPopout, syncOpenDocuments } from './popoutSync';

export const POPOUT_LABEL_PREFIX = 'popout-';
/** The shell's notification to the page that asked for a window: it now exists. */
export const WINDOW_CREATED_EVENT = 'window:created';

export function popoutLabel(id: string): string {
  return `${POPOUT_LABEL_PREFIX}${id}`;
}

/** Whether windows are opened without taking the focus (set from outside the page only). */
export function quietWindows(): boolean {
  return typeof window !== 'undefined' && (window as { __parvelQuietWindows?: unknown }).__parvelQuietWindows === true;
}

const isMac = () => typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');

/** What the shell is asked for when a document gets a floating window. */
export function popoutWindowOptions(id: string, name: string, quiet = quietWindows(), mac = isMac()): Record<string, unknown> {
  const options: Record<string, unknown> = {
    label: popoutLabel(id),
    url: `/#/popout/${id}`,
    title: name,
    width: 780,
    height: 640,
    resizable: true,
    focus: !quiet
  };
  // A window owned by the main one stays above it and closes with it; the
  // Mac has no owned windows, so it floats on top until it has come up.
  if (mac) options.alwaysOnTop = !quiet;
  else options.parent = 'main';
  options.dragDropEnabled = false;
  return options;
}

let watching: Promise<void> | null = null;

/** Documents taken out of a pane into a window, with the project they were taken from. */
const takenFromPane = new Map<string, number>();

/**
 * A closed window's document goes back into a pane it left empty (or any
 * empty pane), once its last text is saved, unless another project was
 * opened meanwhile or the writer has filled every pane since.
 */
async function bringBack(id: string): Promise<void> {
  const generation = takenFromPane.get(id);
  takenFromPane.delete(id);
  if (generation === undefined || projectGenerationIsStale(generation)) return;
  await flushPopoutSave();
  const doc = findDoc(id);
  const pane = appState.panes.findIndex((p) => !p.activeDocId && !p.activeResearchItemId);
  if (!doc || pane < 0 || docOpenInPane(id) >= 0 || appState.poppedOutDocIds.has(id) || projectGenerationIsStale(generation)) return;
  appState.focusedPaneIndex = pane;
  await openDocument(doc);
}

/** Follows the shell's window notifications once per page: created pop-outs come up, destroyed ones are forgotten. */
function watchWindows(): Promise<void> {
  watching ??= Promise.all([
    listen<string>(WINDOW_DESTROYED_EVENT, (m) => {
      const label = typeof m.payload === 'string' ? m.payload : '';
      if (!label.startsWith(POPOUT_LABEL_PREFIX)) return;
      const id = label.slice(POPOUT_LABEL_PREFIX.length);
      appState.poppedOutDocIds.delete(id);
      void bringBack(id);
    }),
    listen<string>(WINDOW_CREATED_EVENT, (m) => {
      const label = typeof m.payload === 'string' ? m.payload : '';
      if (label.startsWith(POPOUT_LABEL_PREFIX)) void bringUp(label);
    })
  ]).then(
    () => {},
    (err) => {
      watching = null;
      console.error('[popout] cannot follow the windows:', err);
    }
  );
  return watching;
}

async function bringUp(label: string): Promise<void> {
  try {
    await invoke('plugin:window|show', { label });
    if (quietWindows()) return;
    await invoke('plugin:window|set_focus', { label });
  } catch (err) {
    console.error(`[popout] cannot show ${label}:`, err);
    return;
  }
  if (!isMac()) return;
  setTimeout(() => {
    invoke('plugin:window|set_always_on_top', { label, value: false }).catch((err) =>
      console.error('Failed to clear popout always-on-top:', err)
    );
  }, 300);
}

async function windowExists(label: string): Promise<boolean> {
  try {
    const labels = await invoke<unknown>('plugin:window|get_all_windows');
    return Array.isArray(labels) && labels.includes(label);
  } catch {
    return false;
  }
}

/** Opens a document in a floating window, or brings its window to the front. */
export async function popoutDocument(id: string, name: string): Promise<void> {
  const pane = docOpenInPane(id);
  if (refusesPopout(id, pane >= 0, appState.activeViewMode === 'scrivenings')) {
    showToast(popoutRefusal(name));
    return;
  }
  if (pane >= 0) {
    await syncOpenDocuments();
    // A save the book refuses leaves the text in the store, which the pop-out shows.
    await flushSave().catch((err: unknown) => console.error('[popout] save before the pop-out failed:', err));
    const at = docOpenInPane(id);
    if (at >= 0) {
      if (appState.panes.length > 1) removePane(at);
      else appState.panes[at].activeDocId = null;
    }
    await tick();
  }
  const label = popoutLabel(id);
  if (await windowExists(label)) {
    await focusPopout(id);
    return;
  }
  if (!findDoc(id)?.content) {
    const text = await api.getDocumentContent(id);
    patchDoc(id, { content: text });
  }
  await watchWindows();
  appState.poppedOutDocIds.add(id);
  if (pane >= 0) takenFromPane.set(id, currentProjectGeneration());
  invoke('plugin:webview|create_webview_window', { options: popoutWindowOptions(id, name) }).catch((err) => {
    // The shell refused the window: the document stays workable in a pane.
    appState.poppedOutDocIds.delete(id);
    takenFromPane.delete(id);
    console.error(`[popout] the window for ${id} was not created:`, err);
    showToast(`Could not open "${name}" in a floating window: ${String(err)}`);
  });
}

/** Asks every pop-out window to close (each hands over its last text first). */
export async function closeAllPopouts(): Promise<void> {
  const ids = [...appState.poppedOutDocIds];
  if (ids.length === 0) return;
  let labels: unknown = null;
  try {
    labels = await invoke('plugin:window|get_all_windows');
  } catch {
    // close by label all the same
  }
  await Promise.all(
    ids.map(async (id) => {
      const label = popoutLabel(id);
      if (Array.isArray(labels) && !labels.includes(label)) return;
      try {
        await invoke('plugin:window|close', { label });
      } catch (err) {
        console.error(`Failed to close popout for ${id}:`, err);
      }
    })
  );
}

/** Forgets the window watch (tests). */
export function resetPopoutWindows(): void {
  watching = null;
  takenFromPane.clear();
}

export function installPopoutWindowHooks(): void {
  setWorkspaceHooks({ popoutDocument, closeAllPopouts });
}
