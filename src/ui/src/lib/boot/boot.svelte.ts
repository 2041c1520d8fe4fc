// What every window does from its first frame until the page is on screen
// (settings, theme, showing the window, the project handed over at start,
// backend events), and the main window's close flow.

import { tick } from 'svelte';
import { api } from '../client/api';
import { invoke, isMainWindow, listen, onCloseRequested, type Unlisten } from '../client/transport';
import {
  appState,
  flushAllPendingSaves,
  flushCodexSave,
  flushFormSaves,
  flushMetaSave,
  getActiveDoc,
  mayLeaveBook,
  openProjectSafely,
  showToast,
  standardAfterOpen
} from '../stores/app.svelte';
import { workspaceHooks } from '../stores/hooks';
import { applyGlobalConfig, loadGlobalConfig, settings } from '../stores/settings.svelte';
import { dropKeptStart, keptStartShown } from './keptStart';
import { flushProjectStyleSave } from '../stores/style.svelte';
import { typedInputSettled, watchTypedInput } from '../stores/typedInput';

export const bootState = $state({
  // A start that shows the kept start screen needs no cover over the page.
  splashVisible: typeof document === 'undefined' || !keptStartShown(),
  splashFading: false,
  settingsLoaded: false,
  startDecided: false,
  pendingFileTaken: false
});

/** Onboarding covers everything while the settings say setup is not done. */
export const onboardingState = $state({ decided: false, open: false });

export function onboardingShouldOpen(): boolean {
  return bootState.settingsLoaded && bootState.startDecided && settings.setup_done !== true;
}

export const SHOW_DELAY_MS = 50;
export const SPLASH_FADE_MS = 1300;
export const CLOSE_BACKUP_TIMEOUT_MS = 10_000;
/** How long the close flow waits for pending content saves of a backend that no longer answers. */
export const CLOSE_SAVE_TIMEOUT_MS = 30_000;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface BootOptions {
  /** Reloads the page (after "open-parvel-file"). */
  reload?: () => void;
  /** Called once start is decided (the page may render). */
  onStartDecided?: () => void;
}

/**
 * The root layout's mount, in order: settings, listeners, the close
 * handler (main window), theme and show, start decided, then the project
 * handed over at start. Every step is guarded on its own.
 */
export async function bootWindow(options: BootOptions = {}): Promise<Unlisten[]> {
  const stops: Unlisten[] = [];
  const reload = options.reload ?? (() => window.location.reload());
  watchTypedInput();

  await loadGlobalConfig();
  bootState.settingsLoaded = true;

  // The subscriptions go out together, in this order, and are answered
  // while the theme is applied and the window waits to be shown; the boot
  // waits for their answers just before it shows the window.
  const keep = (stop: Unlisten) => {
    stops.push(stop);
  };
  const subscribed: Promise<void>[] = [
    listen<string>('open-parvel-file', ({ payload }) => {
      void openProjectSafely(String(payload), () => reload());
    }).then(keep, (err: unknown) => console.error('Failed to set up file listener:', err)),
    Promise.all([
      listen<string>('backup-status', ({ payload }) => {
        appState.backingUp = payload === 'started';
      }).then(keep),
      listen<string>('backup-error', ({ payload }) => {
        showToast(`Backup failed: ${String(payload)}`);
      }).then(keep)
    ]).then(
      () => {},
      (err: unknown) => console.error('Failed to set up backup listeners:', err)
    )
  ];
  if (isMainWindow()) {
    subscribed.push(
      onCloseRequested(() => mainWindowCloseFlow()).then(keep, (err: unknown) =>
        console.error('Failed to set up close-backup handler:', err)
      )
    );
  }

  try {
    applyGlobalConfig();
  } catch (err) {
    console.error('[theme] apply failed:', err);
  }
  await sleep(SHOW_DELAY_MS);
  await Promise.all(subscribed);
  // A pop-out is shown by the main window; asking for the main window here
  // would take the focus from the pop-out that has just come up.
  if (isMainWindow()) {
    try {
      await invoke('show_main_window');
    } catch {
      // the window may already be visible
    }
  }

  bootState.startDecided = true;
  onboardingState.decided = true;
  // With the start screen kept from the last start up, the page's own
  // screen takes its place at once, with no cover to fade.
  const kept = keptStartShown() !== null;
  if (kept) bootState.splashVisible = false;
  else bootState.splashFading = true;
  options.onStartDecided?.();
  if (kept) void tick().then(() => dropKeptStart());
  else
    setTimeout(() => {
      bootState.splashVisible = false;
    }, SPLASH_FADE_MS);

  await takePendingFile();
  return stops;
}

/**
 * Opens the project named at start, once per window. The start opened it
 * already when it could, and the page's own mount loaded it; a book it
 * could not open as it is (one from elsewhere, read into a new file; one
 * with a log beside it) is opened here, and loaded into the window here.
 */
export async function takePendingFile(): Promise<void> {
  if (bootState.pendingFileTaken) return;
  bootState.pendingFileTaken = true;
  try {
    const path = await invoke<string | null>('get_pending_file_to_open');
    if (path)
      await openProjectSafely(path, async (answer) => {
        if (appState.projectOpen && appState.projectPath === (answer?.dbPath ?? path)) return;
        await standardAfterOpen(answer);
      });
  } catch (err) {
    console.error('Failed to open the file Parvel was started with:', err);
  }
}

/**
 * The main window's close flow. Before anything else every open
 * form stores its edit (the timeline event, a comment being typed, the
 * settings) and every pending content save is sent and awaited (editors
 * whose autosave delay has not run out, pop-out windows, continuous-view
 * sections), so closing the window never loses the last edit, and the
 * style, the synopsis and notes and the codex are saved. Then the last
 * open document and the writing sessions are saved; a backup
 * runs for at most 10 s; the project is marked closed cleanly unless the
 * backup timed out. Each step runs even when an earlier one failed. Text
 * or any other change the book refused to store is not dropped unasked: the writer may save a
 * copy, close without it, or stay; the flow answers false to stay open.
 */
export async function mainWindowCloseFlow(
  backupTimeoutMs = CLOSE_BACKUP_TIMEOUT_MS,
  saveTimeoutMs = CLOSE_SAVE_TIMEOUT_MS
): Promise<boolean> {
  if (!appState.projectOpen) return true;

  // Keys typed before the close and not yet handled go into their fields first.
  await typedInputSettled();
  // The open forms first: what one writes into a text (a comment's mark)
  // goes out with the content saves.
  const formsKept = await raceTimeout(flushFormSaves(), saveTimeoutMs).catch((err: unknown) => {
    console.error('Save open forms before window close failed:', err);
    return 'failed' as const;
  });
  if (formsKept === 'timeout') console.error('Saving the open forms before window close took too long; going on');
  // Pop-outs go with the main window without a close request of their own:
  // their last text is collected first.
  const saved = await raceTimeout(
    workspaceHooks.collectPopoutText().then(() => flushAllPendingSaves()),
    saveTimeoutMs
  ).catch((err: unknown) => {
    console.error('Save pending content before window close failed:', err);
    return 'failed' as const;
  });
  if (saved === 'timeout') console.error('Saving pending content before window close took too long; going on');
  try {
    await flushProjectStyleSave();
  } catch (err) {
    console.error('Save project style before window close failed:', err);
  }
  try {
    await flushMetaSave();
  } catch (err) {
    console.error('Save synopsis/notes before window close failed:', err);
  }
  try {
    await flushCodexSave();
  } catch (err) {
    console.error('Save Codex entry before window close failed:', err);
  }
  // Only now is it known what the book refused to store.
  if (!(await mayLeaveBook('close'))) return false;
  const active = getActiveDoc();
  if (active) {
    try {
      await invoke('set_last_open_doc_id', { docId: active.id });
    } catch (err) {
      console.error('Save last-open doc before window close failed:', err);
    }
  }
  try {
    await workspaceHooks.flushAllWritingSessions();
  } catch (err) {
    console.error('Record writing session before window close failed:', err);
  }

  const backup = api.backupProjectNow().then(
    () => 'done' as const,
    (err: unknown) => {
      console.error('Backup before window close failed:', err);
      return 'failed' as const;
    }
  );
  const outcome = await raceTimeout(backup, backupTimeoutMs);
  if (outcome === 'timeout') {
    console.warn('Backup before window close took over 10 s; closing without it');
    return true;
  }
  try {
    await api.markProjectClosedCleanly();
  } catch {
    // nothing more to do while closing
  }
  return true;
}

/** Settles with the promise's value, or with 'timeout' after `ms`. */
function raceTimeout<T>(promise: Promise<T>, ms: number): Promise<T | 'timeout'> {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const timedOut = new Promise<'timeout'>((resolve) => {
    timer = setTimeout(() => resolve('timeout'), ms);
  });
  return Promise.race([promise, timedOut]).finally(() => {
    if (timer !== null) clearTimeout(timer);
  });
}

/** Suppresses the web view's own context menu outside text fields and the editor. */
export function contextMenuAllowed(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  if (!el) return false;
  return !!el.closest('input, textarea, [contenteditable="true"], .manuscript-editor');
}

function editableTarget(target: EventTarget | null): boolean {
  const el = target instanceof HTMLElement ? target : null;
  if (!el) return false;
  if (el.isContentEditable || el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement && !el.readOnly;
}

/** Installs the document handlers every window has; returns their remover. */
export function installDocumentHandlers(doc: Document = document): Unlisten {
  const onContextMenu = (e: Event) => {
    if (!contextMenuAllowed(e.target)) e.preventDefault();
  };
  const isMac = typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');
  const onKeyDown = (e: KeyboardEvent) => {
    if (!isMac) return;
    if (!(e.metaKey && e.shiftKey && !e.altKey && !e.ctrlKey && e.key.toLowerCase() === 'v')) return;
    if (!editableTarget(e.target)) return;
    e.preventDefault();
    api.pasteAsPlainText().catch((err: unknown) => console.error('Paste and Match Style failed:', err));
  };
  doc.addEventListener('contextmenu', onContextMenu);
  doc.addEventListener('keydown', onKeyDown, true);
  return () => {
    doc.removeEventListener('contextmenu', onContextMenu);
    doc.removeEventListener('keydown', onKeyDown, true);
  };
}

/** Resets the boot flags (tests). */
export function resetBootState(): void {
  Object.assign(bootState, {
    splashVisible: true,
    splashFading: false,
    settingsLoaded: false,
    startDecided: false,
    pendingFileTaken: false
  });
  Object.assign(onboardingState, { decided: false, open: false });
}
