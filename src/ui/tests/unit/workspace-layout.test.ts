import { describe, expect, it } from 'vitest';
import {
  confirmationMatches,
  dragFocusWidth,
  dragSplit,
  fitPanels,
  gridLayout,
  initialWidths,
  type PanelState
} from '../../src/lib/workspace/layout';

function state(over: Partial<PanelState>): PanelState {
  return {
    windowWidth: 1600,
    rememberedBinder: 300,
    rememberedInspector: 300,
    showBinder: true,
    showInspector: true,
    showSearch: false,
    autoFoldedBinder: false,
    autoFoldedInspector: false,
    focusMode: false,
    ...over
  };
}

describe('panel fit', () => {
  it('shrinks, then folds the inspector, and brings it back only when it fits at full width', () => {
    const narrow = fitPanels(state({ windowWidth: 1000 }));
    expect(narrow).toMatchObject({ binderWidth: 200, showBinder: true, showInspector: false, autoFoldedInspector: true });
    expect(narrow.editorWidth).toBe(800);

    const wider = fitPanels(state({ windowWidth: 1200, showInspector: false, autoFoldedInspector: true }));
    expect(wider).toMatchObject({ showInspector: false, autoFoldedInspector: true, binderWidth: 300 });

    const wide = fitPanels(state({ windowWidth: 1240, showInspector: false, autoFoldedInspector: true }));
    expect(wide).toMatchObject({ showInspector: true, autoFoldedInspector: false, inspectorWidth: 300 });
    expect(wide.editorWidth).toBe(640);
  });

  it.each([
    // window, remembered binder, remembered inspector -> binder, inspector shown, binder shown
    [1600, 300, 300, 300, true, true],
    [900, 300, 300, 200, false, true],
    [700, 300, 300, 200, false, false],
    [400, 300, 300, 200, false, false]
  ])('at %i px with %i/%i', (w, b, i, binder, inspectorShown, binderShown) => {
    const fit = fitPanels(state({ windowWidth: w, rememberedBinder: b, rememberedInspector: i }));
    expect(fit.binderWidth).toBe(binder);
    expect(fit.showInspector).toBe(inspectorShown);
    expect(fit.showBinder).toBe(binderShown);
  });

  it('keeps the project search at least 280 px wide and never folds the binder for it', () => {
    const fit = fitPanels(state({ windowWidth: 700, rememberedBinder: 200, showSearch: true }));
    expect(fit.showBinder).toBe(true);
    expect(fit.autoFoldedBinder).toBe(false);
    expect(fit.editorWidth).toBe(700 - 280);
  });

  it('keeps widths within half the window and leaves the panels alone in focus mode', () => {
    const fit = fitPanels(state({ windowWidth: 1000, rememberedBinder: 900, focusMode: true }));
    expect(fit.binderWidth).toBe(500);
    expect(fit.showBinder).toBe(true);
    expect(fit.showInspector).toBe(true);
  });

  it('takes saved widths, else 22 % of the window kept in range', () => {
    expect(initialWidths(1000, 0, 0)).toEqual({ binder: 240, inspector: 260 });
    expect(initialWidths(1300, 0, 0)).toEqual({ binder: 286, inspector: 286 });
    expect(initialWidths(3000, 0, 0)).toEqual({ binder: 340, inspector: 340 });
    expect(initialWidths(1300, 250, 0)).toEqual({ binder: 250, inspector: 286 });
  });
});

describe('editor grid', () => {
  it('puts pane 0 over the full height on the left with three panes', () => {
    const g = gridLayout(3, 0.5, 0.5);
    expect(g.panes).toEqual([
      { column: '1', row: '1 / 4' },
      { column: '3', row: '1' },
      { column: '3', row: '3' }
    ]);
    expect(g.columnHandle).toEqual({ column: '2', row: '1 / 4' });
    expect(g.rowHandle).toEqual({ column: '3', row: '2' });
  });

  it('lays out one, two and four panes', () => {
    expect(gridLayout(1, 0.5, 0.5).columnHandle).toBeNull();
    const two = gridLayout(2, 0.3, 0.5);
    expect(two.columns).toBe('0.3fr 5px 0.7fr');
    expect(two.rowHandle).toBeNull();
    const four = gridLayout(4, 0.5, 0.5);
    expect(four.panes.map((c) => `${c.column}/${c.row}`)).toEqual(['1/1', '3/1', '1/3', '3/3']);
    expect(four.rowHandle?.column).toBe('1 / 4');
  });

  it('stops a divider at 20 % and 80 % of the grid', () => {
    expect(dragSplit(0, 100, 1000)).toBe(0.2);
    expect(dragSplit(5000, 100, 1000)).toBe(0.8);
    expect(dragSplit(600, 100, 1000)).toBe(0.5);
  });

  it('keeps the focus width between 30 and 100 %', () => {
    expect(dragFocusWidth(500, 1000)).toBe(30);
    expect(dragFocusWidth(800, 1000)).toBe(60);
    expect(dragFocusWidth(200, 1000)).toBe(60);
    expect(dragFocusWidth(-50, 1000)).toBe(100);
  });
});

describe('typed confirmation', () => {
  it.each([
    [' delete ', true],
    ['DELETE', true],
    ['Delet', false],
    ['', false]
  ])('%j against "Delete"', (typed, ok) => {
    expect(confirmationMatches(typed, 'Delete')).toBe(ok);
  });
});
