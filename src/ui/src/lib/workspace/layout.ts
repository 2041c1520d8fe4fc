// The workspace frame's arithmetic: which side panels fit the window and how
// wide they are, the editor grid's cells for one to four panes, the handles'
// ranges, and the typed confirmation word. Pure functions on numbers, so
// they run on every resize without reading the page's layout.

export const BINDER_MIN = 200;
export const INSPECTOR_MIN = 260;
export const EDITOR_MIN = 640;
export const SEARCH_MIN = 280;
export const SPLIT_MIN = 0.2;
export const SPLIT_MAX = 0.8;
export const FOCUS_WIDTH_MIN = 30;
export const FOCUS_WIDTH_MAX = 100;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The widest a side panel may be: half the window, never under 200 px. */
export function panelCap(windowWidth: number): number {
  return Math.max(BINDER_MIN, Math.round(windowWidth * 0.5));
}

export interface PanelState {
  windowWidth: number;
  /** The user's widths, kept while a panel is folded. */
  rememberedBinder: number;
  rememberedInspector: number;
  showBinder: boolean;
  showInspector: boolean;
  showSearch: boolean;
  autoFoldedBinder: boolean;
  autoFoldedInspector: boolean;
  focusMode: boolean;
}

export interface PanelFit {
  binderWidth: number;
  inspectorWidth: number;
  showBinder: boolean;
  showInspector: boolean;
  autoFoldedBinder: boolean;
  autoFoldedInspector: boolean;
  /** Width left to the editor area. */
  editorWidth: number;
}

/** Decides which side panels fit beside an editor of at least 640 px. */
export function fitPanels(s: PanelState): PanelFit {
  const cap = panelCap(s.windowWidth);
  let binder = clamp(s.rememberedBinder, BINDER_MIN, cap);
  let inspector = clamp(s.rememberedInspector, INSPECTOR_MIN, cap);
  const out: PanelFit = {
    binderWidth: binder,
    inspectorWidth: inspector,
    showBinder: s.showBinder,
    showInspector: s.showInspector,
    autoFoldedBinder: s.autoFoldedBinder,
    autoFoldedInspector: s.autoFoldedInspector,
    editorWidth: 0
  };
  const leftWidth = () => (s.showSearch ? Math.max(binder, SEARCH_MIN) : out.showBinder ? binder : 0);
  const editorWidth = () => s.windowWidth - leftWidth() - (out.showInspector ? inspector : 0);
  if (s.focusMode) {
    out.editorWidth = s.windowWidth;
    return out;
  }

  let editor = editorWidth();
  if (editor < EDITOR_MIN && out.showInspector && inspector > INSPECTOR_MIN) {
    inspector -= Math.min(inspector - INSPECTOR_MIN, EDITOR_MIN - editor);
    editor = editorWidth();
  }
  if (editor < EDITOR_MIN && leftWidth() > 0 && binder > BINDER_MIN) {
    binder = Math.max(BINDER_MIN, binder - (EDITOR_MIN - editor));
    editor = editorWidth();
  }
  if (editor < EDITOR_MIN && out.showInspector) {
    out.showInspector = false;
    out.autoFoldedInspector = true;
    editor = editorWidth();
  }
  if (editor < EDITOR_MIN && out.showBinder && !s.showSearch) {
    out.showBinder = false;
    out.autoFoldedBinder = true;
    editor = editorWidth();
  }

  // Unfolding measures against the remembered widths.
  const fullBinder = clamp(s.rememberedBinder, BINDER_MIN, cap);
  const fullInspector = clamp(s.rememberedInspector, INSPECTOR_MIN, cap);
  if (out.autoFoldedBinder && !out.showBinder && editor - fullBinder >= EDITOR_MIN) {
    out.showBinder = true;
    out.autoFoldedBinder = false;
    binder = fullBinder;
    editor = editorWidth();
  }
  if (out.autoFoldedInspector && !out.showInspector && editor - fullInspector >= EDITOR_MIN) {
    out.showInspector = true;
    out.autoFoldedInspector = false;
    inspector = fullInspector;
    editor = editorWidth();
  }
  out.binderWidth = binder;
  out.inspectorWidth = inspector;
  out.editorWidth = editor;
  return out;
}

/** Starting widths: the saved ones when either is set, else 22 % of the window. */
export function initialWidths(
  windowWidth: number,
  savedBinder: number,
  savedInspector: number
): { binder: number; inspector: number } {
  const share = Math.round(windowWidth * 0.22);
  const binderDefault = clamp(share, 240, 340);
  const inspectorDefault = clamp(share, 260, 340);
  if (savedBinder > 0 || savedInspector > 0) {
    return {
      binder: savedBinder > 0 ? savedBinder : binderDefault,
      inspector: savedInspector > 0 ? savedInspector : inspectorDefault
    };
  }
  return { binder: binderDefault, inspector: inspectorDefault };
}

export function dragBinderWidth(pointerX: number, windowWidth: number): number {
  return clamp(pointerX, BINDER_MIN, panelCap(windowWidth));
}

export function dragInspectorWidth(pointerX: number, windowWidth: number): number {
  return clamp(windowWidth - pointerX, INSPECTOR_MIN, panelCap(windowWidth));
}

/** Share of the first column or row from the pointer's place in the grid. */
export function dragSplit(pointer: number, gridStart: number, gridSize: number): number {
  if (gridSize <= 0) return 0.5;
  return clamp((pointer - gridStart) / gridSize, SPLIT_MIN, SPLIT_MAX);
}

/** Focus mode's width in percent of the window from a handle's pointer. */
export function dragFocusWidth(pointerX: number, windowWidth: number): number {
  if (windowWidth <= 0) return FOCUS_WIDTH_MAX;
  const pct = Math.round(((Math.abs(pointerX - windowWidth / 2) * 2) / windowWidth) * 100);
  return clamp(pct, FOCUS_WIDTH_MIN, FOCUS_WIDTH_MAX);
}

export interface GridCell {
  /** CSS grid-column and grid-row values. */
  column: string;
  row: string;
}

export interface GridLayout {
  columns: string;
  rows: string;
  panes: GridCell[];
  /** The vertical handle between the columns, absent for one pane. */
  columnHandle: GridCell | null;
  /** The horizontal handle between the rows, present from three panes. */
  rowHandle: GridCell | null;
}

/** Cells of the editor grid for 1 to 4 panes. */
export function gridLayout(count: number, columnSplit: number, rowSplit: number): GridLayout {
  const n = clamp(Math.floor(count), 1, 4);
  if (n === 1) {
    return { columns: '1fr', rows: '1fr', panes: [{ column: '1', row: '1' }], columnHandle: null, rowHandle: null };
  }
  const columns = `${columnSplit}fr 5px ${1 - columnSplit}fr`;
  if (n === 2) {
    return {
      columns,
      rows: '1fr',
      panes: [
        { column: '1', row: '1' },
        { column: '3', row: '1' }
      ],
      columnHandle: { column: '2', row: '1' },
      rowHandle: null
    };
  }
  const rows = `${rowSplit}fr 5px ${1 - rowSplit}fr`;
  const panes: GridCell[] =
    n === 3
      ? [
          { column: '1', row: '1 / 4' },
          { column: '3', row: '1' },
          { column: '3', row: '3' }
        ]
      : [0, 1, 2, 3].map((i) => ({ column: i % 2 === 0 ? '1' : '3', row: i < 2 ? '1' : '3' }));
  return {
    columns,
    rows,
    panes,
    columnHandle: { column: '2', row: '1 / 4' },
    rowHandle: { column: n === 4 ? '1 / 4' : '3', row: '2' }
  };
}

/** Whether the typed text matches a confirmation word: trimmed, any case. */
export function confirmationMatches(typed: string, word: string): boolean {
  return typed.trim().toLowerCase() === word.trim().toLowerCase();
}
