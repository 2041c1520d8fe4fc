// Texts and pieces of the corner cards: the goal card's two lines, the
// celebration's confetti and messages, and the collapsed flags kept in
// local storage.

export interface GoalCardInput {
  mode: string;
  period: string;
  value: number;
  target: number;
  bookTarget: number;
  bookPct: number;
  /** Words a day needed by the deadline, rounded up; null without one. */
  required: number | null;
}

export function goalCardTexts(input: GoalCardInput, locale?: string): { goalText: string | null; bookText: string | null } {
  const n = (v: number) => v.toLocaleString(locale);
  const when = input.period === 'weekly' ? 'this week' : 'today';
  let goalText: string | null = null;
  if (input.mode === 'words') goalText = `${n(input.value)} / ${n(input.target)} words ${when}`;
  else if (input.mode === 'minutes') goalText = `${n(input.value)} / ${n(input.target)} min ${when}`;
  let bookText: string | null = null;
  if (input.bookTarget > 0) {
    bookText = `${input.bookPct}% to ${n(input.bookTarget)}`;
    if (input.required !== null) bookText += ` · ${n(input.required)}/day needed`;
  }
  return { goalText, bookText };
}

export const CELEBRATION_MESSAGES: Record<string, { icon: 'trophy' | 'flame' | 'party'; text: string }> = {
  milestone: { icon: 'trophy', text: 'Manuscript target reached!' },
  double: { icon: 'flame', text: "Doubled today's goal. Remarkable." },
  goal: { icon: 'party', text: "Today's writing goal, hit." }
};

export const CONFETTI_COLOURS = ['#d4a853', '#c9566b', '#5a8c6e', '#5a7a94', '#8b7db8', '#b06840'];

export interface Piece {
  left: number;
  color: string;
  delay: number;
  fall: number;
  rotate: number;
  drift: number;
}

export function confettiPieces(tier: string, random: () => number = Math.random): Piece[] {
  const count = tier === 'double' || tier === 'milestone' ? 46 : 28;
  return Array.from({ length: count }, () => ({
    left: random() * 100,
    color: CONFETTI_COLOURS[Math.floor(random() * CONFETTI_COLOURS.length) % CONFETTI_COLOURS.length],
    delay: random() * 0.3,
    fall: 1.8 + random() * 1.2,
    rotate: random() * 360,
    drift: -60 + random() * 120
  }));
}

export function readCollapsed(key: string): boolean {
  try {
    return globalThis.localStorage?.getItem(key) === '1';
  } catch {
    return false;
  }
}

export function writeCollapsed(key: string, collapsed: boolean): void {
  try {
    globalThis.localStorage?.setItem(key, collapsed ? '1' : '0');
  } catch {
    // the card still folds for this session
  }
}
