import { describe, expect, it } from 'vitest';
import { localDateKey, localTimeKey, utcDateKey } from '../../src/lib/text/dateKeys';
import { localTimestamp } from '../../src/lib/editor/bursts';
import { todayIso } from '../../src/lib/stores/calendar';
import { snapshotFileName } from '../../src/lib/client/api';

describe('date keys', () => {
  it.each([
    [new Date(2026, 11, 27, 23, 59, 58), '2026-12-27', '23:59:58'],
    [new Date(2026, 0, 1, 0, 0, 0), '2026-01-01', '00:00:00'],
    [new Date(2024, 1, 29, 9, 5, 7), '2024-02-29', '09:05:07']
  ])('%s is the day %s at %s', (d, day, time) => {
    expect(localDateKey(d)).toBe(day);
    expect(localTimeKey(d)).toBe(time);
    expect(todayIso(d)).toBe(day);
    expect(localTimestamp(d).slice(0, 19)).toBe(`${day}T${time}`);
    expect(snapshotFileName('/b/Novel.parvel', d)).toBe(`Novel_snapshot_${day.replaceAll('-', '')}_${time.slice(0, 5).replace(':', '')}.parvel`);
  });

  it('reads the UTC day from the UTC fields', () => {
    expect(utcDateKey(new Date(Date.UTC(2026, 11, 31, 23, 30)))).toBe('2026-12-31');
    expect(utcDateKey(new Date(Date.UTC(2027, 0, 1, 0, 0)))).toBe('2027-01-01');
  });
});
