// Seams between the workspace store and the parts of the interface that
// live beside it (editor cache, pop-out windows, writing sessions, binder,
// snapshots, goals). Each part replaces its entries when it loads; the
// defaults do nothing, so the store works on its own.

export interface WorkspaceHooks {
  /** Drops the editor's cached documents: all of them, or all but `keep`. */
  dropEditorCache(keep?: ReadonlySet<string>): void;
  /** Whether a live editor holds the document (its content is current). */
  liveEditorHolds(id: string): boolean;
  closeAllPopouts(): Promise<void>;
  /** Saves what the pop-out windows have not saved yet. */
  flushPopoutSaves(): Promise<void>;
  /** Takes in what the pop-out windows have not sent yet (before a project is left or the window closes). */
  collectPopoutText(): Promise<void>;
  /** Sends the open writing bursts of this window and of every pop-out. */
  flushAllWritingSessions(): Promise<void>;
  /** Sends the counted writing minutes. */
  flushActiveMinutes(): Promise<void>;
  resetBinderExpansion(): void;
  loadBinderExpansion(): Promise<void>;
  loadSnapshots(docId: string): Promise<void>;
  startPopoutListeners(): void;
  /** Draft words grew from `before` to `after`. */
  checkManuscriptTarget(before: number, after: number): void;
  /** Today's words grew: celebrate a words goal reached. */
  checkWordsGoal(): void;
  /** Resets the goal and sprint fields after a project was closed. */
  resetGoalsAndSprints(): void;
  /** Opens a document in a pop-out window (absent outside the main window). */
  popoutDocument?: (id: string, name: string) => Promise<void> | void;
  /** Opens the web-page dialog for a Research parent; answers the created item. */
  openWebPageDialog?: (parentId: string) => Promise<unknown>;
}

function defaults(): WorkspaceHooks {
  return {
    dropEditorCache: () => {},
    liveEditorHolds: () => false,
    closeAllPopouts: async () => {},
    flushPopoutSaves: async () => {},
    collectPopoutText: async () => {},
    flushAllWritingSessions: async () => {},
    flushActiveMinutes: async () => {},
    resetBinderExpansion: () => {},
    loadBinderExpansion: async () => {},
    loadSnapshots: async () => {},
    startPopoutListeners: () => {},
    checkManuscriptTarget: () => {},
    checkWordsGoal: () => {},
    resetGoalsAndSprints: () => {},
    popoutDocument: undefined,
    openWebPageDialog: undefined
  };
}

export const workspaceHooks: WorkspaceHooks = defaults();

export function setWorkspaceHooks(hooks: Partial<WorkspaceHooks>): void {
  Object.assign(workspaceHooks, hooks);
}

export function resetWorkspaceHooks(): void {
  Object.assign(workspaceHooks, defaults());
  pendingSaveFlushers.clear();
}

// Edits that an editor has not sent yet (its autosave delay is still
// running). Every editor pane, continuous-view section and pop-out relay
// registers a function that sends its pending edit at once; closing a
// project or the window runs them all before anything else.

type SaveFlusher = () => Promise<unknown> | unknown;
const pendingSaveFlushers = new Set<SaveFlusher>();

export function registerPendingSave(flush: SaveFlusher): () => void {
  pendingSaveFlushers.add(flush);
  return () => {
    pendingSaveFlushers.delete(flush);
  };
}

/** Runs every registered flusher; answers the failures. */
export async function runPendingSaveFlushers(): Promise<unknown[]> {
  const results = await Promise.allSettled([...pendingSaveFlushers].map(async (flush) => flush()));
  return results.filter((r) => r.status === 'rejected').map((r) => (r as PromiseRejectedResult).reason);
}
