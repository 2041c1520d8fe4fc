// Runs a snapshot comparison away from the page's thread.

import { compareDocs, type JsonDoc, type SchemaShape } from './compare';

self.onmessage = (e: MessageEvent<{ id: number; snap: JsonDoc; cur: JsonDoc; shape: SchemaShape }>) => {
  const { id, snap, cur, shape } = e.data;
  try {
    (self as unknown as Worker).postMessage({ id, result: compareDocs(snap, cur, shape) });
  } catch (err) {
    (self as unknown as Worker).postMessage({ id, error: String(err) });
  }
};
