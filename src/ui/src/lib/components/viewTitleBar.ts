// The view title bar's compaction search and overflow test, apart from the
// component so they can be tested on plain boxes.

export interface ChildBox {
  right: number;
  /** Children that take no part in the row: the spacer, absolutely or fixed placed ones, hidden ones. */
  ignored: boolean;
}

/**
 * Whether the bar's content runs past its right edge: the rightmost right
 * edge of its laid-out children lies more than 0.5 px beyond the bar's right
 * edge less its right padding. A bar of width 0 never overflows.
 */
export function overflowsBox(barRight: number, barWidth: number, paddingRight: number, children: ChildBox[]): boolean {
  if (barWidth <= 0) return false;
  let rightmost = -Infinity;
  for (const c of children) if (!c.ignored && c.right > rightmost) rightmost = c.right;
  return rightmost > barRight - paddingRight + 0.5;
}

/** Reads a bar element's children the way `overflowsBox` wants them. */
export function barOverflows(bar: HTMLElement): boolean {
  const box = bar.getBoundingClientRect();
  const style = getComputedStyle(bar);
  const children: ChildBox[] = [];
  for (const el of Array.from(bar.children) as HTMLElement[]) {
    const s = getComputedStyle(el);
    const ignored =
      el.classList.contains('vtb-spacer') || s.position === 'absolute' || s.position === 'fixed' || s.display === 'none';
    children.push({ right: el.getBoundingClientRect().right, ignored });
  }
  return overflowsBox(box.right, box.width, parseFloat(style.paddingRight) || 0, children);
}

/**
 * The smallest level, at most `maxLevel`, at which the bar fits. `apply`
 * sets a level and waits until the layout follows; `overflows` measures.
 * From the current level it first steps down while the bar still fits
 * (stepping back up once it does not), then up while it overflows.
 */
export async function searchLevel(
  current: number,
  maxLevel: number,
  apply: (level: number) => Promise<void>,
  overflows: () => boolean
): Promise<number> {
  if (maxLevel <= 0) {
    if (current !== 0) await apply(0);
    return 0;
  }
  let level = Math.min(Math.max(0, current), maxLevel);
  if (level !== current) await apply(level);
  while (level > 0) {
    level -= 1;
    await apply(level);
    if (overflows()) {
      level += 1;
      await apply(level);
      break;
    }
  }
  while (level < maxLevel && overflows()) {
    level += 1;
    await apply(level);
  }
  return level;
}

/** Whether a click on this element inside the "More" menu leaves the menu open. */
export function keepsOverflowOpen(target: Element | null, menu: Element): boolean {
  const button = target?.closest('button');
  if (!button || !menu.contains(button)) return true;
  if (button.classList.contains('dropdown-trigger')) return true;
  if (button.hasAttribute('aria-haspopup')) return true;
  const keeper = button.closest('[data-keep-open]');
  return !!keeper && menu.contains(keeper);
}

/** The help menu's item: "Show me around the Codex", "Show me around Writing Stats". */
const WITHOUT_THE = new Set(['Writing Stats', 'Styles', 'Sources', 'All Comments']);
export function withArticle(label: string): string {
  return WITHOUT_THE.has(label) ? label : `the ${label}`;
}
