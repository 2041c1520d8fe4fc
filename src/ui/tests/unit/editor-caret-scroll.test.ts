import { afterEach, describe, expect, it } from 'vitest';
import { EditorState, NodeSelection, TextSelection } from '@tiptap/pm/state';
import { EditorView } from '@tiptap/pm/view';
import { manuscriptSchema } from '../../src/lib/editor/extensions';
import { caretShows } from '../../src/lib/editor/caretScroll';

const schema = manuscriptSchema();
const doc = schema.nodeFromJSON({
  type: 'doc',
  content: [
    { type: 'paragraph', content: [{ type: 'text', text: 'First line of the chapter.' }] },
    { type: 'blockquote', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Quoted.' }] }] },
    { type: 'horizontalRule' },
    { type: 'paragraph', content: [{ type: 'text', text: 'After the break.' }] }
  ]
});

// The scroll area shows y 100..500 of a window 800 tall; its box runs 16 px
// further down, where its horizontal scroll bar sits.
const AREA = { left: 0, top: 100, right: 600, bottom: 516, width: 600, height: 416 };
const WINDOW = { width: 1000, height: 800 };

const line = (top: number, left = 40) => ({ left, right: left + 1, top, bottom: top + 20 });

interface Case {
  name: string;
  caret: { left: number; right: number; top: number; bottom: number };
  at?: 'text' | 'quote' | 'rule';
  window?: { width: number; height: number };
  between?: string;
  area?: boolean;
  threshold?: number;
  shows: boolean;
}

const cases: Case[] = [
  { name: 'a caret in the middle of the area', caret: line(300), shows: true },
  { name: 'a caret on the area’s first visible line', caret: line(100), shows: true },
  { name: 'a caret on the last visible line', caret: line(480), shows: true },
  { name: 'a caret running under the area’s scroll bar', caret: line(490), shows: false },
  { name: 'a caret below the area', caret: line(700), shows: false },
  { name: 'a caret above the area', caret: line(60), shows: false },
  { name: 'a caret past the area’s right edge', caret: line(300, 640), shows: false },
  { name: 'a caret in the area but under the window’s bottom', caret: line(300), window: { width: 1000, height: 310 }, shows: false },
  { name: 'a caret in a quoted paragraph', caret: line(300), at: 'quote', shows: false },
  { name: 'a selected scene break', caret: line(300), at: 'rule', shows: false },
  { name: 'a scrolling box between the editor and the area', caret: line(300), between: 'overflow-x: auto', shows: false },
  { name: 'a pinned box between the editor and the area', caret: line(300), between: 'position: sticky', shows: false },
  { name: 'an editor outside any scroll area', caret: line(300), area: false, shows: false },
  { name: 'a view with a scroll threshold', caret: line(300), threshold: 40, shows: false }
];

let views: EditorView[] = [];

afterEach(() => {
  for (const v of views) v.destroy();
  views = [];
  document.body.innerHTML = '';
});

function viewFor(c: Case): EditorView {
  const area = document.createElement('div');
  if (c.area !== false) area.className = 'editor-scroll';
  area.getBoundingClientRect = () => ({ ...AREA, x: AREA.left, y: AREA.top, toJSON: () => ({}) }) as DOMRect;
  Object.defineProperty(area, 'clientHeight', { value: 400 });
  Object.defineProperty(area, 'clientWidth', { value: 600 });
  const page = document.createElement('div');
  if (c.between) page.setAttribute('style', c.between);
  area.appendChild(page);
  document.body.appendChild(area);
  const win = c.window ?? WINDOW;
  Object.defineProperty(document.documentElement, 'clientWidth', { value: win.width, configurable: true });
  Object.defineProperty(document.documentElement, 'clientHeight', { value: win.height, configurable: true });
  const selection =
    c.at === 'rule'
      ? NodeSelection.create(doc, doc.child(0).nodeSize + doc.child(1).nodeSize)
      : TextSelection.create(doc, c.at === 'quote' ? doc.child(0).nodeSize + 3 : 5);
  const view = new EditorView(page, {
    state: EditorState.create({ doc, selection }),
    ...(c.threshold ? { scrollThreshold: c.threshold } : {})
  });
  view.coordsAtPos = () => c.caret;
  views.push(view);
  return view;
}

describe('keeping the caret in view', () => {
  it.each(cases)('$name: the caret shows = $shows', (c) => {
    expect(caretShows(viewFor(c))).toBe(c.shows);
  });

  it('looks for the scroll area again once the editor has moved into another', () => {
    const c = cases[0];
    const view = viewFor(c);
    expect(caretShows(view)).toBe(true);
    // The same editor now sits in a box that is no scroll area.
    const plain = document.createElement('div');
    document.body.appendChild(plain);
    plain.appendChild(view.dom);
    expect(caretShows(view)).toBe(false);
  });
});
