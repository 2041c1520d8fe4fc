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

/** What stands in for a portrait: the first letters of the first and the last word of the name, in capitals; "·" for a blank name. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '·';
  const first = [...words[0]][0] ?? '';
  const last = words.length > 1 ? ([...words[words.length - 1]][0] ?? '') : '';
  return (first + last).toUpperCase() || '·';
}

/** Tests: forget the failures. */
export function resetPortraitFailures(): void {
  for (const k of Object.keys(failed)) delete failed[k];
}
