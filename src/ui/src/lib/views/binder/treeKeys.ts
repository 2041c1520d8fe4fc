// Keyboard navigation in the binder's tree: what a key does on the row that
// has the focus, worked out over the rows the tree shows (Draft, Research
// and trash rows in document order; section rows are not among them).

import type { NodeRow, ShownRow, TrashRow } from './tree';

export type NavRow = NodeRow | TrashRow;

export type NavAction =
  /** Focus that row; `open` clicks it 150 ms later when it still has the focus. */
  | { type: 'focus'; key: string; open: boolean }
  | { type: 'expand'; key: string; open: boolean }
  | { type: 'menu' }
  | { type: 'click' }
  /** The key is the tree's, but there is nowhere to go. */
  | { type: 'stay' };

export function navigableRows(rows: readonly ShownRow[]): NavRow[] {
  return rows.filter((r): r is NavRow => r.kind === 'draft' || r.kind === 'research' || r.kind === 'trash');
}

/**
 * What `key` (with Shift held or not) does with the focus on the row keyed
 * `focusKey` (null: none yet). Null: the key is not the tree's.
 */
export function navAction(rows: readonly NavRow[], focusKey: string | null, key: string, shift = false): NavAction | null {
  const current = rows.findIndex((r) => r.key === focusKey);
  const row = current >= 0 ? rows[current] : null;
  if (key === 'ContextMenu' || (key === 'F10' && shift)) return { type: 'menu' };
  switch (key) {
    case 'ArrowDown':
    case 'ArrowUp': {
      const next = current < 0 ? 0 : current + (key === 'ArrowDown' ? 1 : -1);
      return next >= 0 && next < rows.length ? { type: 'focus', key: rows[next].key, open: true } : { type: 'stay' };
    }
    case 'Home':
    case 'End':
      if (!rows.length) return { type: 'stay' };
      return { type: 'focus', key: rows[key === 'Home' ? 0 : rows.length - 1].key, open: true };
    case 'ArrowRight': {
      if (!row || row.kind === 'trash' || !row.hasChildren) return null;
      if (!row.open) return { type: 'expand', key: row.key, open: true };
      const next = rows[current + 1];
      if (next && next.kind !== 'trash' && next.depth > row.depth) return { type: 'focus', key: next.key, open: false };
      return { type: 'stay' };
    }
    case 'ArrowLeft': {
      if (!row || row.kind === 'trash') return null;
      if (row.open && row.hasChildren) return { type: 'expand', key: row.key, open: false };
      for (let i = current - 1; i >= 0; i--) {
        const up = rows[i];
        if (up.kind === row.kind && up.depth === row.depth - 1) return { type: 'focus', key: up.key, open: false };
      }
      return { type: 'stay' };
    }
    case 'Enter':
      return row ? { type: 'click' } : null;
  }
  return null;
}
