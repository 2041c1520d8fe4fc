// Opening a codex entry from the timeline: the timeline switches to the codex
// view and hands the entry to whoever opens entries there.

import { appState } from '../../stores/app.svelte';

type EntryOpener = (id: string) => void;

let opener: EntryOpener | null = null;

/** The codex view registers the function that opens one of its entries. */
export function setTimelineCodexOpener(fn: EntryOpener | null): void {
  opener = fn;
}

/** Shows the codex view with the entry open. */
export function openCodexEntryFromTimeline(id: string): void {
  appState.activeViewMode = 'codex';
  appState.pendingCodexSelectId = id;
  opener?.(id);
}
