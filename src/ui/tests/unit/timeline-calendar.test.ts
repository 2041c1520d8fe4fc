import { describe, expect, it } from 'vitest';
import {
  dayNumberToIso,
  dayNumberToYmd,
  detectCalendar,
  formatDaySpan,
  formatKeyAsDate,
  granularityForStep,
  isoToDayNumber,
  parseStoryDate,
  pluralizeUnit,
  ymdToDayNumber,
  type TimelineCalendar
} from '../../src/lib/stores/calendar';

const cal = (epoch: string, dpu = 1): TimelineCalendar => ({ enabled: true, epoch_date: epoch, days_per_unit: dpu, date_field_id: null });
const ymd = (iso: string | null) => (iso === null ? null : dayNumberToIso(isoToDayNumber(iso)!));
const parsed = (text: string, order: 'dmy' | 'mdy' | null) => {
  const d = parseStoryDate(text, order);
  return d === null ? null : dayNumberToIso(d);
};

describe('day numbers', () => {
  it.each([
    [1970, 1, 1, 0],
    [1969, 12, 31, -1],
    [2000, 3, 1, 11017],
    [1815, 3, 3, -56552]
  ])('%i-%i-%i is day %i and back', (y, m, d, n) => {
    expect(ymdToDayNumber(y, m, d)).toBe(n);
    expect(dayNumberToYmd(n)).toEqual({ year: y, month: m, day: d });
  });

  it('rolls a day past the month end into the next month, and leap years count', () => {
    expect(dayNumberToYmd(ymdToDayNumber(1900, 2, 29))).toEqual({ year: 1900, month: 3, day: 1 });
    expect(dayNumberToYmd(ymdToDayNumber(2000, 2, 29))).toEqual({ year: 2000, month: 2, day: 29 });
  });

  it.each([
    ['1815-3-3', '1815-03-03'],
    [' 0000-01-01 ', '0000-01-01'],
    ['-44-03-15', '-0044-03-15'],
    ['1815-13-01', null],
    ['1815-02-32', null],
    ['18150-01', null],
    ['', null]
  ])('ISO text %j reads as %j', (text, iso) => {
    expect(ymd(isoToDayNumber(text) === null ? null : text)).toBe(iso);
  });
});

describe('keys and dates', () => {
  it.each([
    [cal('1815-03-03'), 0, '3 Mar 1815'],
    [cal('1815-03-03'), -1, '2 Mar 1815'],
    [cal('1815-03-03', 7), 2, '17 Mar 1815'],
    [cal('0000-01-01'), 0, '1 Jan 1 BC'],
    [cal('-0044-03-15'), 0, '15 Mar 45 BC'],
    [cal(''), 0, null],
    [cal('1815-03-03', 0), 0, null],
    [{ ...cal('1815-03-03'), enabled: false }, 0, null]
  ])('key under %j at %d formats as %j', (c, key, text) => {
    expect(formatKeyAsDate(key, c)).toBe(text);
  });

  it('granularity follows the step length', () => {
    expect([44, 45, 729, 730].map(granularityForStep)).toEqual(['day', 'month', 'month', 'year']);
  });

  it.each([
    [0, '0 days'],
    [0.5, '12 hours'],
    [1, '1 day'],
    [13.6, '14 days'],
    [14, '2 weeks'],
    [61, '2 months'],
    [730, '2 years']
  ])('a span of %d days reads %j', (days, text) => {
    expect(formatDaySpan(days)).toBe(text);
  });

  it('pluralises unit labels', () => {
    const labels = ['Day', 'Age', 'Turn', 'Chapter', 'Century', 'Monarch', 'Watch', 'Box', ' ', 'Epoch'];
    expect(labels.map((l) => pluralizeUnit(l, 2))).toEqual([
      'days',
      'ages',
      'turns',
      'chapters',
      'centuries',
      'monarchs',
      'watches',
      'boxes',
      'units',
      'epochs'
    ]);
    expect(pluralizeUnit('Century', 1)).toBe('century');
    expect(pluralizeUnit('Day', -1)).toBe('day');
  });
});

describe('story dates', () => {
  it.each([
    ['04/05/1815', 'dmy', '1815-05-04'],
    ['04/05/1815', 'mdy', '1815-04-05'],
    ['04/05/1815', null, null],
    ['13/05/1815', null, '1815-05-13'],
    ['05-13-1815', 'dmy', '1815-05-13'],
    ['1815/5/4', null, '1815-05-04'],
    ['1815-05-04', null, '1815-05-04'],
    ['4 May 1815', null, '1815-05-04'],
    ['May 4, 1815', null, '1815-05-04'],
    ['sept. 4 1815', null, null],
    ['Sep. 4 1815', null, '1815-09-04'],
    ['March 1815', null, '1815-03-01'],
    ['1815', null, '1815-01-01'],
    ['Spring 1815', null, null],
    ['32 May 1815', null, null],
    ['   ', null, null]
  ])('%j with order %j reads as %j', (text, order, iso) => {
    expect(parsed(text, order as 'dmy' | 'mdy' | null)).toBe(iso);
  });

  it('guesses a calendar by a least-squares line', () => {
    const two = detectCalendar([
      { story_date_label: '1 May 1815', story_sort_key: 10 },
      { story_date_label: '11 May 1815', story_sort_key: 20 },
      { story_date_label: 'Spring', story_sort_key: 30 }
    ]);
    expect(two).toEqual({ calendar: { enabled: true, epoch_date: '1815-04-21', days_per_unit: 1, date_field_id: null }, matched: 2 });

    const one = detectCalendar([{ story_date_label: '11 May 1815', story_sort_key: 3 }]);
    expect(one.calendar?.epoch_date).toBe('1815-05-08');
    expect(detectCalendar([{ story_date_label: '04/05/1815', story_sort_key: 1 }])).toEqual({ calendar: null, matched: 0 });

    // a falling line is not a calendar: the slope falls back to 1
    const back = detectCalendar([
      { story_date_label: '11 May 1815', story_sort_key: 10 },
      { story_date_label: '1 May 1815', story_sort_key: 20 }
    ]);
    expect(back.calendar?.days_per_unit).toBe(1);
  });
});
