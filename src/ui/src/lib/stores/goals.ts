// The goal module: day keys and weeks, effective words, goal periods and
// tiers, streaks, the book target with its pace and finish dates, the
// celebrations, the active writing minutes and the sprint. Everything reads
// and writes the workspace store; the module's own memory is the last
// celebration, its clearing timer and the active seconds not yet recorded.

import { api } from '../client/api';
import { appState } from './app.svelte';
import { setWorkspaceHooks } from './hooks';
import { localDateKey, utcDateKey } from '../text/dateKeys';

export type GoalTier = 'start' | 'halfway' | 'almost' | 'goal' | 'double' | 'milestone';
export type Period = 'daily' | 'weekly';
export type PaceStatus = 'ahead' | 'on-track' | 'behind';

export const ACTIVE_WINDOW_MS = 90_000;
export const CELEBRATION_MS = 4000;
export const FINISH_WALK_LIMIT = 3650;
export const SPRINT_LENGTHS = [15, 25, 45] as const;

export const TIER_CAPTIONS: Record<GoalTier, string> = {
  double: 'Doubled your goal',
  goal: 'Goal met',
  almost: 'Almost there',
  halfway: 'Halfway there',
  start: '',
  milestone: ''
};

// ---------------------------------------------------------------------------
// Day keys: local calendar dates as "YYYY-MM-DD"

export { localDateKey };

const pad = (n: number) => String(n).padStart(2, '0');

/** The local midnight that begins the day of a key. */
export function keyToDate(key: string): Date {
  const [y, m, d] = key.split('-').map(Number);
  return new Date(y, m - 1, d);
}

/** The key n days after (or, negative, before) a key; calendar days, whatever the clocks do. */
export function addDays(key: string, n: number): string {
  const [y, m, d] = key.split('-').map(Number);
  return localDateKey(new Date(y, m - 1, d + n));
}

/** Whole calendar days from a to b (b later: positive), compared at UTC midnight. */
export function dayDiff(a: string, b: string): number {
  const utc = (k: string) => {
    const [y, m, d] = k.split('-').map(Number);
    return Date.UTC(y, m - 1, d);
  };
  return Math.round((utc(b) - utc(a)) / 86_400_000);
}

/** 0 = Sunday … 6 = Saturday. */
export function weekdayOf(key: string): number {
  return keyToDate(key).getDay();
}

/** The local date n days before today. */
export function localDateStr(n = 0): string {
  const now = new Date();
  return localDateKey(new Date(now.getFullYear(), now.getMonth(), now.getDate() - n));
}

/** The Sunday on or before the key. */
export function startOfWeek(key: string): string {
  return addDays(key, -weekdayOf(key));
}

export function getGoalPeriodKey(key: string, period: string): string {
  return period === 'weekly' ? startOfWeek(key) : key;
}

export function periodDays(periodKey: string, period: string): string[] {
  if (period !== 'weekly') return [periodKey];
  return Array.from({ length: 7 }, (_, i) => addDays(periodKey, i));
}

// ---------------------------------------------------------------------------
// Words and minutes

export function effectiveWordsFor(key: string): number {
  const rec = appState.projectActivity?.[key];
  if (!rec) return 0;
  const words = Number(rec.words) || 0;
  if (appState.countPastedTowardGoals) return Math.max(0, words);
  return Math.max(0, words - (Number(rec.pasted_words) || 0));
}

export function minutesFor(key: string): number {
  return Number(appState.projectTimeActivity?.[key]) || 0;
}

export function effectiveWordsForPeriod(periodKey: string, period: string): number {
  return periodDays(periodKey, period).reduce((sum, k) => sum + effectiveWordsFor(k), 0);
}

export function minutesForPeriod(periodKey: string, period: string): number {
  return periodDays(periodKey, period).reduce((sum, k) => sum + minutesFor(k), 0);
}

export function goalWordsTargetFor(period: string): number {
  return period === 'weekly' ? appState.goalWordsPerWeek : appState.goalWordsPerDay;
}

export function goalMinutesTargetFor(period: string): number {
  return period === 'weekly' ? appState.goalMinutesPerWeek : appState.goalMinutesPerDay;
}

export function dayHadActivity(key: string): boolean {
  return effectiveWordsFor(key) > 0 || minutesFor(key) > 0;
}

// ---------------------------------------------------------------------------
// Streaks

function hasAnyActivity(): boolean {
  const a = appState.projectActivity;
  const t = appState.projectTimeActivity;
  return (!!a && Object.keys(a).length > 0) || (!!t && Object.keys(t).length > 0);
}

export function getCurrentStreak(): number {
  if (!hasAnyActivity()) return 0;
  let key = localDateStr(0);
  if (!dayHadActivity(key)) key = addDays(key, -1);
  let streak = 0;
  while (dayHadActivity(key)) {
    streak += 1;
    key = addDays(key, -1);
  }
  return streak;
}

/** The keys of both maps that had activity, without duplicates, sorted. */
export function activeDayKeys(): string[] {
  const keys = new Set([
    ...Object.keys(appState.projectActivity ?? {}),
    ...Object.keys(appState.projectTimeActivity ?? {})
  ]);
  return [...keys].filter((k) => /^\d{4}-\d{2}-\d{2}$/.test(k) && dayHadActivity(k)).sort();
}

export function getBestStreak(): number {
  const keys = activeDayKeys();
  let best = 0;
  let run = 0;
  for (let i = 0; i < keys.length; i++) {
    run = i > 0 && dayDiff(keys[i - 1], keys[i]) === 1 ? run + 1 : 1;
    best = Math.max(best, run);
  }
  return best;
}

// ---------------------------------------------------------------------------
// The goal of the current period

export function getGoalCurrentValue(): number {
  const period = appState.goalPeriod;
  const key = getGoalPeriodKey(localDateStr(0), period);
  if (appState.goalMode === 'words') return effectiveWordsForPeriod(key, period);
  if (appState.goalMode === 'minutes') return minutesForPeriod(key, period);
  return 0;
}

export function getGoalTarget(): number {
  if (appState.goalMode === 'words') return goalWordsTargetFor(appState.goalPeriod);
  if (appState.goalMode === 'minutes') return goalMinutesTargetFor(appState.goalPeriod);
  return 0;
}

export function percentOf(value: number, target: number): number {
  return target > 0 ? Math.round((value / target) * 100) : 0;
}

export function getGoalProgressPct(): number {
  return percentOf(getGoalCurrentValue(), getGoalTarget());
}

export function tierForPct(pct: number): GoalTier {
  if (pct >= 200) return 'double';
  if (pct >= 100) return 'goal';
  if (pct >= 75) return 'almost';
  if (pct >= 50) return 'halfway';
  return 'start';
}

export function getGoalTier(): GoalTier {
  return tierForPct(getGoalProgressPct());
}

// ---------------------------------------------------------------------------
// Celebrations

let lastCelebration: { date: string; tier: GoalTier } | null = null;
let celebrationTimer: ReturnType<typeof setTimeout> | null = null;

/** Shows a celebration; goal tiers at most once each per UTC date, and nothing after "double". */
export function triggerGoalCelebration(tier: GoalTier): void {
  const date = utcDateKey();
  if (tier !== 'milestone') {
    if (lastCelebration && lastCelebration.date === date) {
      if (lastCelebration.tier === tier || lastCelebration.tier === 'double') return;
    }
    lastCelebration = { date, tier };
  }
  appState.celebration = { tier, id: Date.now() };
  if (celebrationTimer !== null) clearTimeout(celebrationTimer);
  celebrationTimer = setTimeout(() => {
    celebrationTimer = null;
    appState.celebration = null;
  }, CELEBRATION_MS);
}

function celebrateReached(value: number, target: number): void {
  if (target <= 0) return;
  if (value >= 2 * target) triggerGoalCelebration('double');
  else if (value >= target) triggerGoalCelebration('goal');
}

/** After a counted save made today's words grow. */
export function checkWordsGoal(): void {
  if (appState.goalMode !== 'words') return;
  celebrateReached(getGoalCurrentValue(), goalWordsTargetFor(appState.goalPeriod));
}

/** After writing minutes were recorded. */
export function checkMinutesGoal(): void {
  if (appState.goalMode !== 'minutes') return;
  celebrateReached(getGoalCurrentValue(), goalMinutesTargetFor(appState.goalPeriod));
}

// ---------------------------------------------------------------------------
// The book target

function draftWords(): number {
  return Number(appState.projectStats?.words) || 0;
}

export function checkManuscriptTargetReached(): void {
  const target = appState.manuscriptTargetWords;
  if (!(target > 0) || appState.manuscriptTargetCelebrated || draftWords() < target) return;
  appState.manuscriptTargetCelebrated = true;
  triggerGoalCelebration('milestone');
  api.setManuscriptTargetCelebrated(true).catch(() => {});
}

export function getManuscriptWordsRemaining(): number {
  return Math.max(0, appState.manuscriptTargetWords - draftWords());
}

export function getManuscriptProgressPct(): number {
  const target = appState.manuscriptTargetWords;
  if (!(target > 0)) return 0;
  return Math.min(100, Math.round((draftWords() / target) * 100));
}

// ---------------------------------------------------------------------------
// Pace and finish dates

export function getRecentAvgPace(n = 7): number {
  const activity = appState.projectActivity ?? {};
  let sum = 0;
  let days = 0;
  for (let i = 0; i < n; i++) {
    const key = localDateStr(i);
    if (!activity[key]) continue;
    sum += effectiveWordsFor(key);
    days += 1;
  }
  return days > 0 ? sum / days : 0;
}

export function getOverallAvgPace(): number {
  const keys = Object.keys(appState.projectActivity ?? {}).filter((k) => /^\d{4}-\d{2}-\d{2}$/.test(k)).sort();
  if (keys.length === 0) return 0;
  const total = keys.reduce((sum, k) => sum + effectiveWordsFor(k), 0);
  const days = Math.max(1, dayDiff(keys[0], localDateStr(0)) + 1);
  return total / days;
}

/** Days from first to last, both included, whose weekday is a writing day. */
export function writingDaysBetween(first: string, last: string, days: number[] = appState.manuscriptWritingDays): number {
  const span = dayDiff(first, last);
  if (span < 0) return 0;
  const set = new Set(days);
  const whole = Math.floor((span + 1) / 7);
  let count = whole * set.size;
  const start = weekdayOf(first);
  for (let i = whole * 7; i <= span; i++) if (set.has((start + i) % 7)) count += 1;
  return count;
}

export function getRequiredDailyPace(): number | null {
  const deadline = appState.manuscriptDeadline;
  if (!deadline) return null;
  const n = writingDaysBetween(localDateStr(0), deadline);
  if (n === 0) return null;
  return getManuscriptWordsRemaining() / n;
}

export function projectedFinishDate(rate: number): string | null {
  const remaining = getManuscriptWordsRemaining();
  const today = localDateStr(0);
  if (remaining <= 0) return appState.manuscriptTargetWords > 0 ? today : null;
  if (!(rate > 0)) return null;
  const days = new Set(appState.manuscriptWritingDays);
  let left = remaining;
  let day = today;
  for (let step = 0; step < FINISH_WALK_LIMIT; step++) {
    if (days.has(weekdayOf(day))) left -= rate;
    if (left <= 0) return day;
    day = addDays(day, 1);
  }
  return day;
}

export function getProjectedFinishDate(): string | null {
  return projectedFinishDate(getOverallAvgPace());
}

export function getProjectedFinishDateRecent(): string | null {
  return projectedFinishDate(getRecentAvgPace());
}

export function getPaceStatus(): PaceStatus | null {
  const deadline = appState.manuscriptDeadline;
  if (!deadline) return null;
  const finish = getProjectedFinishDate();
  if (!finish) {
    return appState.manuscriptTargetWords > 0 && getManuscriptWordsRemaining() > 0 ? 'behind' : null;
  }
  const d = dayDiff(finish, deadline);
  if (d > 1) return 'ahead';
  if (d < -1) return 'behind';
  return 'on-track';
}

export function daysUntilDeadline(): number | null {
  const deadline = appState.manuscriptDeadline;
  if (!deadline) return null;
  return Math.round((keyToDate(deadline).getTime() - keyToDate(localDateStr(0)).getTime()) / 86_400_000);
}

// ---------------------------------------------------------------------------
// Active writing minutes

let activeSeconds = 0;

export function pendingActiveSeconds(): number {
  return activeSeconds;
}

export function writerIsActive(now: number = Date.now()): boolean {
  const last = appState.lastEditTimestamp;
  return last !== 0 && now - last <= ACTIVE_WINDOW_MS;
}

export function tickActiveSecond(): void {
  activeSeconds += 1;
  if (activeSeconds >= 60) void flushActiveMinutes();
}

/** Counts the second when the writer typed in the last 90 s. */
export function tickIfActive(now: number = Date.now()): void {
  if (writerIsActive(now)) tickActiveSecond();
}

/** Records the whole minutes gathered, adds them to today and checks the minutes goal. */
export async function flushActiveMinutes(): Promise<void> {
  const m = Math.floor(activeSeconds / 60);
  if (m === 0) return;
  activeSeconds -= m * 60;
  try {
    await api.recordWritingMinutes(m);
  } catch {
    // bookkeeping only; the minutes are not counted again
  }
  const key = localDateStr(0);
  const activity = { ...(appState.projectTimeActivity ?? {}) };
  activity[key] = (activity[key] ?? 0) + m;
  appState.projectTimeActivity = activity;
  checkMinutesGoal();
}

// ---------------------------------------------------------------------------
// Sprints

export function startSprint(minutes: number): void {
  appState.sprintMinutes = minutes;
  appState.sprintElapsed = 0;
  appState.sprintRunning = true;
  appState.sprintStartWords = draftWords();
}

export function pauseSprint(): void {
  appState.sprintRunning = false;
}

export function resumeSprint(): void {
  appState.sprintRunning = true;
}

export function resetSprint(): void {
  appState.sprintRunning = false;
  appState.sprintElapsed = 0;
}

export function completeSprint(): void {
  appState.sprintRunning = false;
  const words = Math.max(0, draftWords() - appState.sprintStartWords);
  appState.sprintComplete = { minutes: appState.sprintMinutes, words, id: Date.now() };
  appState.sprintElapsed = 0;
  playChime();
}

/** One second of the workspace clock: active minutes, then the sprint. */
export function clockTick(now: number = Date.now()): void {
  tickIfActive(now);
  if (!appState.sprintRunning) return;
  appState.sprintElapsed += 1;
  if (appState.sprintElapsed >= appState.sprintMinutes * 60) completeSprint();
}

/** Seconds left of the sprint as "MM:SS". */
export function sprintTimeLeft(minutes: number, elapsed: number): string {
  const left = Math.max(0, minutes * 60 - elapsed);
  return `${pad(Math.floor(left / 60))}:${pad(left % 60)}`;
}

export function sprintPct(minutes: number, elapsed: number): number {
  return minutes > 0 ? Math.min(100, Math.round((elapsed / (minutes * 60)) * 100)) : 0;
}

let audio: AudioContext | null = null;

function tone(ctx: AudioContext, freq: number, start: number, length: number): void {
  const osc = ctx.createOscillator();
  const gain = ctx.createGain();
  osc.type = 'sine';
  osc.frequency.value = freq;
  gain.gain.setValueAtTime(0.0001, start);
  gain.gain.exponentialRampToValueAtTime(0.25, start + 0.02);
  gain.gain.exponentialRampToValueAtTime(0.0001, start + length);
  osc.connect(gain);
  gain.connect(ctx.destination);
  osc.start(start);
  osc.stop(start + length);
}

/** Two rising sine tones; any audio failure stays silent. */
export function playChime(): void {
  try {
    const Ctx = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
    if (!Ctx) return;
    audio ??= new Ctx();
    const ctx = audio;
    if (ctx.state === 'suspended') void ctx.resume().catch(() => {});
    const now = ctx.currentTime;
    tone(ctx, 880, now, 0.32);
    tone(ctx, 1318.51, now + 0.14, 0.4);
  } catch {
    // no sound
  }
}

// ---------------------------------------------------------------------------
// Wiring into the store

/** Forgets the module's memory (a project closed, or tests). */
export function resetGoalMemory(): void {
  activeSeconds = 0;
  lastCelebration = null;
  if (celebrationTimer !== null) clearTimeout(celebrationTimer);
  celebrationTimer = null;
}

export function installGoalHooks(): void {
  setWorkspaceHooks({
    checkManuscriptTarget: () => checkManuscriptTargetReached(),
    checkWordsGoal,
    flushActiveMinutes,
    resetGoalsAndSprints: () => {
      activeSeconds = 0;
      appState.celebration = null;
    }
  });
}
