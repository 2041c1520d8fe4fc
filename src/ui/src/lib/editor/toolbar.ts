// The rules behind the editor toolbar and the manuscript key bindings: block
// styles, alignment and direction, link addresses, the revision colour, the
// overflow of the toolbar's cells, and the page-wide popover registry.

import { Extension, type Editor } from '@tiptap/core';
import { Mark } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type EditorState } from '@tiptap/pm/state';
import type { DocumentRow } from '../stores/app.svelte';
import { isSystemFolder } from '../views/binder/tree';

// ---------------------------------------------------------------------------
// What the bar's state depends on

/**
 * Everything the bar shows for a caret: the marks there (stored or of the
 * text) and the blocks around it with their attributes. A keystroke inside
 * a paragraph keeps the blocks' types and attribute objects, so the same
 * context means the same state and the bar need not be read again. Null
 * for any other selection, which is always read.
 */
export interface BarContext {
  stored: readonly Mark[] | null;
  marks: readonly Mark[];
  blocks: unknown[];
}

export function barContext(state: EditorState): BarContext | null {
  const sel = state.selection;
  if (!(sel instanceof TextSelection) || !sel.empty) return null;
  const $head = sel.$head;
  const blocks: unknown[] = [];
  for (let d = 0; d <= $head.depth; d++) {
    const node = $head.node(d);
    blocks.push(node.type, node.attrs);
  }
  return { stored: state.storedMarks, marks: $head.marks(), blocks };
}

export function sameBarContext(a: BarContext | null, b: BarContext | null): boolean {
  if (!a || !b || a.blocks.length !== b.blocks.length) return false;
  if (a.stored !== b.stored && !(a.stored && b.stored && Mark.sameSet(a.stored, b.stored))) return false;
  if (!Mark.sameSet(a.marks, b.marks)) return false;
  return a.blocks.every((x, i) => x === b.blocks[i]);
}

/** What the bar shows for the editor's selection. */
export function barState(e: Editor) {
  const sel = e.state.selection as { node?: { type: { name: string }; attrs: Record<string, unknown> } };
  const image = sel.node?.type.name === 'image' && e.isFocused;
  return {
    bold: e.isActive('bold'),
    italic: e.isActive('italic'),
    underline: e.isActive('underline'),
    strike: e.isActive('strike'),
    bulletList: e.isActive('bulletList'),
    orderedList: e.isActive('orderedList'),
    link: e.isActive('link'),
    color: (e.getAttributes('color').color as string | undefined) ?? null,
    align: currentAlignment(e),
    dir: (e.state.selection.$from.parent.attrs.dir as string | null) ?? null,
    label: blockLabel(e) as BlockStyle,
    imageSelected: image,
    sizeVariant: image ? String(sel.node!.attrs.sizeVariant ?? 'xl') : 'xl'
  };
}

// ---------------------------------------------------------------------------
// Block styles

export const BLOCK_STYLES = [
  'Normal text',
  'Subheading',
  'Sub-subheading',
  'Blockquote',
  'Attribution',
  'Verse',
  'Written Note',
  'Conversation',
  'Inset Block'
] as const;
export type BlockStyle = (typeof BLOCK_STYLES)[number];

const WRAPPERS = ['blockquote', 'verseBlock', 'writtenNote', 'insetBlock', 'conversation'] as const;
const WRAPPER_OF: Partial<Record<BlockStyle, string>> = {
  Blockquote: 'blockquote',
  Verse: 'verseBlock',
  'Written Note': 'writtenNote',
  Conversation: 'conversation',
  'Inset Block': 'insetBlock'
};

function activeWrapper(editor: Editor): string | null {
  return WRAPPERS.find((w) => editor.isActive(w)) ?? null;
}

/** The style shown by the block menu for the selection. */
export function blockLabel(editor: Editor): BlockStyle {
  if (editor.isActive('subheading')) return editor.isActive('subheading', { level: 3 }) ? 'Sub-subheading' : 'Subheading';
  if (editor.isActive('blockquote')) return 'Blockquote';
  if (editor.isActive('attributionBlock')) return 'Attribution';
  if (editor.isActive('verseBlock')) return 'Verse';
  if (editor.isActive('writtenNote')) return 'Written Note';
  if (editor.isActive('conversation')) return 'Conversation';
  if (editor.isActive('insetBlock')) return 'Inset Block';
  return 'Normal text';
}

function styleActive(editor: Editor, style: BlockStyle): boolean {
  switch (style) {
    case 'Subheading':
      return editor.isActive('subheading', { level: 2 });
    case 'Sub-subheading':
      return editor.isActive('subheading', { level: 3 });
    case 'Attribution':
      return editor.isActive('attributionBlock');
    case 'Normal text':
      return false;
    default:
      return editor.isActive(WRAPPER_OF[style]!);
  }
}

function liftOut(editor: Editor, wrapper: string | null): void {
  if (!wrapper) return;
  // Lift every block of the selection out of the wrapper, innermost first.
  for (let i = 0; i < 8 && editor.isActive(wrapper); i++) {
    if (!editor.chain().lift(wrapper).run()) break;
  }
}

/** Applies a choice of the block style menu to the selection. */
export function applyBlockStyle(editor: Editor, style: BlockStyle): void {
  const wrapper = activeWrapper(editor);
  if (style === 'Normal text') {
    liftOut(editor, wrapper);
    editor.chain().setParagraph().run();
    return;
  }
  if (styleActive(editor, style)) {
    const own = WRAPPER_OF[style];
    if (own) liftOut(editor, own);
    else editor.chain().setParagraph().run();
    return;
  }
  liftOut(editor, wrapper);
  const target = WRAPPER_OF[style];
  if (target && (editor.isActive('subheading') || editor.isActive('attributionBlock'))) {
    editor.chain().setParagraph().run();
  }
  switch (style) {
    case 'Subheading':
      editor.chain().setNode('subheading', { level: 2 }).run();
      return;
    case 'Sub-subheading':
      editor.chain().setNode('subheading', { level: 3 }).run();
      return;
    case 'Attribution':
      editor.chain().setNode('attributionBlock').run();
      return;
    case 'Conversation':
      editor.chain().setNode('conversationMessage', { msgType: 'received' }).wrapIn('conversation').run();
      return;
    default:
      editor.chain().wrapIn(target!).run();
  }
}

// ---------------------------------------------------------------------------
// Alignment and direction

const ALIGNABLE = ['paragraph'];
const DIRECTED = ['paragraph', 'subheading', 'attributionBlock', 'conversationMessage'];

export function setAlignment(editor: Editor, align: 'left' | 'center' | 'right'): boolean {
  return editor
    .chain()
    .command(({ tr, state }) => {
      const { from, to } = state.selection;
      state.doc.nodesBetween(from, to, (node, pos) => {
        if (ALIGNABLE.includes(node.type.name)) tr.setNodeAttribute(pos, 'textAlign', align);
      });
      return true;
    })
    .run();
}

export function currentAlignment(editor: Editor): string {
  const { $from } = editor.state.selection;
  const block = $from.parent;
  return (block.attrs.textAlign as string | null) ?? 'left';
}

/** "Left to Right" or "Right to Left": sets the direction, or clears it when it is already set. */
export function toggleDirection(editor: Editor, dir: 'ltr' | 'rtl'): boolean {
  const current = editor.state.selection.$from.parent.attrs.dir;
  const value = current === dir ? null : dir;
  return editor
    .chain()
    .command(({ tr, state }) => {
      const { from, to } = state.selection;
      state.doc.nodesBetween(from, to, (node, pos) => {
        if (DIRECTED.includes(node.type.name)) tr.setNodeAttribute(pos, 'dir', value);
      });
      return true;
    })
    .run();
}

// ---------------------------------------------------------------------------
// Links

/** The address stored for an external link: trimmed, with "https://" unless it names http or https. */
export function linkHref(address: string): string {
  const t = address.trim();
  return /^https?:\/\//i.test(t) ? t : `https://${t}`;
}

// ---------------------------------------------------------------------------
// Revision colour

export const COLOR_PRESETS = ['#e03131', '#e8590c', '#f08c00', '#2f9e44', '#1971c2', '#6741d9', '#c2255c', '#000000'];
const stickyKey = new PluginKey('stickyColor');

/** While a colour is given, everything typed or pasted gets it. */
export const StickyColor = Extension.create<{ color: () => string | null }>({
  name: 'stickyColor',
  addOptions() {
    return { color: () => null };
  },
  addProseMirrorPlugins() {
    const color = this.options.color;
    return [
      new Plugin({
        key: stickyKey,
        appendTransaction: (trs, oldState, newState) => {
          const c = color();
          if (!c || !trs.some((tr) => tr.docChanged) || trs.every((tr) => tr.getMeta(stickyKey))) return null;
          const start = oldState.doc.content.findDiffStart(newState.doc.content);
          const end = oldState.doc.content.findDiffEnd(newState.doc.content);
          if (start == null || !end) return null;
          const to = Math.max(start, end.b);
          if (to <= start) return null;
          const tr = newState.tr.addMark(start, to, newState.schema.marks.color.create({ color: c }));
          return tr.docChanged ? tr.setMeta(stickyKey, true) : null;
        }
      })
    ];
  }
});

// ---------------------------------------------------------------------------
// Key bindings of the manuscript editors

export interface ManuscriptKeyOptions {
  toggleInvisibles: () => void;
}

function raise(editor: Editor, name: string): boolean {
  editor.view.dom.dispatchEvent(new CustomEvent(name, { bubbles: true }));
  return true;
}

export const ManuscriptKeys = Extension.create<ManuscriptKeyOptions>({
  name: 'manuscriptKeys',
  priority: 1000,
  addOptions() {
    return { toggleInvisibles: () => {} };
  },
  addKeyboardShortcuts() {
    const e = this.editor;
    return {
      'Mod-Shift-8': () => (this.options.toggleInvisibles(), true),
      'Mod-Alt-0': () => e.commands.setParagraph(),
      'Mod-Shift-l': () => setAlignment(e, 'left'),
      'Mod-Shift-e': () => setAlignment(e, 'center'),
      'Mod-Shift-r': () => setAlignment(e, 'right'),
      'Mod-я': () => e.commands.undo(),
      'Shift-Mod-я': () => e.commands.redo(),
      'Mod-Shift-c': () => raise(e, 'se:insert-comment-shortcut'),
      'Mod-Shift-k': () => raise(e, 'se:insert-citation-shortcut'),
      'Alt-Shift-x': () => raise(e, 'se:insert-index-shortcut')
    };
  }
});

// ---------------------------------------------------------------------------
// The Doc Link list

/** Up to six documents whose name holds the search, case aside; never Draft, Notes, Research or Trash. */
export function docLinkMatches(documents: readonly DocumentRow[], search: string): DocumentRow[] {
  const q = search.toLowerCase();
  return documents.filter((d) => d.name && !isSystemFolder(d) && d.name.toLowerCase().includes(q)).slice(0, 6);
}

// ---------------------------------------------------------------------------
// Overflow of the toolbar cells

export const CELLS = ['lists', 'link', 'comment', 'footnote', 'citation', 'sceneBreak', 'image', 'find', 'marks', 'history'] as const;
export type Cell = (typeof CELLS)[number];
export const HIDE_ORDER: readonly Cell[] = ['history', 'find', 'marks', 'citation', 'footnote', 'comment', 'link', 'image', 'sceneBreak', 'lists'];

/** One entry of the overflow menu: each button of a hidden cell is one. */
export type OverflowAction =
  | 'bulletList'
  | 'orderedList'
  | 'link'
  | 'comment'
  | 'footnote'
  | 'index'
  | 'citation'
  | 'sceneBreak'
  | 'image'
  | 'find'
  | 'marks'
  | 'undo'
  | 'redo';

const CELL_ENTRIES: Record<Cell, Array<[OverflowAction, string]>> = {
  lists: [
    ['bulletList', 'Bullet List'],
    ['orderedList', 'Numbered List']
  ],
  link: [['link', 'Insert Link']],
  comment: [['comment', 'Add Comment']],
  footnote: [
    ['footnote', 'Insert Footnote / Endnote'],
    ['index', 'Add to Index']
  ],
  citation: [['citation', 'Insert Citation']],
  sceneBreak: [['sceneBreak', 'Scene Break']],
  image: [['image', 'Insert Image']],
  find: [['find', 'Find in this document']],
  marks: [['marks', 'Show formatting marks']],
  history: [
    ['undo', 'Undo'],
    ['redo', 'Redo']
  ]
};

/**
 * The overflow menu's entries for the hidden cells, in the cell order: every
 * button the cell holds, so that what a narrow pane hides stays in reach
 * ("Add to Index" only while the book has an index page).
 */
export function overflowEntries(
  hidden: readonly Cell[],
  hasIndexPage: boolean
): Array<{ cell: Cell; action: OverflowAction; label: string }> {
  const out: Array<{ cell: Cell; action: OverflowAction; label: string }> = [];
  for (const cell of CELLS) {
    if (!hidden.includes(cell)) continue;
    for (const [action, label] of CELL_ENTRIES[cell]) {
      if (action === 'index' && !hasIndexPage) continue;
      out.push({ cell, action, label });
    }
  }
  return out;
}

export interface ToolbarMeasure {
  /** The toolbar's inner width minus its padding. */
  inner: number;
  gap: number;
  head: number;
  right: number;
  overflowButton: number;
  /** Widths of the cells shown in this toolbar (a cell left out is not in the map). */
  cells: Partial<Record<Cell, number>>;
  allowance: number;
}

/** The cells to hide, in cell order. */
export function hiddenCells(m: ToolbarMeasure): Cell[] {
  const available = m.inner - 2 * m.gap - m.right - m.allowance;
  const present = CELLS.filter((c) => m.cells[c] !== undefined);
  const hidden = new Set<Cell>();
  const needed = () => {
    const shown = present.filter((c) => !hidden.has(c));
    const items = 1 + shown.length + (hidden.size > 0 ? 1 : 0);
    return (
      m.head +
      shown.reduce((s, c) => s + (m.cells[c] ?? 0), 0) +
      (hidden.size > 0 ? m.overflowButton : 0) +
      m.gap * (items - 1)
    );
  };
  for (const c of HIDE_ORDER) {
    if (needed() <= available) break;
    if (present.includes(c)) hidden.add(c);
  }
  return present.filter((c) => hidden.has(c));
}

// ---------------------------------------------------------------------------
// Popover registry: at most one editor popover open in the page

const openPopovers = new Set<() => void>();
let pointerWatch = false;

function onPointerDown(e: Event): void {
  const target = e.target as Element | null;
  if (target?.closest?.('[data-editor-popover]')) return;
  closeAllPopovers();
}

/** Registers an opened popover's close function, closing every other; answers its remover. */
export function openPopover(close: () => void): () => void {
  closeAllPopovers();
  openPopovers.add(close);
  if (!pointerWatch && typeof document !== 'undefined') {
    document.addEventListener('pointerdown', onPointerDown, true);
    pointerWatch = true;
  }
  return () => {
    openPopovers.delete(close);
    stopWatch();
  };
}

function stopWatch(): void {
  if (openPopovers.size === 0 && pointerWatch) {
    document.removeEventListener('pointerdown', onPointerDown, true);
    pointerWatch = false;
  }
}

export function closeAllPopovers(): void {
  const all = [...openPopovers];
  openPopovers.clear();
  for (const close of all) close();
  stopWatch();
}
