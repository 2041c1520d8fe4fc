// Laying existing chapters and scenes onto a plotline: the keys each new
// event takes between the fixed keys around it.

import { round } from './layout';

export interface BulkPlan {
  /** Documents in reading order (the whole Draft, unfiltered). */
  order: readonly string[];
  /** Documents whose key is fixed: already on the plotline, or moved there with their key. */
  fixed: ReadonlyMap<string, number>;
  /** Ticked documents that get a new event. */
  toPlace: ReadonlySet<string>;
  /** The key of a document's chapter date, when dated. */
  dateKey?: (docId: string) => number | null;
  /** Units between placed events; a blank or non-positive spacing counts as 1. */
  spacing: number | null;
}

export function spacingOf(value: unknown): number {
  const n = Number(value);
  return value === '' || value === null || !Number.isFinite(n) || n <= 0 ? 1 : n;
}

export function placeKeys(plan: BulkPlan): Map<string, number> {
  const step = spacingOf(plan.spacing);
  const out = new Map<string, number>();
  let anchor: number | null = null;
  let run: string[] = [];
  const close = (next: number | null) => {
    const m = run.length;
    run.forEach((id, i0) => {
      const i = i0 + 1;
      if (anchor !== null && next !== null) out.set(id, anchor + ((next - anchor) * i) / (m + 1));
      else if (anchor !== null) out.set(id, anchor + step * i);
      else out.set(id, (i - 1) * step);
    });
    run = [];
  };
  for (const id of plan.order) {
    const fixed = plan.fixed.get(id);
    if (fixed !== undefined) {
      close(fixed);
      anchor = fixed;
      continue;
    }
    if (!plan.toPlace.has(id)) continue;
    const dated = plan.dateKey?.(id) ?? null;
    if (dated !== null) {
      close(dated);
      out.set(id, dated);
      anchor = dated;
      continue;
    }
    run.push(id);
  }
  close(null);
  return out;
}

/** The preview line under the list. */
export function previewLine(keys: readonly number[], dated: number): string {
  if (keys.length === 0) return '';
  const span = round(Math.max(...keys) - Math.min(...keys), 2);
  return dated > 0 ? `${dated} dated, rest evenly spaced · spans ${span}` : `Spans ${span} in total`;
}
