// A page loaded again after its web process ended (a crash, or the engine's
// memory limit): the shell loads it with "?restored=crashed" or
// "?restored=memory" in its address. The backend still holds the book open,
// so the boot opens the workspace and the chapter that was open last as
// ever; the caret and scroll of the panes of the main window, kept here as
// the writer goes, put the text back where it stood (a pane of the new page
// takes the place kept for the document it shows), and one sentence says
// what happened.

import type { ViewMemory } from '../editor/pane';

export type PageEnd = 'crashed' | 'memory';

export const RESTORED_AFTER_CRASH =
  "The window's page stopped unexpectedly and Parvel loaded it again. Your book is open where you were; everything typed up to a second before it stopped is kept.";
export const RESTORED_AFTER_MEMORY =
  "The window's page used far more memory than it may, so the system ended it and Parvel loaded it again. Your book is open where you were; everything typed up to a second before it stopped is kept.";

export function restoredNotice(end: PageEnd): string {
  return end === 'memory' ? RESTORED_AFTER_MEMORY : RESTORED_AFTER_CRASH;
}

/** Why the page was loaded again, from its address's query ("?restored=..."); null for an ordinary load. */
export function pageEndOf(search: string): PageEnd | null {
  const v = new URLSearchParams(search).get('restored');
  return v === 'crashed' || v === 'memory' ? v : null;
}

/**
 * Why this page was loaded again (null for an ordinary load). The note
 * leaves the address, so that a reload of the page's own says nothing.
 */
export function takePageEnd(): PageEnd | null {
  if (typeof location === 'undefined') return null;
  const end = pageEndOf(location.search);
  if (end) history.replaceState(history.state, '', location.pathname + location.hash);
  return end;
}

const PLACES_KEY = 'parvel.placesBeforeEnd';

export interface PanePlace extends ViewMemory {
  docId: string;
}

function readPlaces(): Record<string, PanePlace> {
  try {
    const v = JSON.parse(localStorage.getItem(PLACES_KEY) ?? '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

/** At most this many panes' places are kept (the grid shows up to four; a new page's panes have new ids). */
export const PLACES_KEPT = 4;

/** Keeps where a pane of the main window shows its document, for a page loaded again. */
export function keepPanePlace(paneId: string, place: PanePlace): void {
  try {
    const all = readPlaces();
    delete all[paneId];
    all[paneId] = place;
    const panes = Object.keys(all);
    for (const old of panes.slice(0, Math.max(0, panes.length - PLACES_KEPT))) delete all[old];
    localStorage.setItem(PLACES_KEY, JSON.stringify(all));
  } catch {
    // storage full or refused: the page loaded again shows the text at its top
  }
}

/** The places kept by pane id (only well-formed ones). */
export function keptPanePlaces(): Record<string, PanePlace> {
  const out: Record<string, PanePlace> = {};
  for (const [pane, p] of Object.entries(readPlaces())) {
    if (p && typeof p.docId === 'string' && Number.isFinite(p.from) && Number.isFinite(p.to) && Number.isFinite(p.scroll))
      out[pane] = p;
  }
  return out;
}
