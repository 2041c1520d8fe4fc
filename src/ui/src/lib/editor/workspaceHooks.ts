// The editor's part of the workspace hooks: the shared-copy cache and the
// writing bursts. Active minutes are counted by the workspace clock of the
// goal module.

import { collectPopoutAnswers, MSG } from '../client/windowMessages';
import { appState } from '../stores/app.svelte';
import { setWorkspaceHooks } from '../stores/hooks';
import { dropAll, liveEditorHolds } from './docCache';
import { flushAllBursts } from './bursts';

/** Flushes this window's bursts, then asks the pop-outs for theirs and waits at most a second for their answers. */
export async function flushAllWritingSessions(): Promise<void> {
  await flushAllBursts();
  await collectPopoutAnswers(MSG.flushWritingSessions, MSG.writingSessionsFlushed, appState.poppedOutDocIds ?? []);
}

export function installEditorHooks(): () => void {
  setWorkspaceHooks({
    dropEditorCache: (keep) => dropAll(keep),
    liveEditorHolds,
    flushAllWritingSessions
  });
  return () => {};
}
