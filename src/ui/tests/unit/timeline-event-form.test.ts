import { describe, expect, it } from 'vitest';
import { eventFields, formKey, normaliseRange, storable, type EventForm } from '../../src/lib/views/timeline/eventForm';

const form = (over: Partial<EventForm> = {}): EventForm => ({
  title: 'Landing',
  notes: '',
  dateLabel: '',
  start: 3,
  end: '',
  plotlineId: 'p1',
  documentId: null,
  linked: [],
  ...over
});

describe('the event form', () => {
  it.each([
    [12, 5, { start: 5, end: 12 }],
    [5, 5, { start: 5, end: null }],
    [5, '', { start: 5, end: null }],
    [5, null, { start: 5, end: null }],
    ['', 4, { start: 0, end: 4 }],
    [2, Number.NaN, { start: 2, end: null }],
    [1.5, 2.25, { start: 1.5, end: 2.25 }]
  ] as const)('stores the range %s to %s as %o', (start, end, want) => {
    expect(normaliseRange(start as EventForm['start'], end as EventForm['end'])).toEqual(want);
  });

  it('sends the trimmed title, the normalised range and the linked ids as JSON text', () => {
    expect(eventFields(form({ title: '  Landing ', start: 9, end: 4, linked: ['a', 'b'] }))).toEqual({
      title: 'Landing',
      description: '',
      storyDateLabel: '',
      storySortKey: 4,
      plotlineId: 'p1',
      documentId: null,
      endSortKey: 9,
      linkedEntryIds: '["a","b"]'
    });
  });

  it('tells an edited form from one that stores the same event', () => {
    const loaded = formKey(form());
    expect(formKey(form({ end: null }))).toBe(loaded);
    expect(formKey(form({ end: 3 }))).toBe(loaded);
    expect(formKey(form({ title: 'Landing ' }))).toBe(loaded);
    for (const edit of [{ title: 'Arrival' }, { notes: 'At dawn.' }, { start: 4 }, { end: 8 }, { plotlineId: null }, { documentId: 'd1' }, { linked: ['a'] }]) {
      expect(formKey(form(edit))).not.toBe(loaded);
    }
  });

  it('stores only a form with a title', () => {
    expect(storable(form())).toBe(true);
    expect(storable(form({ title: '   ' }))).toBe(false);
  });
});
