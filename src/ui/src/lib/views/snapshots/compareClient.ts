// Hands comparisons to one shared worker; where workers are missing (tests)
// the comparison runs in place.

import type { Schema } from '@tiptap/pm/model';
import { compareDocs, type Comparison, type JsonDoc, type SchemaShape } from './compare';

let worker: Worker | null | undefined;
let nextId = 1;
const waiting = new Map<number, { ok: (c: Comparison) => void; fail: (e: unknown) => void }>();

function theWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = new Worker(new URL('./compare.worker.ts', import.meta.url), { type: 'module' });
    worker.onmessage = (e: MessageEvent<{ id: number; result?: Comparison; error?: string }>) => {
      const w = waiting.get(e.data.id);
      if (!w) return;
      waiting.delete(e.data.id);
      if (e.data.error) w.fail(e.data.error);
      else w.ok(e.data.result!);
    };
  } catch {
    worker = null;
  }
  return worker;
}

/** Starts the worker ahead of the first comparison (the Versions tab opens). */
export function warmCompareWorker(): void {
  if (typeof Worker !== 'undefined') theWorker();
}

export function schemaShape(schema: Schema): SchemaShape {
  const types = Object.values(schema.nodes);
  return {
    leaves: types.filter((t) => t.isLeaf && !t.isText).map((t) => t.name),
    textblocks: types.filter((t) => t.isTextblock).map((t) => t.name)
  };
}

export function compareInBackground(snap: JsonDoc, cur: JsonDoc, shape: SchemaShape): Promise<Comparison> {
  const w = typeof Worker === 'undefined' ? null : theWorker();
  if (!w) return Promise.resolve(compareDocs(snap, cur, shape));
  const id = nextId++;
  return new Promise((ok, fail) => {
    waiting.set(id, { ok, fail });
    w.postMessage({ id, snap, cur, shape });
  });
}
