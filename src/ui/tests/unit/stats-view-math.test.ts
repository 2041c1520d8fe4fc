import { afterEach, describe, expect, it } from 'vitest';
import { confettiPieces, goalCardTexts } from '../../src/lib/views/stats/cards';
import {
  bucketLabels,
  chapterChartLayout,
  chartRange,
  chartSeries,
  daysOf,
  groupSessions,
  heatCellTitle,
  heatMap,
  niceCeiling,
  parseTargetWords,
  rangeTotals,
  trendOf,
  wordsChartLayout,
  xTickPositions,
  yTicks,
  zoneText,
  type Session
} from '../../src/lib/views/stats/statsMath';

const originalTz = process.env.TZ;
afterEach(() => {
  process.env.TZ = originalTz;
});

const table = (map: Record<string, number>) => (k: string) => map[k] ?? 0;

describe('chart ranges, totals and trends', () => {
  it.each([
    ['30', null, null, null, { start: '2026-05-12', end: '2026-06-10' }],
    ['90', null, null, null, { start: '2026-03-13', end: '2026-06-10' }],
    ['year', null, null, null, { start: '2026-01-01', end: '2026-06-10' }],
    ['all', null, null, null, null],
    ['custom', null, null, '2026-01-05', null],
    ['custom', null, '2026-06-01', '2026-01-05', { start: '2026-01-05', end: '2026-06-01' }],
    ['custom', '2026-06-05', null, '2026-01-05', { start: '2026-06-05', end: '2026-06-10' }],
    ['custom', null, '2026-03-01', '2026-04-01', { start: '2026-03-01', end: '2026-03-01' }],
    ['custom', '2026-06-08', '2026-06-02', null, { start: '2026-06-02', end: '2026-06-08' }]
  ] as const)('%s from %s to %s (first words %s)', (choice, start, end, first, want) => {
    expect(chartRange(choice, '2026-06-10', start, end, first)).toEqual(want);
  });

  it('sums the days with words and compares with the stretch before', () => {
    const words = table({ '2026-06-01': 300, '2026-06-03': 100, '2026-05-25': 200, '2026-05-20': 0 });
    const range = { start: '2026-05-31', end: '2026-06-06' };
    expect(rangeTotals(words, daysOf(range))).toEqual({ total: 400, days: 2, average: 200 });
    expect(trendOf('custom', range, words)).toEqual({ text: '+100%', direction: 'up', note: 'compared with the same length of time before' });
    expect(trendOf('30', { start: '2026-05-24', end: '2026-05-30' }, words).text).toBe('New');
    expect(trendOf('30', { start: '2026-04-01', end: '2026-04-07' }, words)).toMatchObject({ text: 'N/A', note: 'no earlier period to compare with' });
    expect(trendOf('year', { start: '2026-06-07', end: '2026-06-13' }, words)).toEqual({
      text: '-100%',
      direction: 'down',
      note: 'compared with the same stretch of last year before'
    });
  });
});

describe('chart buckets and scales', () => {
  it.each(['UTC', 'America/Los_Angeles', 'Pacific/Auckland'])('labels the week of 28 December to 3 January with its year once (%s)', (zone) => {
    process.env.TZ = zone;
    expect(bucketLabels('2025-12-28', 'weeks', 'en-US')).toEqual({ long: 'Dec 28 – Jan 3, 2026', short: 'Dec 28' });
    expect(bucketLabels('2026-03', 'months', 'en-US')).toEqual({ long: 'March 2026', short: 'Mar' });
    expect(bucketLabels('2026-03-03', 'days', 'en-US').long).toBe('Tue, Mar 3, 2026');
  });

  it('gathers every day of the range into Sunday weeks and months, zero days included', () => {
    const days = daysOf({ start: '2025-12-30', end: '2026-01-12' });
    const words = table({ '2025-12-30': 100, '2026-01-03': 50, '2026-01-04': 7 });
    expect(chartSeries(days, words, 'weeks', 'en-US').map((b) => [b.key, b.words])).toEqual([
      ['2025-12-28', 150],
      ['2026-01-04', 7],
      ['2026-01-11', 0]
    ]);
    expect(chartSeries(days, words, 'months', 'en-US').map((b) => [b.key, b.words])).toEqual([
      ['2025-12', 100],
      ['2026-01', 57]
    ]);
    expect(chartSeries(days, words, 'days')).toHaveLength(14);
  });

  it.each([
    [0, 1],
    [1, 1],
    [3, 5],
    [10, 10],
    [11, 20],
    [499, 500],
    [501, 1000],
    [2001, 5000],
    [12345, 20000]
  ])('nice ceiling of %i is %i', (v, want) => {
    expect(niceCeiling(v)).toBe(want);
  });

  it('places ticks, bars and the goal', () => {
    expect(yTicks(500)).toEqual([0, 250, 500]);
    expect(yTicks(1)).toEqual([0, 1]);
    expect(xTickPositions(1)).toEqual([0]);
    expect(xTickPositions(3)).toEqual([0, 1, 2]);
    expect(xTickPositions(30)).toEqual([0, 6, 12, 17, 23, 29]);
    const buckets = [{ key: 'a', words: 300, long: '', short: '' }];
    const one = wordsChartLayout(buckets, 500);
    expect(one.max).toBe(500);
    expect(one.barWidth).toBe(28);
    expect(one.points[0].x).toBe(44 + 744 / 2);
    const many = wordsChartLayout(Array.from({ length: 1000 }, (_, i) => ({ key: String(i), words: i, long: '', short: '' })), 0);
    expect(many.barWidth).toBe(1.5);
    expect(many.max).toBe(1000);
  });

  it('scales the chapter chart by its steps and labels every n-th chapter', () => {
    const small = chapterChartLayout([{ name: 'One', words: 750 }, { name: 'Two', words: 0 }]);
    expect([small.step, small.max, small.average]).toEqual([100, 800, 375]);
    expect(small.bars[1].height).toBe(0);
    const big = chapterChartLayout(Array.from({ length: 45 }, (_, i) => ({ name: `C${i}`, words: i === 3 ? 9000 : 10 })));
    expect([big.step, big.max, big.ticks]).toEqual([2000, 10000, [0, 5000, 10000]]);
    expect(big.bars.filter((b) => b.labelled).map((b) => b.number)).toEqual([1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 34, 37, 40, 43]);
    expect(big.bars[0].height).toBe(1.5);
  });
});

describe('year heat map', () => {
  it('ends with this week, levels by the largest day and outlines days at goal', () => {
    const words = table({ '2026-06-10': 1000, '2026-06-09': 260, '2026-01-01': 10, '2025-06-06': 999 });
    const map = heatMap({
      today: '2026-06-10',
      words,
      allWords: [1000, 260, 10, 999],
      active: (k) => words(k) > 0,
      atGoal: (k) => words(k) >= 500
    });
    expect(map.columns).toHaveLength(53);
    expect(map.columns[0][0].key).toBe('2025-06-08');
    expect(map.columns[52][6].key).toBe('2026-06-13');
    const cell = (k: string) => map.columns.flat().find((c) => c.key === k)!;
    expect([cell('2026-06-10').level, cell('2026-06-09').level, cell('2026-01-01').level, cell('2026-06-11').level]).toEqual([4, 2, 1, 0]);
    expect(cell('2026-06-11').future).toBe(true);
    expect(heatCellTitle(cell('2026-06-10'), 'en-US')).toBe('1,000 words on Jun 10, 2026, goal met');
    expect(heatCellTitle(cell('2026-06-09'), 'en-US')).toBe('260 words on Jun 9, 2026');
    expect(heatCellTitle(cell('2026-06-12'))).toBe('No day');
    expect(map.caption).toBe(
      'Each square is a day; darker means more words, and outlined days reached your goal. You wrote on 3 days in the last year, 1 of them at your goal.'
    );
    expect(map.months[0]).toEqual({ column: 3, label: 'Jul' });
    expect(map.months.every((m) => m.column <= 51)).toBe(true);
    const plain = heatMap({ today: '2026-06-10', words: () => 0, allWords: [], active: () => false, atGoal: null });
    expect(plain.caption).toBe('Each square is a day; darker means more words. You wrote on 0 days in the last year.');
  });
});

describe('session log', () => {
  const s = (at: string, extra: Partial<Session> = {}): Session => ({
    at,
    doc_name: 'A',
    words_added: 10,
    words_removed: 2,
    chars_added: 50,
    chars_removed: 9,
    pasted_words: 0,
    pasted_chars: 0,
    ...extra
  });

  it('groups by the recorded date, counts only the Draft, and leaves the last day open while more remain', () => {
    const groups = groupSessions(
      [
        s('2026-06-10T21:00:00+02:00', { pasted_words: 4 }),
        s('2026-06-10T09:00:00+02:00', { doc_name: 'B' }),
        s('2026-06-10T08:00:00+02:00', { place: 'research' }),
        s('2026-06-09T23:59:00-07:00')
      ],
      true
    );
    expect(groups.map((g) => [g.date, g.counted, g.documents, g.added, g.removed, g.pasted, g.outside, g.complete])).toEqual([
      ['2026-06-10', 2, 2, 20, 4, 4, 1, true],
      ['2026-06-09', 1, 1, 10, 2, 0, 0, false]
    ]);
  });

  it.each([
    ['2026-06-10T09:15:00Z', 'UTC'],
    ['2026-06-10T09:15:00+05:30', 'UTC+5:30'],
    ['2026-06-10T09:15:00-08:00', 'UTC−8'],
    ['2026-06-10T09:15:00+00:00', 'UTC+0'],
    ['2026-06-10 09:15', '2026-06-10 09:15']
  ])('shows the zone of %s as %s', (at, zone) => {
    expect(zoneText(at)).toBe(zone);
  });
});

describe('word targets of documents', () => {
  it.each([
    ['12,500', false, { words: 12500 }],
    [' 3 000 ', false, { words: 3000 }],
    ['2499.6', false, { words: 2500 }],
    ['10,000,000', false, { words: 10_000_000 }],
    ['0', false, { error: 'Enter a number of words.' }],
    ['abc', false, { error: 'Enter a number of words.' }],
    ['-5', false, { error: 'Enter a number of words.' }],
    ['0.4', true, { error: 'Enter a number of words, or Clear to remove the target.' }],
    ['', true, { error: 'Enter a number of words, or Clear to remove the target.' }],
    ['10,000,001', false, { error: 'Enter up to 10,000,000 words.' }]
  ])('reads %j (some with a target: %s)', (text, some, want) => {
    expect(parseTargetWords(text, some, 'en-US')).toEqual(want);
  });
});

describe('corner cards', () => {
  it('shows only the book text with the goal off, and the pace needed with a deadline', () => {
    const base = { mode: 'off', period: 'daily', value: 0, target: 0, bookTarget: 80_000, bookPct: 25, required: null };
    expect(goalCardTexts(base, 'en-US')).toEqual({ goalText: null, bookText: '25% to 80,000' });
    expect(goalCardTexts({ ...base, required: 1234 }, 'en-US').bookText).toBe('25% to 80,000 · 1,234/day needed');
    expect(goalCardTexts({ ...base, mode: 'minutes', period: 'weekly', value: 45, target: 210, bookTarget: 0 }, 'en-US')).toEqual({
      goalText: '45 / 210 min this week',
      bookText: null
    });
    expect(goalCardTexts({ ...base, mode: 'words', value: 1200, target: 500, bookTarget: 0 }, 'en-US').goalText).toBe('1,200 / 500 words today');
  });

  it('throws 46 pieces for double and milestone, 28 otherwise, within their ranges', () => {
    expect(confettiPieces('double')).toHaveLength(46);
    expect(confettiPieces('milestone')).toHaveLength(46);
    const pieces = confettiPieces('goal', () => 0.999);
    expect(pieces).toHaveLength(28);
    const p = pieces[0];
    expect(p.left).toBeLessThanOrEqual(100);
    expect(p.delay).toBeLessThanOrEqual(0.3);
    expect(p.fall).toBeGreaterThanOrEqual(1.8);
    expect(p.fall).toBeLessThanOrEqual(3);
    expect(p.drift).toBeLessThanOrEqual(60);
    expect(p.color).toBe('#b06840');
  });
});
