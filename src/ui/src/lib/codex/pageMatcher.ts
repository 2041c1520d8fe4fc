// The page's one codex name matcher, which the mention marks of every editor
// read, and the words of its names, which the spelling accepts. The
// workspace (and a pop-out window) sets it from the codex entries whether or
// not an editor's code has loaded.

import { buildCodexNameMatcher, entryAliases, type CodexEntryLike, type CodexNameMatcher } from './matcher';
import { setCodexWords } from '../spell/words';

export const MENTIONS_CHANGED_EVENT = 'se:codex-mentions-changed';

let matcher: CodexNameMatcher | null = null;

export function currentMentionMatcher(): CodexNameMatcher | null {
  return matcher;
}

/** Replaces the page's matcher (none for no entries) and tells every editor. */
export function setMentionEntries(entries: readonly CodexEntryLike[] | null): void {
  const m = entries && entries.length > 0 ? buildCodexNameMatcher(entries) : null;
  matcher = m && !m.empty ? m : null;
  setCodexWords(matcher && entries ? entries.flatMap((e) => [e.name ?? '', ...entryAliases(e)]) : []);
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(MENTIONS_CHANGED_EVENT));
}
