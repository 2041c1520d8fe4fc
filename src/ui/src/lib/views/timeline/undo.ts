// The timeline's undo steps: at most 50, the oldest dropped.

import type { TimelineEvent } from './layout';

export type UndoStep =
  | { kind: 'restore'; label: string; event: TimelineEvent }
  | { kind: 'plotlineOrder'; label: string; positions: { id: string; position: number }[] }
  | { kind: 'entryOrder'; label: string; entryId: string; entryType: string; index: number }
  | { kind: 'shift'; label: string; delta: number; ids: string[]; markerIds: string[] };

export const UNDO_LIMIT = 50;

export class UndoStack {
  steps: UndoStep[] = [];

  push(step: UndoStep): void {
    this.steps.push(step);
    if (this.steps.length > UNDO_LIMIT) this.steps.splice(0, this.steps.length - UNDO_LIMIT);
  }

  pop(): UndoStep | undefined {
    return this.steps.pop();
  }

  get last(): UndoStep | undefined {
    return this.steps[this.steps.length - 1];
  }

  get size(): number {
    return this.steps.length;
  }
}

/** The undo button's title. */
export function undoTitle(step: UndoStep | undefined, shortcut: string): string {
  return step ? `Undo: ${step.label} (${shortcut})` : 'Nothing to undo';
}
