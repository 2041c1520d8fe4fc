// The outliner's view settings in local storage: each read falls back to
// its default when missing or unreadable, and write errors are ignored.

export type ViewMode = 'grid' | 'list';
export type CardSize = 'small' | 'medium' | 'large';

export const KEYS = {
  viewMode: 'parvel.outliner.viewMode',
  flatView: 'parvel.outliner.flatView',
  cardSize: 'parvel.outliner.cardSize',
  columnCount: 'parvel.outliner.columnCount',
  hiddenCols: 'parvel.outliner.hiddenCols',
  seenCols: 'parvel.outliner.seenCols',
  colWidths: 'parvel.outliner.colWidths.v3',
  wrapText: 'parvel.outliner.wrapText',
  altRows: 'parvel.outliner.altRows'
} as const;

export const OLD_KEYS = ['parvel.outliner.gridLayout', 'parvel.outliner.keepClassicAsked', 'parvel.outliner.synopsisColumn'];

export const CARD_MIN: Record<CardSize, number> = { small: 170, medium: 220, large: 300 };

/** Built-in columns, in order, with their default widths. */
export const BUILTIN_COLS = [
  { id: 'title', label: 'Title', width: 220 },
  { id: 'synopsis', label: 'Synopsis', width: 240 },
  { id: 'words', label: 'Words', width: 80 },
  { id: 'target', label: 'Target', width: 120 },
  { id: 'status', label: 'Status', width: 130 },
  { id: 'label', label: 'Label', width: 120 }
] as const;

export const CUSTOM_COL_WIDTH = 140;
export const HANDLE_COL = 26;
export const ADD_COL = 68;
export const MIN_COL = 20;
export const DEFAULT_HIDDEN = ['target'];

export interface ViewSettings {
  viewMode: ViewMode;
  flatView: boolean;
  cardSize: CardSize | null;
  columnCount: number | null;
  hiddenCols: string[];
  seenCols: string[];
  colWidths: Record<string, number>;
  wrapText: boolean;
  altRows: boolean;
}

type Store = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function storage(): Store | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readJson(s: Store | null, key: string): unknown {
  if (!s) return undefined;
  try {
    const raw = s.getItem(key);
    return raw === null ? undefined : JSON.parse(raw);
  } catch {
    return undefined;
  }
}

/** Stores a value as JSON. */
export function write(key: string, value: unknown, s: Store | null = storage()): void {
  writeText(key, JSON.stringify(value), s);
}

/** Stores a plain text. */
export function writeText(key: string, text: string, s: Store | null = storage()): void {
  try {
    s?.setItem(key, text);
  } catch {
    // storage is optional
  }
}

const strings = (v: unknown): string[] | null => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : null);

export function defaultWidths(): Record<string, number> {
  return Object.fromEntries(BUILTIN_COLS.map((c) => [c.id, c.width]));
}

/**
 * Reads the settings when the outliner mounts: removes the old keys, and
 * hides each default-hidden column once, the first time it is met (the
 * hidden and seen lists are written back then).
 */
export function loadViewSettings(s: Store | null = storage()): ViewSettings {
  for (const key of OLD_KEYS) {
    try {
      s?.removeItem(key);
    } catch {
      // storage is optional
    }
  }
  const viewMode = readJson(s, KEYS.viewMode) === 'list' ? 'list' : 'grid';
  const size = readJson(s, KEYS.cardSize);
  const cardSize = size === 'small' || size === 'medium' || size === 'large' ? size : null;
  const count = readJson(s, KEYS.columnCount);
  const columnCount = typeof count === 'number' && Number.isInteger(count) && count > 0 ? count : null;

  let hiddenCols: string[];
  let seenCols: string[];
  let readable = true;
  try {
    if (!s) throw new Error('no storage');
    s.getItem(KEYS.hiddenCols);
  } catch {
    readable = false;
  }
  if (!readable) {
    hiddenCols = [...DEFAULT_HIDDEN];
    seenCols = [];
  } else {
    hiddenCols = strings(readJson(s, KEYS.hiddenCols)) ?? [];
    seenCols = strings(readJson(s, KEYS.seenCols)) ?? [];
    const fresh = DEFAULT_HIDDEN.filter((c) => !seenCols.includes(c));
    if (fresh.length > 0) {
      for (const c of fresh) if (!hiddenCols.includes(c)) hiddenCols.push(c);
      seenCols = [...seenCols, ...fresh];
      write(KEYS.hiddenCols, hiddenCols, s);
      write(KEYS.seenCols, seenCols, s);
    }
  }

  const widths = defaultWidths();
  const stored = readJson(s, KEYS.colWidths);
  if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
    for (const [k, v] of Object.entries(stored as Record<string, unknown>)) {
      if (typeof v === 'number' && Number.isFinite(v)) widths[k] = Math.max(MIN_COL, v);
    }
  }
  let wrap: string | null = null;
  try {
    wrap = s?.getItem(KEYS.wrapText) ?? null;
  } catch {
    wrap = null;
  }
  return {
    viewMode,
    flatView: readJson(s, KEYS.flatView) === true,
    cardSize,
    columnCount,
    hiddenCols,
    seenCols,
    colWidths: widths,
    wrapText: wrap === '1',
    altRows: readJson(s, KEYS.altRows) === true
  };
}

/** The grid's column template for a card size, or a fixed column count when no size is stored. */
export function gridTemplate(cardSize: CardSize | null, columnCount: number | null): string {
  if (!cardSize && columnCount) return `repeat(${columnCount}, minmax(0, 1fr))`;
  return `repeat(auto-fill, minmax(${CARD_MIN[cardSize ?? 'medium']}px, 1fr))`;
}

export interface Column {
  id: string;
  label: string;
  custom: boolean;
}

/**
 * The table's column template and minimum width over the shown columns:
 * the Synopsis column when shown, else Title, flexes.
 */
export function tableTemplate(shown: readonly Column[], widths: Record<string, number>): { template: string; minWidth: number } {
  const flex = shown.some((c) => c.id === 'synopsis') ? 'synopsis' : 'title';
  const width = (c: Column) => Math.max(MIN_COL, widths[c.id] ?? (c.custom ? CUSTOM_COL_WIDTH : 100));
  const cols = shown.map((c) => (c.id === flex ? `minmax(${width(c)}px, 1fr)` : `${width(c)}px`));
  const minWidth = HANDLE_COL + shown.reduce((sum, c) => sum + width(c), 0) + ADD_COL;
  return { template: [`${HANDLE_COL}px`, ...cols, `${ADD_COL}px`].join(' '), minWidth };
}
