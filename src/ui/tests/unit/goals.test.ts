import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, installSaveListener, refreshProjectStats, resetAppState } from '../../src/lib/stores/app.svelte';
import { resetWorkspaceHooks } from '../../src/lib/stores/hooks';
import {
  addDays,
  clockTick,
  daysUntilDeadline,
  dayDiff,
  dayHadActivity,
  effectiveWordsFor,
  getBestStreak,
  getCurrentStreak,
  getGoalCurrentValue,
  getGoalProgressPct,
  getGoalTier,
  getManuscriptProgressPct,
  getManuscriptWordsRemaining,
  getOverallAvgPace,
  getPaceStatus,
  getProjectedFinishDate,
  getRecentAvgPace,
  getRequiredDailyPace,
  installGoalHooks,
  localDateStr,
  pauseSprint,
  pendingActiveSeconds,
  resetGoalMemory,
  resumeSprint,
  sprintTimeLeft,
  startOfWeek,
  startSprint,
  triggerGoalCelebration,
  writingDaysBetween
} from '../../src/lib/stores/goals';
import { FakeTransport } from './fake-transport';

const ZONES = ['UTC', 'America/Los_Angeles', 'Pacific/Auckland', 'Asia/Kolkata'];
const originalTz = process.env.TZ;
const shownTier = () => (appState.celebration as { tier: string } | null)?.tier ?? null;
let fake: FakeTransport;

/** Sets the zone and a local wall-clock time in it. */
function at(zone: string, y: number, m: number, d: number, h = 12, min = 0) {
  process.env.TZ = zone;
  vi.setSystemTime(new Date(y, m - 1, d, h, min));
}

function activity(map: Record<string, [number, number?]>) {
  appState.projectActivity = Object.fromEntries(
    Object.entries(map).map(([k, [words, pasted]]) => [k, { words, pasted_words: pasted ?? 0 }])
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  fake = new FakeTransport('main');
  setTransport(fake);
  resetClientState();
  resetAppState();
  resetWorkspaceHooks();
  resetGoalMemory();
  installGoalHooks();
});

afterEach(() => {
  resetGoalMemory();
  vi.useRealTimers();
  process.env.TZ = originalTz;
});

describe('day keys', () => {
  it.each(ZONES)('finds the Sunday of a week and steps over month, year and clock changes (%s)', (zone) => {
    at(zone, 2026, 3, 8, 1, 30);
    const table: [string, string][] = [
      ['2026-01-03', '2025-12-28'], // Saturday: the week began in the old year
      ['2025-12-28', '2025-12-28'], // a Sunday is its own start
      ['2026-03-08', '2026-03-08'],
      ['2026-03-14', '2026-03-08'],
      ['2026-11-01', '2026-11-01'],
      ['2026-04-05', '2026-04-05']
    ];
    for (const [key, sunday] of table) expect(startOfWeek(key), key).toBe(sunday);
    expect(addDays('2026-03-07', 1)).toBe('2026-03-08');
    expect(addDays('2026-03-08', 1)).toBe('2026-03-09');
    expect(addDays('2026-04-05', -1)).toBe('2026-04-04');
    expect(addDays('2025-12-31', 1)).toBe('2026-01-01');
    expect(dayDiff('2026-03-01', '2026-04-01')).toBe(31);
    expect(dayDiff('2024-02-28', '2024-03-01')).toBe(2);
    expect(localDateStr(0)).toBe('2026-03-08');
    expect(localDateStr(8)).toBe('2026-02-28');
  });

  it('takes today from the local clock, not from UTC', () => {
    at('Pacific/Auckland', 2026, 6, 1, 8);
    expect(new Date().toISOString().slice(0, 10)).toBe('2026-05-31');
    expect(localDateStr(0)).toBe('2026-06-01');
    at('America/Los_Angeles', 2026, 6, 1, 22);
    expect(localDateStr(0)).toBe('2026-06-01');
  });

  it.each([
    ['2026-06-01', '2026-06-07', [0, 1, 2, 3, 4, 5, 6], 7],
    ['2026-06-01', '2026-06-30', [1, 2, 3, 4, 5], 22],
    ['2026-06-01', '2026-06-01', [1], 1],
    ['2026-06-01', '2026-06-01', [0], 0],
    ['2026-06-10', '2026-06-01', [0, 1, 2, 3, 4, 5, 6], 0],
    ['2026-06-01', '2026-12-31', [], 0],
    ['2026-12-28', '2027-01-04', [0, 6], 2]
  ])('counts writing days from %s to %s on %j: %i', (a, b, days, n) => {
    expect(writingDaysBetween(a, b, days)).toBe(n);
  });
});

describe('words, streaks and the goal', () => {
  it('takes pasted words off when they do not count', () => {
    at('UTC', 2026, 6, 10);
    activity({ '2026-06-10': [300, 120], '2026-06-09': [80, 80] });
    appState.countPastedTowardGoals = false;
    expect(effectiveWordsFor('2026-06-10')).toBe(180);
    expect(dayHadActivity('2026-06-09')).toBe(false);
    appState.projectTimeActivity = { '2026-06-09': 5 };
    expect(dayHadActivity('2026-06-09')).toBe(true);
    appState.countPastedTowardGoals = true;
    expect(effectiveWordsFor('2026-06-10')).toBe(300);
    expect(effectiveWordsFor('2026-06-01')).toBe(0);
  });

  it.each(ZONES)('counts the streak from yesterday until today is written (%s)', (zone) => {
    at(zone, 2026, 3, 9, 0, 30);
    activity({ '2026-03-07': [200], '2026-03-08': [150], '2026-03-05': [900] });
    expect(getCurrentStreak()).toBe(2);
    activity({ '2026-03-07': [200], '2026-03-08': [150], '2026-03-05': [900], '2026-03-09': [10] });
    expect(getCurrentStreak()).toBe(3);
    expect(getBestStreak()).toBe(3);
  });

  it('finds the best run across both maps, over month ends, and none without activity', () => {
    at('America/Los_Angeles', 2026, 4, 20);
    expect(getCurrentStreak()).toBe(0);
    expect(getBestStreak()).toBe(0);
    activity({ '2026-02-27': [1], '2026-02-28': [1], '2026-03-10': [5], '2026-04-01': [0] });
    appState.projectTimeActivity = { '2026-03-01': 3, '2026-03-02': 0, '2026-03-11': 1, '2026-03-12': 1 };
    expect(getBestStreak()).toBe(3);
    appState.projectActivity = { '2026-03-10': { words: 5, pasted_words: 0 } };
    appState.projectTimeActivity = {};
    expect(getBestStreak()).toBe(1);
    expect(getCurrentStreak()).toBe(0);
  });

  it('sums a weekly goal from the Sunday before, across the year end', () => {
    at('Pacific/Auckland', 2026, 1, 3, 9);
    activity({ '2025-12-27': [5000], '2025-12-28': [1000], '2025-12-31': [1500], '2026-01-03': [800], '2026-01-04': [900] });
    appState.projectTimeActivity = { '2025-12-29': 40, '2026-01-03': 20 };
    appState.goalPeriod = 'weekly';
    appState.goalMode = 'words';
    expect(getGoalCurrentValue()).toBe(3300);
    expect(getGoalProgressPct()).toBe(94);
    expect(getGoalTier()).toBe('almost');
    appState.goalMode = 'minutes';
    expect(getGoalCurrentValue()).toBe(60);
    appState.goalMode = 'off';
    expect(getGoalCurrentValue()).toBe(0);
    expect(getGoalProgressPct()).toBe(0);
  });
});

describe('celebrations', () => {
  it('celebrates each tier once per UTC date and nothing after double', () => {
    at('Pacific/Auckland', 2026, 6, 1, 9);
    const shown: (string | null)[] = [];
    const run = (tier: 'goal' | 'double') => {
      appState.celebration = null;
      triggerGoalCelebration(tier);
      shown.push(shownTier());
    };
    run('goal');
    run('goal');
    run('double');
    run('goal');
    run('double');
    // 13:00 local is the next UTC date although the local day is the same
    at('Pacific/Auckland', 2026, 6, 1, 13);
    run('goal');
    expect(shown).toEqual(['goal', null, 'double', null, null, 'goal']);
  });

  it('clears a celebration after 4 s, a new one restarting the timer', () => {
    at('UTC', 2026, 6, 1);
    triggerGoalCelebration('goal');
    vi.advanceTimersByTime(3000);
    triggerGoalCelebration('milestone');
    vi.advanceTimersByTime(3999);
    expect(appState.celebration?.tier).toBe('milestone');
    vi.advanceTimersByTime(1);
    expect(appState.celebration).toBeNull();
  });

  it('celebrates the daily goal once however often saves pass it, and a weekly goal by its week', async () => {
    at('UTC', 2026, 6, 6, 10);
    let words = 0;
    fake.on('update_document_content', () => ({
      words,
      chars: words * 5,
      wordsDelta: 0,
      charsDelta: 0,
      today: '2026-06-06',
      todayActivity: { words, pasted_words: 0 },
      draftWords: words,
      draftChars: words * 5
    }));
    appState.documents = [{ id: 'a', name: 'A', doc_type: 'chapter' }];
    appState.projectActivity = {};
    appState.goalMode = 'words';
    installSaveListener();
    const tiers: (string | null)[] = [];
    for (const w of [400, 520, 600, 1000, 1200]) {
      words = w;
      appState.celebration = null;
      await api.updateDocumentContent('a', 'x');
      tiers.push(shownTier());
    }
    expect(tiers).toEqual([null, 'goal', null, 'double', null]);

    resetGoalMemory();
    appState.goalPeriod = 'weekly';
    appState.projectActivity = { '2026-05-31': { words: 3000, pasted_words: 0 } };
    words = 499;
    appState.celebration = null;
    await api.updateDocumentContent('a', 'y');
    expect(appState.celebration).toBeNull();
    words = 500;
    await api.updateDocumentContent('a', 'z');
    expect(shownTier()).toBe('goal');
  });
});

describe('the book target', () => {
  beforeEach(() => {
    at('UTC', 2026, 6, 10);
    appState.projectStats = { words: 20_000, chars: 100_000 };
    appState.manuscriptTargetWords = 80_000;
  });

  it('walks 3650 days when no weekday is a writing day', () => {
    activity({ '2026-06-01': [1000] });
    appState.manuscriptWritingDays = [];
    expect(getProjectedFinishDate()).toBe(addDays('2026-06-10', 3650));
  });

  it('finishes at the overall pace on the writing days only', () => {
    // 10 days from June 1 to 10; 10,000 words: 1000 a day; 60,000 to go on weekdays
    activity({ '2026-06-01': [6000], '2026-06-09': [4000] });
    appState.manuscriptWritingDays = [1, 2, 3, 4, 5];
    expect(getOverallAvgPace()).toBe(1000);
    expect(getRecentAvgPace()).toBe(4000);
    // Wednesday June 10 is the first of 60 weekdays: the 60th is Tuesday September 1
    expect(getProjectedFinishDate()).toBe('2026-09-01');
    appState.manuscriptDeadline = '2026-09-30';
    expect(getPaceStatus()).toBe('ahead');
    appState.manuscriptDeadline = '2026-09-02';
    expect(getPaceStatus()).toBe('on-track');
    appState.manuscriptDeadline = '2026-08-20';
    expect(getPaceStatus()).toBe('behind');
    expect(getRequiredDailyPace()).toBeCloseTo(60_000 / 52);
  });

  it('reports a deadline passed with words to go, and a reached target', () => {
    appState.manuscriptDeadline = '2026-06-01';
    expect(getRequiredDailyPace()).toBeNull();
    expect(getManuscriptWordsRemaining()).toBe(60_000);
    expect(daysUntilDeadline()).toBe(-9);
    expect(getPaceStatus()).toBe('behind');
    appState.projectStats = { words: 90_000, chars: 0 };
    expect(getManuscriptProgressPct()).toBe(100);
    expect(getProjectedFinishDate()).toBe('2026-06-10');
  });

  it.each(ZONES)('counts the days to the deadline over a clock change (%s)', (zone) => {
    at(zone, 2026, 3, 1, 23, 30);
    appState.manuscriptDeadline = '2026-04-15';
    expect(daysUntilDeadline()).toBe(45);
  });

  it('celebrates the target once and remembers it in the project', async () => {
    fake.on('update_document_content', () => ({
      words: 80_000, chars: 1, wordsDelta: 0, charsDelta: 0, today: '2026-06-10',
      todayActivity: { words: 10, pasted_words: 0 }, draftWords: 80_000, draftChars: 1
    }));
    appState.documents = [{ id: 'a', name: 'A', doc_type: 'chapter' }];
    installSaveListener();
    await api.updateDocumentContent('a', 'x');
    await api.updateDocumentContent('a', 'y');
    expect(appState.celebration?.tier).toBe('milestone');
    expect(appState.manuscriptTargetCelebrated).toBe(true);
    expect(fake.argsOf('set_manuscript_target_celebrated')).toEqual([{ celebrated: true }]);
  });
});

describe('the workspace clock and sprints', () => {
  beforeEach(() => at('UTC', 2026, 6, 10));

  it('runs a 25-minute sprint for 1500 ticks, pausing stops it', () => {
    appState.projectStats = { words: 1000, chars: 0 };
    startSprint(25);
    expect(sprintTimeLeft(appState.sprintMinutes, appState.sprintElapsed)).toBe('25:00');
    for (let i = 0; i < 100; i++) clockTick();
    pauseSprint();
    for (let i = 0; i < 50; i++) clockTick();
    expect(appState.sprintElapsed).toBe(100);
    expect(sprintTimeLeft(25, 100)).toBe('23:20');
    resumeSprint();
    appState.projectStats = { words: 1400, chars: 0 };
    for (let i = 0; i < 1399; i++) clockTick();
    expect(appState.sprintComplete).toBeNull();
    clockTick();
    expect(appState.sprintComplete).toMatchObject({ minutes: 25, words: 400 });
    expect(appState.sprintRunning).toBe(false);
    expect(appState.sprintElapsed).toBe(0);
  });

  it('does not count words moved into the Draft, and reports 0 when the Draft shrank', async () => {
    appState.projectStats = { words: 1000, chars: 0 };
    startSprint(15);
    clockTick();
    fake.on('get_project_stats', { words: 3000, chars: 0 });
    await refreshProjectStats();
    expect(appState.sprintStartWords).toBe(3000);
    appState.projectStats = { words: 3100, chars: 0 };
    for (let i = 0; i < 899; i++) clockTick();
    expect(appState.sprintComplete).toMatchObject({ words: 100 });

    startSprint(15);
    appState.projectStats = { words: 2500, chars: 0 };
    for (let i = 0; i < 900; i++) clockTick();
    expect(appState.sprintComplete).toMatchObject({ words: 0 });
  });

  it('counts no minutes after 91 s without an edit and resumes with the next keystroke', async () => {
    appState.lastEditTimestamp = Date.now();
    for (let i = 0; i < 91; i++) {
      vi.advanceTimersByTime(1000);
      clockTick();
    }
    // 90 active seconds: one minute recorded, 30 s kept, the 91st not counted
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.argsOf('record_writing_minutes')).toEqual([{ minutes: 1 }]);
    expect(pendingActiveSeconds()).toBe(30);
    for (let i = 0; i < 60; i++) {
      vi.advanceTimersByTime(1000);
      clockTick();
    }
    expect(pendingActiveSeconds()).toBe(30);
    appState.lastEditTimestamp = Date.now();
    for (let i = 0; i < 30; i++) {
      vi.advanceTimersByTime(1000);
      clockTick();
    }
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.argsOf('record_writing_minutes')).toEqual([{ minutes: 1 }, { minutes: 1 }]);
    expect(appState.projectTimeActivity).toEqual({ '2026-06-10': 2 });
  });

  it('celebrates a minutes goal when the recorded minutes reach it', async () => {
    appState.goalMode = 'minutes';
    appState.goalMinutesPerDay = 1;
    appState.lastEditTimestamp = Date.now();
    for (let i = 0; i < 60; i++) clockTick();
    await vi.advanceTimersByTimeAsync(0);
    expect(appState.celebration?.tier).toBe('goal');
  });
});
