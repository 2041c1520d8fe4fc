// Dragging binder rows with pointer events: the press, the ghost, the
// target under the pointer (with the 600 ms opening of a closed container
// held under it) and the drop, whose plan comes from the tree's rules.

import { PointerDrag } from '../../drag/pointerDrag';
import {
  batchMoveNodes,
  batchMoveResearchNodes,
  batchTrashDocuments,
  binderState,
  moveNode,
  moveResearchNode,
  now,
  restoreDocument,
  setExpanded,
  trashDocument,
  trashedFromGoneFolder
} from './binder.svelte';
import { computeDragTarget, isContainer, planDrop, type DragTarget, type RowHit, type Section } from './tree';
import type { BinderView } from './view.svelte';

interface Press {
  id: string;
  from: Section;
  x: number;
  y: number;
  el: HTMLElement;
}

const STATE_CLASSES = ['active', 'binder-selected', 'scriv-selected', 'rn-selected', 'drop-inside', 'drop-before', 'drop-after', 'hover-linked'];

export class RowDrag {
  private openTimer: ReturnType<typeof setTimeout> | null = null;
  private openTimerFor: string | null = null;
  private drag: PointerDrag<Press, DragTarget>;

  constructor(private view: BinderView) {
    this.drag = new PointerDrag<Press, DragTarget>({
      scroller: () => view.scrollEl,
      edgeScroll: (p) => p.from !== 'trash',
      ghostOffset: 12,
      cursor: 'grabbing',
      start: (p) => (binderState.drag.draggedId = p.id),
      ghost: (p) => this.ghost(p),
      target: (p, x, y) => this.updateTarget(p, x, y),
      end: () => this.end(),
      drop: (p, target) => this.drop(p, target)
    });
  }

  onPointerDown = (e: PointerEvent, id: string, from: Section) => {
    if (e.button !== 0 || this.view.renamingId === id) return;
    const t = e.target as HTMLElement;
    if (t.closest('button, input, [data-expand-toggle]')) return;
    this.drag.press({ id, from, x: e.clientX, y: e.clientY, el: e.currentTarget as HTMLElement }, e);
  };

  move = (e: PointerEvent) => this.drag.move(e);
  up = () => this.drag.up();
  dispose = () => this.drag.dispose();

  private ghost(p: Press): HTMLElement {
    const r = p.el.getBoundingClientRect();
    const g = p.el.cloneNode(true) as HTMLElement;
    g.classList.remove(...STATE_CLASSES);
    g.removeAttribute('data-row-key');
    g.removeAttribute('data-doc-id');
    g.removeAttribute('data-item-id');
    g.setAttribute('data-testid', 'binder-drag-ghost');
    Object.assign(g.style, {
      position: 'fixed',
      width: `${r.width}px`,
      height: `${r.height}px`,
      pointerEvents: 'none',
      zIndex: '9999',
      opacity: '0.85',
      boxShadow: '0 4px 12px rgba(0,0,0,0.25)',
      background: 'var(--bg-raised)'
    });
    return g;
  }

  private hitAt(x: number, y: number): RowHit | null {
    const el = document.elementFromPoint(x, y)?.closest<HTMLElement>('.node-row, .rn-row, .section-row');
    if (!el || !this.view.scrollEl?.contains(el)) return null;
    const id = el.dataset.docId ?? el.dataset.itemId;
    if (!id) return null;
    const r = el.getBoundingClientRect();
    return { id, top: r.top, height: r.height, left: r.left, depth: Number(el.dataset.depth ?? 0) };
  }

  private updateTarget(p: Press, x: number, y: number): DragTarget | null {
    const { index, openRows } = this.view;
    const target = computeDragTarget(index, (id) => openRows.has(id), this.hitAt(x, y), x, y, p.id);
    const before = binderState.drag.targetId;
    binderState.drag.targetId = target?.targetId ?? null;
    binderState.drag.indicator = target?.indicator ?? null;
    const opener = target?.indicator === 'inside' ? target.targetId : null;
    if (opener !== this.openTimerFor || before !== binderState.drag.targetId) {
      this.clearOpenTimer();
      const doc = opener ? index.get(opener) : undefined;
      const section = opener ? index.sectionOf(opener) : null;
      const closable = doc && (section === 'research' ? doc.doc_type === 'folder' : isContainer(doc) || doc.doc_type === 'system_folder');
      if (opener && closable && !openRows.has(opener) && binderState.expansion[opener] !== true) {
        this.openTimerFor = opener;
        this.openTimer = setTimeout(() => {
          this.openTimer = null;
          if (binderState.drag.targetId === opener) setExpanded(opener, true);
        }, 600);
      }
    }
    const row = binderState.drag.targetId ? this.view.rowElement(binderState.drag.targetId) : null;
    row?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
    return target;
  }

  private clearOpenTimer() {
    if (this.openTimer !== null) clearTimeout(this.openTimer);
    this.openTimer = null;
    this.openTimerFor = null;
  }

  private end() {
    this.clearOpenTimer();
    binderState.drag.draggedId = null;
    binderState.drag.targetId = null;
    binderState.drag.indicator = null;
  }

  private drop(p: Press, target: DragTarget | null) {
    binderState.lastDropAt = now();
    const selection = p.from === 'research' ? binderState.researchSelection.ids : binderState.binderSelection.ids;
    const plan = planDrop(this.view.index, p.from, p.id, target, selection);
    executeDrop(plan, p.from).catch((err) => console.error('[binder]', err));
  }
}

async function executeDrop(plan: ReturnType<typeof planDrop>, from: Section) {
  switch (plan.type) {
    case 'none':
      return;
    case 'trash':
      if (plan.ids.length > 1) {
        if (from === 'research') binderState.researchSelection = { ids: [], lastId: null };
        else binderState.binderSelection = { ids: [], lastId: null, at: binderState.binderSelection.at };
        await batchTrashDocuments(plan.ids);
      } else await trashDocument(plan.ids[0]);
      return;
    case 'move':
      if (from === 'research') {
        if (plan.batch) await batchMoveResearchNodes(plan.ids, plan.parentId, plan.index);
        else await moveResearchNode(plan.ids[0], plan.parentId, plan.index);
      } else if (plan.batch) await batchMoveNodes(plan.ids, plan.parentId, plan.index);
      else await moveNode(plan.ids[0], plan.parentId, plan.index);
      return;
    case 'restore-move':
      // With its folder gone there is nothing to go back into: the item only moves.
      if (!trashedFromGoneFolder(plan.id)) await restoreDocument(plan.id);
      await moveNode(plan.id, plan.parentId, plan.index);
      return;
  }
}
