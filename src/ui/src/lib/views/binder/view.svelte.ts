// What one binder render reads and does: the tree index and its shown rows,
// what each row shows, clicks, keyboard navigation, renaming, the add and
// context menus and the dialogs they open. The binder makes one view and
// hands it to its parts through the context; the rows, the menus and the
// dialogs only draw it.

import { getContext, setContext, tick } from 'svelte';
import { api } from '../../client/api';
import { confirm } from '../../client/shell';
import {
  appState,
  findDoc,
  focusWritingText,
  openDocument,
  openResearchItem,
  patchDoc,
  sameButTexts,
  type DocumentRow
} from '../../stores/app.svelte';
import {
  binderSelect,
  binderState,
  clickSuppressed,
  deleteForever,
  getAllDescendantDocIds,
  getScriveningsContentIds,
  researchSelect,
  scrivSelect,
  scrivSelectRange,
  setExpanded
} from './binder.svelte';
import { keepShown } from '../../stores/refusal.svelte';
import { draftIcon } from './icons';
import {
  excludedBy,
  excludedTitle,
  INDENT_STEP,
  isContainer,
  keepUnchangedRows,
  revealPath,
  ringColor,
  shownRows,
  statusProgress,
  TreeIndex,
  wedgePath,
  type NodeRow,
  type Section,
  type ShownRow
} from './tree';
import { keyFocus } from '../../components/keyboard';
import { RowDrag } from './rowDrag';
import { navAction, navigableRows } from './treeKeys';

type Virtual = { scrollToIndex(i: number, o?: { align?: 'start' | 'center' | 'end' | 'nearest'; smooth?: boolean }): void };

export function run(p: unknown) {
  Promise.resolve(p).catch((err) => console.error('[binder]', err));
}

function mods(e: MouseEvent | KeyboardEvent) {
  return { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey };
}

export class BinderView {
  // -------------------------------------------------------------------------
  // Tree

  // The tree shows no texts: typing (which replaces the row once per frame) keeps the index.
  private indexed: readonly DocumentRow[] = [];
  private lastIndex: TreeIndex | null = null;
  index = $derived.by(() => {
    const docs = appState.documents;
    const ids = { draftId: appState.draftId, notesId: appState.notesId, researchId: appState.researchId, trashId: appState.trashId };
    const last = this.lastIndex;
    const same = last && (Object.keys(ids) as (keyof typeof ids)[]).every((k) => last.ids[k] === ids[k]);
    if (!same || !sameButTexts(this.indexed, docs)) this.lastIndex = new TreeIndex(docs, ids);
    this.indexed = docs;
    return this.lastIndex!;
  });
  // Rows no change touched stay the same objects, so only changed rows redraw.
  private lastRows: ShownRow[] = [];
  rows = $derived((this.lastRows = keepUnchangedRows(this.lastRows, shownRows(this.index, binderState.expansion))));
  openRows = $derived(
    new Set(this.rows.filter((r): r is NodeRow => (r.kind === 'draft' || r.kind === 'research') && r.open && r.hasChildren).map((r) => r.key))
  );
  navigable = $derived(navigableRows(this.rows));

  labelList = $derived(Array.isArray(appState.labels) ? appState.labels : []);
  statusList = $derived(Array.isArray(appState.statuses) ? appState.statuses : []);
  private labelsById = $derived(new Map(this.labelList.map((l: any) => [l.id, l])));
  private statusesById = $derived(new Map(this.statusList.map((s: any) => [s.id, s])));
  private focusedPane = $derived(appState.panes[appState.focusedPaneIndex]);
  scrivenings = $derived(appState.activeViewMode === 'scrivenings');
  private binderSel = $derived(new Set(binderState.binderSelection.ids));
  private scrivSel = $derived(new Set(binderState.scriveningsSelection.ids));
  researchSel = $derived(new Set(binderState.researchSelection.ids));
  trashCount = $derived(appState.trashId ? this.index.children(appState.trashId).length : 0);

  scrollEl: HTMLElement | undefined = $state();
  virt: Virtual | undefined = $state();
  /** Dragging rows (their presses, the ghost, targets and drops). */
  drag = new RowDrag(this);

  isActive(doc: DocumentRow): boolean {
    return this.focusedPane?.activeDocId === doc.id || this.focusedPane?.activeResearchItemId === doc.id;
  }

  indent(row: NodeRow): number {
    return (row.depth - 1) * INDENT_STEP + (row.kind === 'draft' ? 2 : 8);
  }

  // What a Draft row shows beyond its plain fields, worked out in one pass:
  // each row in the page then costs one reactive computation, not one per value.
  draftView(row: NodeRow) {
    const doc = row.doc;
    const active = this.isActive(doc);
    const ex = excludedBy(this.index, doc);
    const tagged = doc.doc_type !== 'folder';
    const status = tagged ? this.statusesById.get(doc.status_id as string) : undefined;
    const label = tagged ? this.labelsById.get(doc.label_id as string) : undefined;
    const progress = status ? statusProgress(this.statusList, status.id) : null;
    const kind = doc.doc_type === 'chapter' && doc.chapter_kind ? (doc.chapter_kind === 'epilogue' ? 'Epilogue' : 'Prologue') : null;
    const dragged = binderState.drag.targetId === doc.id;
    const nest = dragged && binderState.drag.indicator === 'inside';
    const icon = draftIcon(doc, row.open);
    return {
      active,
      ex,
      exTitle: ex ? excludedTitle(ex) : '',
      status,
      label,
      progress,
      ringColor: status ? ringColor(status.color) : null,
      wedge: progress && progress > 0 && progress !== 1 ? wedgePath(progress) : null,
      kind,
      nest,
      extras: !!(kind || ex || doc.recovery_note || status || label || nest),
      drop: dragged ? `drop-${binderState.drag.indicator}` : '',
      binderSelected: !active && !this.scrivenings && this.binderSel.has(doc.id),
      scrivSelected: this.scrivenings && this.scrivSel.has(doc.id),
      hovered: appState.hoveredDocId === doc.id,
      tabindex: this.focusKey === row.key ? 0 : -1,
      renaming: this.renamingId === doc.id,
      indent: `${this.indent(row)}px`,
      icon,
      iconColor: doc.doc_type === 'folder' ? ((doc.folder_color as string) || '#6b5d4f') : null
    };
  }

  dropClass(id: string): string {
    if (binderState.drag.targetId !== id) return '';
    return `drop-${binderState.drag.indicator}`;
  }

  toggle(id: string, open: boolean) {
    setExpanded(id, !open);
  }

  // -------------------------------------------------------------------------
  // Clicks

  clickDraft = (e: MouseEvent, doc: DocumentRow) => {
    if (clickSuppressed() || this.renamingId === doc.id) return;
    const m = mods(e);
    const container = isContainer(doc);
    if (container && !m.toggle && !m.range) appState.activeFolderId = doc.id;
    if (this.scrivenings) {
      if (m.range && !m.toggle && scrivSelectRange(doc.id)) return;
      if (container) {
        const ids = getScriveningsContentIds(doc.id);
        const sel = binderState.scriveningsSelection;
        const next = m.toggle ? [...sel.ids, ...ids.filter((id) => !sel.ids.includes(id))] : ids;
        binderState.scriveningsSelection = { ids: next, lastId: next[next.length - 1] ?? null };
        return;
      }
      if (doc.doc_type !== 'note') scrivSelect(doc.id, m);
      return;
    }
    if (m.toggle || m.range) {
      binderSelect(doc.id, m);
      return;
    }
    binderSelect(doc.id);
    if (doc.doc_type !== 'folder') run(openDocument(doc));
  };

  clickResearch = (e: MouseEvent, doc: DocumentRow) => {
    if (clickSuppressed() || this.renamingId === doc.id) return;
    const m = mods(e);
    if (m.toggle || m.range) {
      researchSelect(doc.id, m);
      return;
    }
    if (doc.doc_type === 'folder') {
      binderState.researchSelection = { ids: [], lastId: null };
      return;
    }
    binderState.researchSelection = { ids: [doc.id], lastId: doc.id };
    run(openResearchItem(doc));
  };

  clickSection = (section: Section, id: string | null, open: boolean) => {
    if (clickSuppressed() || !id) return;
    this.toggle(id, open);
    if (section !== 'draft') return;
    appState.activeFolderId = id;
    if (this.scrivenings) {
      const ids = getAllDescendantDocIds(id);
      binderState.scriveningsSelection = { ids, lastId: ids[ids.length - 1] ?? null };
    }
  };

  // -------------------------------------------------------------------------
  // Keyboard navigation

  focusKey: string | null = $state(null);

  rowElement(key: string): HTMLElement | null {
    return this.scrollEl?.querySelector<HTMLElement>(`[data-row-key="${CSS.escape(key)}"]`) ?? null;
  }

  /** The row's element, once the list has scrolled it into the page. */
  async mountedRow(key: string): Promise<HTMLElement | null> {
    const i = this.rows.findIndex((r) => r.key === key);
    if (i < 0) return null;
    this.virt?.scrollToIndex(i, { align: 'nearest' });
    for (let tries = 0; tries < 6; tries++) {
      await tick();
      const el = this.rowElement(key);
      if (el) return el;
      await new Promise((r) => requestAnimationFrame(() => r(null)));
    }
    return this.rowElement(key);
  }

  /** Moves the focus to a row, as the keys do (drawn as keyboard focus). */
  async focusRow(key: string, delayedClick: boolean) {
    this.focusKey = key;
    const el = await this.mountedRow(key);
    if (!el) return;
    keyFocus(el);
    if (delayedClick) {
      setTimeout(() => {
        if (document.activeElement === el && el.isConnected) el.click();
      }, 150);
    }
  }

  onTreeKey = (e: KeyboardEvent) => {
    const t = e.target as HTMLElement;
    if (t.closest('input, textarea')) return;
    const action = navAction(this.navigable, this.focusKey, e.key, e.shiftKey);
    if (!action) return;
    switch (action.type) {
      case 'menu':
        // The same as a right click on the focused row.
        e.preventDefault();
        t.closest('[role="treeitem"]')?.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
        return;
      case 'click':
        if (t.dataset.rowKey === this.focusKey) {
          e.preventDefault();
          t.click();
        }
        return;
      case 'focus':
        e.preventDefault();
        void this.focusRow(action.key, action.open);
        return;
      case 'expand':
        e.preventDefault();
        setExpanded(action.key, action.open);
        return;
      case 'stay':
        e.preventDefault();
        return;
    }
  };

  // Focus and hover are followed once for the whole tree (the rows are many
  // and come and go as the list scrolls).
  onRowFocus = (e: FocusEvent) => {
    const key = (e.target as HTMLElement | null)?.dataset?.rowKey;
    if (key) this.focusKey = key;
  };

  onRowHover = (e: PointerEvent) => {
    const id = (e.target as Element | null)?.closest<HTMLElement>('.node-row')?.dataset.docId ?? null;
    if (e.type === 'pointerover') {
      if (id && appState.hoveredDocId !== id) appState.hoveredDocId = id;
      return;
    }
    const to = (e.relatedTarget as Element | null)?.closest<HTMLElement>('.node-row')?.dataset.docId ?? null;
    if (id && to !== id && appState.hoveredDocId === id) appState.hoveredDocId = null;
  };

  // -------------------------------------------------------------------------
  // Reveal

  async reveal(id: string) {
    for (const a of revealPath(this.index, id)) setExpanded(a, true);
    await tick();
    const i = this.rows.findIndex((r) => r.key === id);
    if (i >= 0) this.virt?.scrollToIndex(i, { align: 'center', smooth: true });
    if (appState.pendingRevealDocId === id) appState.pendingRevealDocId = null;
  }

  // -------------------------------------------------------------------------
  // Renaming

  renamingId: string | null = $state(null);
  renameText = $state('');
  private renameOld = '';
  private renameResearch = false;
  /** Whether the name being edited is a new row's, named as it was made. */
  private renameMade = false;

  /**
   * Opens the row's name for editing. The field takes the focus as it is
   * drawn (BinderRows), so that every key typed once it shows goes into it.
   */
  startRename = (id: string, made = false) => {
    const doc = findDoc(id);
    if (!doc) return;
    this.renamingId = id;
    this.renameMade = made;
    this.renameText = doc.name;
    this.renameOld = doc.name;
    this.renameResearch = this.index.sectionOf(id) === 'research';
    const i = this.rows.findIndex((r) => r.key === id);
    if (i >= 0) this.virt?.scrollToIndex(i, { align: 'nearest' });
  };

  commitRename = async () => {
    const id = this.renamingId;
    if (!id) return;
    this.renamingId = null;
    const name = this.renameText.trim();
    if (!name || (this.renameResearch && name === this.renameOld)) return;
    const old = findDoc(id)?.name ?? this.renameOld;
    patchDoc(id, { name });
    await keepShown(
      () => api.updateDocumentName(id, name),
      () => patchDoc(id, { name: old })
    );
  };

  // Enter and Escape end the renaming from the keyboard: the focus stays on
  // the row, so that the arrows and Shift+F10 go on from it.
  renameKey = (e: KeyboardEvent) => {
    e.stopPropagation();
    const id = this.renamingId;
    if (!id || (e.key !== 'Enter' && e.key !== 'Escape')) return;
    e.preventDefault();
    const made = this.renameMade;
    if (e.key === 'Enter') run(this.commitRename());
    else this.renamingId = null;
    // A new chapter or scene named as it was made goes on to its text.
    if (e.key === 'Enter' && made && appState.panes.some((p) => p.activeDocId === id)) focusWritingText(id);
    else void this.focusRow(id, false);
  };

  // -------------------------------------------------------------------------
  // Menus and dialogs

  addMenu: { top: number; right: number } | null = $state(null);
  matterOpen: null | 'front' | 'back' = $state(null);
  researchMenu: { left: number; top: number | null; bottom: number | null } | null = $state(null);
  contextMenu: { doc: DocumentRow; kind: 'draft' | 'research'; x: number; y: number; row: HTMLElement | null } | null = $state(null);
  guideOpen = $state(false);
  importOpen = $state(false);
  confirmEmptyTrash = $state(false);
  confirmMarkdown = $state(false);

  openAddMenu = (e: MouseEvent) => {
    e.stopPropagation();
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    this.addMenu = { top: r.bottom + 6, right: window.innerWidth - r.right };
    this.matterOpen = null;
  };

  openResearchMenu = (e: MouseEvent) => {
    e.stopPropagation();
    const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
    const up = r.bottom > window.innerHeight / 2;
    this.researchMenu = { left: r.left, top: up ? null : r.bottom + 4, bottom: up ? window.innerHeight - r.top + 4 : null };
  };

  closeAddMenus = () => {
    this.addMenu = null;
    this.researchMenu = null;
  };

  menuAct = (fn: () => unknown) => {
    this.closeAddMenus();
    run(fn());
  };

  onContextMenu = (e: MouseEvent, doc: DocumentRow, kind: 'draft' | 'research') => {
    e.preventDefault();
    const row = e.currentTarget instanceof HTMLElement ? e.currentTarget : null;
    // From the keyboard (the menu key, Shift+F10) the menu opens under the
    // row's name rather than at a pointer that may be anywhere.
    const fromKeys = e.button !== 2 || (e.clientX === 0 && e.clientY === 0);
    const r = row?.getBoundingClientRect();
    const at = fromKeys && r ? { x: r.left + 24, y: r.bottom } : { x: e.clientX, y: e.clientY };
    this.contextMenu = { doc, kind, ...at, row };
  };

  deleteTrashRow = async (doc: DocumentRow) => {
    const ok = await confirm(`Permanently delete "${doc.name}"? This cannot be undone.`);
    if (ok) await deleteForever(doc.id);
  };
}

const KEY = Symbol('binder');

/** Makes the binder's view and hands it to the binder's parts. */
export function provideBinderView(): BinderView {
  return setContext(KEY, new BinderView());
}

export function binderView(): BinderView {
  return getContext<BinderView>(KEY);
}
