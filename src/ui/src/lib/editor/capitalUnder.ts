// What lies under a chapter's drawn capital (see bookOpening.ts), read from
// the page alone, so that the codex card can follow the pointer onto the
// picture without loading the editor's code.

/**
 * When the point (x, y) over `target` is on a drawn capital, the element
 * holding the text's own letter that the capital hides (a codex name's
 * mark, say), so that the pointer on the picture reaches what is under it;
 * else null.
 */
export function textUnderCapital(target: Element | null, x: number, y: number): Element | null {
  const p = target?.closest?.('p.se-drop-cap');
  const mark = p?.querySelector(':scope > .se-drop-cap-mark');
  const glyph = mark?.querySelector('.se-drop-cap-glyph');
  if (!p || !mark || !glyph) return null;
  const box = glyph.getBoundingClientRect();
  if (x < box.left || x > box.right || y < box.top || y > box.bottom) return null;
  // The capital's last letter is the text's letter it draws.
  let left = ((glyph as HTMLElement).dataset.cap ?? '').length;
  const walker = p.ownerDocument.createTreeWalker(p, NodeFilter.SHOW_TEXT);
  walker.currentNode = mark;
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (mark.contains(n)) continue;
    left -= (n as Text).length;
    if (left <= 0) return n.parentElement;
  }
  return null;
}
