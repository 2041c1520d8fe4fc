// What the timeline's notices say.

import type { DocumentLike } from './layout';

/** The book's documents that no event covers: neither they nor anything below them has an event. */
export function unplacedDocs(
  eventDocIds: readonly (string | null | undefined)[],
  docs: readonly DocumentLike[],
  book: readonly { doc: DocumentLike }[]
): DocumentLike[] {
  const withEvent = new Set(eventDocIds.filter(Boolean) as string[]);
  const children = new Map<string, DocumentLike[]>();
  for (const d of docs) {
    if (!d.parent_id) continue;
    const list = children.get(d.parent_id);
    if (list) list.push(d);
    else children.set(d.parent_id, [d]);
  }
  const known = new Map<string, boolean>();
  const covered = (id: string, depth = 0): boolean => {
    const seen = known.get(id);
    if (seen !== undefined) return seen;
    const yes = withEvent.has(id) || (depth < 1000 && (children.get(id) ?? []).some((d) => covered(d.id, depth + 1)));
    known.set(id, yes);
    return yes;
  };
  return book.filter((b) => !covered(b.doc.id)).map((b) => b.doc);
}

/** "3 chapters aren’t on the timeline yet.", by what the list holds. */
export function unplacedText(list: readonly DocumentLike[]): string {
  const scenes = list.filter((d) => d.doc_type === 'scene').length;
  const one = list.length === 1;
  const noun =
    scenes === list.length
      ? one
        ? 'scene isn’t'
        : 'scenes aren’t'
      : scenes === 0
        ? one
          ? 'chapter isn’t'
          : 'chapters aren’t'
        : 'chapters and scenes aren’t';
  return `${list.length} ${noun} on the timeline yet.`;
}

/** Where the hover card goes: below right of the pointer, flipped and kept 8 px inside the window. */
export function hoverPlace(
  x: number,
  y: number,
  w: number,
  h: number,
  winW: number,
  winH: number
): { left: number; top: number } {
  let left = x + 14;
  let top = y + 18;
  if (left + w > winW - 8) left = x - 14 - w;
  if (top + h > winH - 8) top = y - 12 - h;
  return { left: Math.max(8, Math.min(left, winW - 8 - w)), top: Math.max(8, Math.min(top, winH - 8 - h)) };
}
