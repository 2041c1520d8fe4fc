import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { CALENDAR_OFF } from '../../src/lib/stores/calendar';
import { placeKeys, previewLine, spacingOf } from '../../src/lib/views/timeline/bulk';
import { drawPicture, exportBaseName, exportSubtitle, fitText, pictureSize, pictureTicks, type Picture } from '../../src/lib/views/timeline/picture';
import { UndoStack, undoTitle } from '../../src/lib/views/timeline/undo';

describe('bulk placement', () => {
  const order = ['a', 'b', 'c', 'd', 'e'];
  it.each([
    ['after a fixed key', new Map([['a', 10]]), ['b', 'c', 'd'], 1, { b: 11, c: 12, d: 13 }],
    ['between fixed keys', new Map([['a', 10], ['e', 20]]), ['b', 'c', 'd'], 1, { b: 12.5, c: 15, d: 17.5 }],
    ['with nothing fixed', new Map(), ['a', 'c'], 2, { a: 0, c: 2 }],
    ['with a blank spacing', new Map([['a', 10]]), ['b'], null, { b: 11 }],
    ['with a spacing of 0', new Map([['a', 10]]), ['b', 'c'], 0, { b: 11, c: 12 }]
  ])('%s', (_n, fixed, toPlace, spacing, keys) => {
    const out = placeKeys({ order, fixed, toPlace: new Set(toPlace), spacing });
    expect(Object.fromEntries(out)).toEqual(keys);
  });

  it('a ticked event under No plotline keeps its key and anchors its neighbours', () => {
    // "c" is moved with its key 30: "b" falls between 10 and 30, "d" follows 30.
    const out = placeKeys({ order, fixed: new Map([['a', 10], ['c', 30]]), toPlace: new Set(['b', 'd']), spacing: 1 });
    expect(Object.fromEntries(out)).toEqual({ b: 20, d: 31 });
  });

  it('a chapter date places the document and anchors the run', () => {
    const out = placeKeys({ order, fixed: new Map(), toPlace: new Set(['a', 'b', 'c']), dateKey: (id) => (id === 'c' ? 100 : null), spacing: 1 });
    expect(Object.fromEntries(out)).toEqual({ a: 0, b: 1, c: 100 });
    expect(previewLine([...out.values()], 1)).toBe('1 dated, rest evenly spaced · spans 100');
    expect(previewLine([1, 2.333], 0)).toBe('Spans 1.33 in total');
  });

  it('reads spacings', () => {
    expect(['', null, 0, -2, 'x', 2.5].map(spacingOf)).toEqual([1, 1, 1, 1, 1, 2.5]);
  });
});

describe('export names', () => {
  it.each([
    ['My: Book?', 'My- Book- Timeline'],
    ['a\\b/c*d"e<f>g|h', 'a-b-c-d-e-f-g-h Timeline'],
    [null, 'Timeline Timeline']
  ])('base name of %j is %j', (title, base) => {
    expect(exportBaseName(title)).toBe(base);
  });

  it('joins the filters into the subtitle', () => {
    expect(exportSubtitle('Main', 'Kaleth')).toBe('Plotline: Main · With Kaleth');
    expect(exportSubtitle(null, 'Kaleth')).toBe('With Kaleth');
    expect(exportSubtitle(null, null)).toBe('');
  });

  it.each([
    ['Short', 100, 6.6, 'Short'],
    ['A long lane name here', 66, 6.6, 'A long la…'],
    ['Ab', 6, 6.2, ''],
    ['Ab', null, 6.2, '']
  ])('fits %j into %j px', (text, room, per, out) => {
    expect(fitText(text, room, per)).toBe(out);
  });
});

describe('the picture', () => {
  const picture = (title: string): Picture => ({
    title,
    subtitle: 'Plotline: "Main" & more',
    laneHeaderWidth: 100,
    trackWidth: 400,
    rulerHeight: 54 + 42,
    markerTickTop: 46,
    laneRowH: 52,
    lanePadTop: 12,
    ticks: pictureTicks({ dataMin: 0, dataMax: 10, start: -1, end: 11 }, 30, CALENDAR_OFF, 'Day'),
    markers: [{ label: "Winter's <end>", labelX: 60, row: 0, startPx: 30, widthPx: 60, color: '#d4a853' }],
    lanes: [
      {
        name: 'A lane name much too long for its column',
        color: '#8a7a63',
        height: 68,
        items: [
          { title: 'First & <best>', x: 30, row: 0, width: null },
          { title: 'Crowded', x: 40, row: 0, width: null },
          { title: 'Span', x: 200, row: 0, width: 80 }
        ],
        gaps: [{ row: 0, x: 120, text: '+4 days' }]
      }
    ],
    theme: { bg: '#1a1a1a', text: '#eeeeee', muted: '#aaaaaa', faint: '#777777', border: '#444444', gridline: '#2a2a2a' }
  });

  it('is well-formed XML with hostile texts, and fits lanes and crowded titles', () => {
    const svg = drawPicture(picture('Tom & Jerry\'s "<War>"'));
    const dir = mkdtempSync(join(tmpdir(), 'tl-svg-'));
    const file = join(dir, 'timeline.svg');
    writeFileSync(file, svg);
    execFileSync('xmllint', ['--noout', file]);
    expect(svg).toContain('Tom &amp; Jerry&#39;s &quot;&lt;War&gt;&quot;');
    expect(svg).toContain('>A lane nam…<');
    expect(svg).toContain('>Crowded<');
    expect(svg).not.toContain('>First');
    expect(svg).toContain('>Span<');
    expect(pictureSize(picture('x'))).toEqual({ width: 540, height: 44 + 96 + 68 + 40 });
  });

  it('ticks step to at least 90 px apart, labelled with the unit', () => {
    const ticks = pictureTicks({ dataMin: 0, dataMax: 10, start: -1, end: 11 }, 30, CALENDAR_OFF, 'Turn');
    expect(ticks.map((t) => t.label)).toEqual(['Turn 0', 'Turn 5', 'Turn 10']);
    expect(ticks[1].x).toBe(180);
  });
});

describe('undo stack', () => {
  it('keeps the last 50 steps and titles the button', () => {
    const stack = new UndoStack();
    for (let i = 0; i < 55; i++) stack.push({ kind: 'shift', label: `Shift from ${i}`, delta: 1, ids: [], markerIds: [] });
    expect(stack.size).toBe(50);
    expect(stack.steps[0].label).toBe('Shift from 5');
    expect(undoTitle(stack.last, 'Ctrl+Z')).toBe('Undo: Shift from 54 (Ctrl+Z)');
    expect(undoTitle(undefined, 'Ctrl+Z')).toBe('Nothing to undo');
  });
});
