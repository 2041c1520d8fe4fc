// Opening a codex entry from anywhere: the codex view picks up the pending id
// when it mounts (or at once when it is showing) and opens that entry.
import { appState } from '../../stores/app.svelte';

/** Shows the codex with the given entry open. */
export function openCodexEntry(id: string): void {
  appState.pendingCodexSelectId = id;
  appState.activeViewMode = 'codex';
}
