// The editor's part of the workspace hooks: the shared-copy cache, the
// writing bursts and minutes, and the one-second tick that counts active
// writing seconds until the sprint timer drives it.

import { emit, listen } from '../client/transport';
import { appState } from '../stores/app.svelte';
import { setWorkspaceHooks } from '../stores/hooks';
import { dropAll, liveEditorHolds } from './docCache';
import { flushActiveMinutes, flushAllBursts, tickIfActive } from './bursts';

export const POPOUT_ANSWER_MS = 1000;

/** Flushes this window's bursts, then asks the pop-outs for theirs and waits at most a second for their answers. */
export async function flushAllWritingSessions(): Promise<void> {
  await flushAllBursts();
  const waiting = new Set(appState.poppedOutDocIds ?? []);
  if (waiting.size === 0) return;
  let stop: (() => void) | null = null;
  await new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, POPOUT_ANSWER_MS);
    listen<{ docId?: string }>('writing-sessions-flushed', (m) => {
      if (m.payload?.docId) waiting.delete(m.payload.docId);
      if (waiting.size === 0) {
        clearTimeout(timer);
        resolve();
      }
    })
      .then((un) => {
        stop = un;
        return emit('flush-writing-sessions');
      })
      .catch(() => {
        clearTimeout(timer);
        resolve();
      });
  });
  (stop as (() => void) | null)?.();
}

export function installEditorHooks(): () => void {
  setWorkspaceHooks({
    dropEditorCache: (keep) => dropAll(keep),
    liveEditorHolds,
    flushAllWritingSessions,
    flushActiveMinutes: () => flushActiveMinutes()
  });
  const tick = setInterval(() => tickIfActive(), 1000);
  return () => clearInterval(tick);
}
