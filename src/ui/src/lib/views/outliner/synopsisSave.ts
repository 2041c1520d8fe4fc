// Synopses typed in the outliner: nothing is written while the writer types;
// 400 ms after the last key the text goes into the store and is saved.
// A text still waiting when its field goes away (the card leaves the grid,
// the outliner closes) is saved at once instead of being dropped with its
// timer.

import { api } from '../../client/api';
import { findDoc, patchDoc, type DocumentRow } from '../../stores/app.svelte';

export const SYNOPSIS_SAVE_MS = 400;

/** Sets a document's synopsis in the store and sends its meta with the other values kept. */
export async function saveSynopsis(id: string, text: string): Promise<void> {
  if (!patchDoc(id, { synopsis: text })) return;
  await sendMeta(findDoc(id)!);
}

export function sendMeta(doc: DocumentRow): Promise<unknown> {
  return api.updateDocumentMeta(doc.id, doc.synopsis ?? '', doc.notes ?? '', doc.label_id ?? null, doc.status_id ?? null);
}

type Save = (id: string, text: string) => Promise<void> | void;

export class SynopsisSaver {
  private pending = new Map<string, { text: string; timer: ReturnType<typeof setTimeout> }>();

  constructor(
    private readonly save: Save = saveSynopsis,
    private readonly delay = SYNOPSIS_SAVE_MS
  ) {}

  /** A key in the synopsis field of `id`. */
  typed(id: string, text: string): void {
    const old = this.pending.get(id);
    if (old) clearTimeout(old.timer);
    const timer = setTimeout(() => {
      this.pending.delete(id);
      void this.run(id, text);
    }, this.delay);
    this.pending.set(id, { text, timer });
  }

  /** Whether a save for `id` is waiting. */
  has(id: string): boolean {
    return this.pending.has(id);
  }

  /** Drops what waits for `id` (the field saved or restored it itself). */
  cancel(id: string): void {
    const old = this.pending.get(id);
    if (old) clearTimeout(old.timer);
    this.pending.delete(id);
  }

  /** Saves what waits for `id` now. */
  flush(id: string): Promise<void> {
    const old = this.pending.get(id);
    if (!old) return Promise.resolve();
    clearTimeout(old.timer);
    this.pending.delete(id);
    return this.run(id, old.text);
  }

  /** Saves everything still waiting now. */
  async flushAll(): Promise<void> {
    await Promise.all([...this.pending.keys()].map((id) => this.flush(id)));
  }

  private async run(id: string, text: string): Promise<void> {
    try {
      await this.save(id, text);
    } catch (err) {
      console.error('[outliner] saving a synopsis failed:', err);
    }
  }
}

/** The outliner's one saver, shared by its cards, lead and groups. */
export const synopsisSaver = new SynopsisSaver();
