// What every card and row of one outliner render reads: the tree, the
// numbers and the word counts, worked out once per change of the store.

import type { TreeIndex } from '../binder/tree';
import type { Counts } from './outline';

export interface OutlineContext {
  index: TreeIndex;
  numbers: Map<string, number>;
  counts: Counts;
  words: (id: string) => number;
}
