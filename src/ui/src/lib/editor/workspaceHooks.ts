// The editor's part of the workspace hooks: the shared-copy cache, the
// writing bursts and minutes, and the one-second tick that counts active
// writing seconds until the sprint timer drives it.

import { setWorkspaceHooks } from '../stores/hooks';
import { dropAll, liveEditorHolds } from './docCache';
import { flushActiveMinutes, flushAllBursts, tickIfActive } from './bursts';

export function installEditorHooks(): () => void {
  setWorkspaceHooks({
    dropEditorCache: (keep) => dropAll(keep),
    liveEditorHolds,
    flushAllWritingSessions: () => flushAllBursts(),
    flushActiveMinutes: () => flushActiveMinutes()
  });
  const tick = setInterval(() => tickIfActive(), 1000);
  return () => clearInterval(tick);
}
