// The application update flow of the main window: one check after start-up,
// asking before installing, the download's progress, the restart, and a retry
// when the install fails. The frame draws the dialogs and the progress chip.

import { invoke, isMainWindow, listen } from '../client/transport';

export interface AppUpdate {
  rid?: number;
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string;
  [key: string]: unknown;
}

export type UpdatePhase = 'downloading' | 'installing' | 'restarting';

export const appUpdateState = $state({
  pending: null as AppUpdate | null,
  failed: null as AppUpdate | null,
  failedMessage: null as string | null,
  progress: null as { phase: UpdatePhase; pct: number } | null,
  checking: false,
  lastCheckResult: null as null | 'found' | 'up-to-date' | 'error'
});

export function resetUpdateState(): void {
  Object.assign(appUpdateState, {
    pending: null,
    failed: null,
    failedMessage: null,
    progress: null,
    checking: false,
    lastCheckResult: null
  });
}

export const UNKNOWN_UPDATE_ERROR = 'An unknown error occurred.';
export const UPDATE_FAILED_SUFFIX = ' You can retry, or download the latest version manually from the Parvel website.';

export function updateAvailableText(version: string): string {
  return `Version ${version} is ready to install. Install and restart now?`;
}

/**
 * Whether the program installs its own updates. On Linux it never does: the
 * package manager that installed it brings the new version, so the prompt
 * only says where the update comes from.
 */
export function installsOwnUpdates(userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent): boolean {
  return !/Linux|X11|CrOS/.test(userAgent) || /Android/.test(userAgent);
}

/** The prompt for a newer version that the package manager brings. */
export function packageManagerUpdateText(update: Pick<AppUpdate, 'version' | 'currentVersion'>): string {
  const have = update.currentVersion ? ` (you have ${update.currentVersion})` : '';
  return (
    `Version ${update.version} of Parvel is available${have}. ` +
    "Parvel is updated through your system's package manager: install the new version there, then restart Parvel."
  );
}

/** The About section's line for a found version. */
export function foundUpdateLine(version: string, ownInstall: boolean = installsOwnUpdates()): string {
  return ownInstall
    ? `Version ${version} is available. Follow the install prompt.`
    : `Version ${version} is available through your package manager.`;
}

export function updateFailedText(message: string | null): string {
  return (message || UNKNOWN_UPDATE_ERROR) + UPDATE_FAILED_SUFFIX;
}

export function updateChipText(progress: { phase: UpdatePhase; pct: number }): string {
  if (progress.phase === 'downloading') return `Downloading update… ${progress.pct}%`;
  return progress.phase === 'installing' ? 'Installing update…' : 'Restarting…';
}

function errorText(err: unknown): string {
  if (err && typeof err === 'object' && 'message' in err && typeof err.message === 'string') return err.message;
  return String(err);
}

export async function checkForUpdate(): Promise<void> {
  appUpdateState.checking = true;
  appUpdateState.lastCheckResult = null;
  try {
    const found = await invoke<AppUpdate | null>('plugin:updater|check');
    if (found && typeof found === 'object') {
      appUpdateState.pending = found;
      appUpdateState.lastCheckResult = 'found';
    } else {
      appUpdateState.lastCheckResult = 'up-to-date';
    }
  } catch (err) {
    console.error('Update check failed:', err);
    appUpdateState.lastCheckResult = 'error';
  } finally {
    appUpdateState.checking = false;
  }
}

let checkedAtStart = false;

/** The one check after the main window's start-up; pop-outs never check. */
export function checkForUpdateAtStart(): void {
  if (checkedAtStart || !isMainWindow()) return;
  checkedAtStart = true;
  void checkForUpdate();
}

export interface ProgressMessage {
  event: 'Started' | 'Progress' | 'Finished';
  data?: { contentLength?: number | null; chunkLength?: number };
}

/** Follows the download's channel messages into `progress`. */
export function progressTracker(): (m: ProgressMessage) => void {
  let received = 0;
  let total = 0;
  return (m) => {
    if (m.event === 'Started') {
      total = Number(m.data?.contentLength) || 0;
    } else if (m.event === 'Progress') {
      received += Number(m.data?.chunkLength) || 0;
      const previous = appUpdateState.progress?.pct ?? 0;
      const pct = total > 0 ? Math.min(100, Math.round((received / total) * 100)) : previous;
      appUpdateState.progress = { phase: 'downloading', pct };
    } else if (m.event === 'Finished') {
      appUpdateState.progress = { phase: 'installing', pct: 100 };
    }
  };
}

let channelSeq = 0;

async function install(update: AppUpdate): Promise<void> {
  appUpdateState.progress = { phase: 'downloading', pct: 0 };
  const onMessage = progressTracker();
  // The progress channel is an event of its own that the shell sends to.
  const channel = `updater-progress-${Date.now()}-${++channelSeq}`;
  const stop = await listen<ProgressMessage>(channel, ({ payload }) => onMessage(payload)).catch(() => null);
  try {
    await invoke('plugin:updater|download_and_install', { onEvent: channel, rid: update.rid });
    appUpdateState.progress = { phase: 'restarting', pct: 100 };
    await invoke('plugin:process|restart');
  } catch (err) {
    console.error('Update install failed:', err);
    appUpdateState.progress = null;
    appUpdateState.failed = update;
    appUpdateState.failedMessage = errorText(err);
  } finally {
    stop?.();
  }
}

export async function installPendingUpdate(): Promise<void> {
  const update = appUpdateState.pending;
  if (!update) return;
  appUpdateState.pending = null;
  await install(update);
}

export async function retryFailedUpdate(): Promise<void> {
  const update = appUpdateState.failed;
  if (!update) return;
  appUpdateState.failed = null;
  appUpdateState.failedMessage = null;
  await install(update);
}

export function dismissPendingUpdate(): void {
  appUpdateState.pending = null;
}

export function dismissFailedUpdate(): void {
  appUpdateState.failed = null;
  appUpdateState.failedMessage = null;
}
