// Codex portraits in cards, lists and the palette: the project image of the
// entry's portrait file, and the page's memory of portraits that failed to
// load (they are not tried again; the initials stand in).
import { imageDisplayUrl } from '../editor/images';

const failed = $state<Record<string, true>>({});

/** The address of an entry's portrait; empty without one or after it failed. */
export function portraitUrl(entry: { portrait_path?: string | null } | null | undefined): string {
  const path = entry?.portrait_path;
  if (!path || failed[path]) return '';
  return imageDisplayUrl(path);
}

/** Remembers for the page that an entry's portrait did not load. */
export function portraitFailed(entry: { portrait_path?: string | null } | null | undefined): void {
  const path = entry?.portrait_path;
  if (path) failed[path] = true;
}

/** Tests: forget the failures. */
export function resetPortraitFailures(): void {
  for (const k of Object.keys(failed)) delete failed[k];
}
