// The writing-buddy card's rules: its stored state (when it is hidden and
// how often in a row it was closed), the hiding times, its place in the
// corner of the workspace and the community page it leads to.

import { COMMUNITY_PAGE } from '../../../boot/community';

export const NUDGE_KEY = 'parvel.world.nudge';
export const SERVICE_NAME = 'Parvel World';
export const HOUR_MS = 3_600_000;
/** Closing hides the card for three hours. */
export const CLOSE_HIDE_MS = 3 * HOUR_MS;
/** "Hide for 3 days". */
export const DAYS_HIDE_MS = 72 * HOUR_MS;
/** Closes in a row after which the card asks whether to hide it for days. */
export const ASK_AFTER_CLOSES = 3;
const MAX_STREAK = 99;
export const INVITE_MESSAGE = "Meet me at the lamp-post. Let's work on our WIPs together.";

export interface NudgeState {
  /** Milliseconds since the epoch until which the card stays away; 0 = not hidden. */
  hiddenUntil: number;
  /** Times closed in a row. */
  streak: number;
}

const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

/** The state held in a stored text; anything unreadable counts as never hidden. */
export function parseNudge(text: string | null): NudgeState {
  let raw: unknown = null;
  try {
    raw = text === null ? null : JSON.parse(text);
  } catch {
    raw = null;
  }
  const record = typeof raw === 'object' && raw !== null ? (raw as Record<string, unknown>) : {};
  return {
    hiddenUntil: positive(record.hiddenUntil) ? record.hiddenUntil : 0,
    streak: positive(record.streak) ? Math.min(MAX_STREAK, Math.floor(record.streak)) : 0
  };
}

export function readNudge(): NudgeState {
  try {
    return parseNudge(localStorage.getItem(NUDGE_KEY));
  } catch {
    return { hiddenUntil: 0, streak: 0 };
  }
}

export function writeNudge(state: NudgeState): void {
  try {
    localStorage.setItem(NUDGE_KEY, JSON.stringify(state));
  } catch {
    // storage refused: the card simply forgets
  }
}

/**
 * Whether the card stays away at `now`. A time further ahead than the
 * longest hiding there is (a changed clock, a hand-edited value) does not count.
 */
export function isHidden(state: NudgeState, now: number): boolean {
  return state.hiddenUntil > now && state.hiddenUntil - now <= DAYS_HIDE_MS;
}

/** The state after "Close", and whether to ask about hiding it for days instead. */
export function closeCard(state: NudgeState, now: number): { state: NudgeState; ask: boolean } {
  const streak = Math.min(MAX_STREAK, state.streak + 1);
  return { state: { hiddenUntil: now + CLOSE_HIDE_MS, streak }, ask: streak >= ASK_AFTER_CLOSES };
}

export function hideForDays(now: number): NudgeState {
  return { hiddenUntil: now + DAYS_HIDE_MS, streak: 0 };
}

export function keepIt(): NudgeState {
  return { hiddenUntil: 0, streak: 0 };
}

/** "Step through": the count of closes starts again; the hiding time stays. */
export function stepThrough(state: NudgeState): NudgeState {
  return { hiddenUntil: state.hiddenUntil, streak: 0 };
}

export interface BuddyConditions {
  sharingFlag: boolean;
  projectOpen: boolean;
  focusMode: boolean;
  workspaceVisible: boolean;
  /** The setting `world_suggestions` (on unless false). */
  enabled: boolean;
  asking: boolean;
  state: NudgeState;
  now: number;
}

export function buddyVisible(c: BuddyConditions): boolean {
  if (!c.sharingFlag || !c.projectOpen || c.focusMode || !c.workspaceVisible) return false;
  return c.asking || (c.enabled && !isHidden(c.state, c.now));
}

// ---------------------------------------------------------------------------
// Addresses

/** The community page without a trailing slash ("https://…/world"). */
export function communityBase(page: string = COMMUNITY_PAGE): string {
  return page.replace(/\/+$/, '');
}

/** The address the card opens: "/world/" with "ref=app" unless it names a ref already. */
export function communityLink(page: string = COMMUNITY_PAGE): string {
  const url = new URL(page);
  if (url.pathname.endsWith('/world')) url.pathname += '/';
  if (!url.searchParams.has('ref')) url.searchParams.set('ref', 'app');
  return url.toString();
}

/** The community page as the invite row shows it: without its scheme. */
export function communityShown(page: string = COMMUNITY_PAGE): string {
  return communityBase(page).replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');
}

/** What "Copy invite" puts on the clipboard. */
export function inviteText(page: string = COMMUNITY_PAGE): string {
  return `${INVITE_MESSAGE} ${communityBase(page)}/?ref=app`;
}

// ---------------------------------------------------------------------------
// Placement

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
  width: number;
  height: number;
}

export interface Placement {
  right: number;
  bottom: number;
  maxWidth: number;
}

const GAP = 14;
const ABOVE_STACK = 10;

/**
 * Where the card sits: near the bottom-right corner of its anchor, above
 * the floating progress stack when that overlaps the anchor's width. Null
 * when the anchor has no size.
 */
export function placeBuddy(anchor: Box | null, stack: Box | null, win: { width: number; height: number }): Placement | null {
  if (!anchor || anchor.width <= 0 || anchor.height <= 0) return null;
  const right = Math.max(0, win.width - anchor.right) + GAP;
  let bottom = Math.max(0, win.height - anchor.bottom) + GAP;
  if (stack && stack.width > 0 && stack.height > 0 && stack.left < anchor.right && stack.right > anchor.left) {
    bottom = Math.max(bottom, win.height - stack.top + ABOVE_STACK);
  }
  return { right, bottom, maxWidth: Math.max(160, Math.min(anchor.width, win.width) - 2 * GAP) };
}
