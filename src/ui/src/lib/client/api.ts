// `api`: the interface's one client object over the backend commands.
//
// Most methods are plain: they send their positional arguments under the
// keys declared in ./commands.ts and answer what the command answers. The
// methods written out below add what the rest of the interface relies on:
// the remembered path of the open project, chained content saves with
// their listeners, native dialogs before file commands, and reshaped
// answers.

import { API_METHODS, isBookWrite, type ApiMethodName, type MethodSpec } from './commands';
import { manuscriptFilters } from './manuscriptKinds';
import { savePlace } from './savePlace';
import { openOne, saveDialog, type DialogFilter } from './shell';
import { invoke } from './transport';
import { localDateKey } from '../text/dateKeys';

// ---------------------------------------------------------------------------
// Answers the client relies on

export interface ProjectOpenAnswer {
  status?: string;
  dbPath?: string;
  path?: string;
  draftId?: string | null;
  notesId?: string | null;
  researchId?: string | null;
  trashId?: string | null;
  recoveredDocs?: unknown[];
  notice?: string;
  /** The copy of the book as it was, when the open kept one (named by the notice). */
  keptCopy?: string;
  [key: string]: unknown;
}

export interface SaveAnswer {
  words: number;
  chars: number;
  wordsDelta: number;
  charsDelta: number;
  today: string;
  todayActivity: { words: number; pasted_words: number };
  draftWords: number;
  draftChars: number;
}

export interface GoalSettings {
  mode: string;
  wordsPerDay: number;
  minutesPerDay: number;
  wordsPerWeek: number;
  minutesPerWeek: number;
  period: string;
}

export interface ManuscriptTargetSettings {
  targetWords: number;
  deadline: string | null;
  writingDays: number[];
}

export type SaveListener = (id: string, answer: SaveAnswer) => void;
export type SaveFailureListener = (id: string, error: unknown) => void;

/** A change to the book as it was sent: enough to send it once more, here or to a copy of the book. */
export interface BookWrite {
  /** The `api` method the change was made with. */
  method: string;
  command: string;
  args: Record<string, unknown> | undefined;
}

export type WriteFailureListener = (write: BookWrite, error: unknown) => void;

// ---------------------------------------------------------------------------
// Client state (one per window)

let currentFilePath: string | null = null;
const pendingSaves = new Map<string, Promise<SaveAnswer>>();
const saveListeners = new Set<SaveListener>();
const saveFailureListeners = new Set<SaveFailureListener>();
const writeFailureListeners = new Set<WriteFailureListener>();

export function getCurrentFilePath(): string | null {
  return currentFilePath;
}

/** Adds a listener told after every successful content save; returns its remover. */
export function onDocumentSaved(listener: SaveListener): () => void {
  saveListeners.add(listener);
  return () => {
    saveListeners.delete(listener);
  };
}

/** Adds a listener told after every content save the backend refused; returns its remover. */
export function onDocumentSaveFailed(listener: SaveFailureListener): () => void {
  saveFailureListeners.add(listener);
  return () => {
    saveFailureListeners.delete(listener);
  };
}

/**
 * Adds a listener told after every change to the book that failed (every
 * method whose command changes the book, other than the chained content
 * saves, which have their own listeners); returns its remover.
 */
export function onWriteFailed(listener: WriteFailureListener): () => void {
  writeFailureListeners.add(listener);
  return () => {
    writeFailureListeners.delete(listener);
  };
}

/** Sends a change again as it was first sent (the listeners are not told of its failure). */
export function sendWriteAgain(write: BookWrite): Promise<unknown> {
  return invoke(write.command, write.args === undefined ? undefined : copy(write.args));
}

/** Waits until no content save of any document is running. */
export async function whenSavesSettled(): Promise<void> {
  while (pendingSaves.size > 0) {
    await Promise.allSettled([...pendingSaves.values()]);
  }
}

/** Forgets every client-side memory (tests). */
export function resetClientState(): void {
  currentFilePath = null;
  pendingSaves.clear();
  saveListeners.clear();
  saveFailureListeners.clear();
  writeFailureListeners.clear();
}

// ---------------------------------------------------------------------------
// Plain methods from the declaration

function copy<T>(value: T): T {
  return value === undefined ? value : (JSON.parse(JSON.stringify(value)) as T);
}

/** Builds the argument object of a declared method from positional values. */
export function buildArgs(decl: MethodSpec, values: unknown[]): Record<string, unknown> | undefined {
  if (decl.args.length === 0) return undefined;
  const out: Record<string, unknown> = {};
  decl.args.forEach((raw, i) => {
    const optional = raw.endsWith('?');
    const key = optional ? raw.slice(0, -1) : raw;
    let value = values[i];
    if (value === undefined && decl.defaults && key in decl.defaults) value = decl.defaults[key];
    if (value === undefined && optional) value = null;
    out[key] = value;
  });
  return out;
}

/**
 * Invokes a command of `method`; a change to the book that fails is told to
 * the write-failure listeners with what was sent, then rejects as usual.
 */
function sendCommand<T>(method: string, command: string, args: Record<string, unknown> | undefined): Promise<T> {
  const sent = invoke<T>(command, args);
  if (!isBookWrite(command)) return sent;
  // What was sent, as it was sent: a caller may change its objects afterwards.
  const write: BookWrite = { method, command, args: args === undefined ? undefined : copy(args) };
  return sent.catch((err: unknown) => {
    for (const listener of [...writeFailureListeners]) {
      try {
        listener(write, err);
      } catch (failure) {
        console.error('[write] listener failed', failure);
      }
    }
    throw err;
  });
}

function call<T = unknown>(name: ApiMethodName, ...values: unknown[]): Promise<T> {
  const decl: MethodSpec = API_METHODS[name];
  if (!decl.command) return Promise.reject(`${name} invokes no command`);
  const args = buildArgs(decl, values);
  const sent = sendCommand<T>(name, decl.command, args);
  if (!('fallback' in decl)) return sent;
  return sent.catch(() => copy(decl.fallback) as T);
}

type Method = (...args: any[]) => Promise<any>;

const plain = {} as Record<ApiMethodName, Method>;
for (const name of Object.keys(API_METHODS) as ApiMethodName[]) {
  plain[name] = (...values: unknown[]) => call(name, ...values);
}

// ---------------------------------------------------------------------------
// Dialog helpers

const PROJECT_FILTER: DialogFilter = { name: 'Parvel Project', extensions: ['parvel'] };
const TEMPLATE_FILTER: DialogFilter = { name: 'Parvel Project Template', extensions: ['parveltemplate'] };
const PRESET_FILTER: DialogFilter = { name: 'Parvel Style Preset', extensions: ['parvelpreset'] };
const THEME_FILTER: DialogFilter = { name: 'Parvel Theme', extensions: ['parveltheme'] };
const RESEARCH_FILTERS: DialogFilter[] = [
  {
    name: 'All Supported Files',
    extensions: ['jpg', 'jpeg', 'png', 'gif', 'webp', 'avif', 'svg', 'pdf', 'txt', 'md', 'docx']
  },
  { name: 'Images', extensions: ['jpg', 'jpeg', 'png', 'gif', 'webp', 'avif', 'svg'] },
  { name: 'Documents', extensions: ['pdf', 'txt', 'md', 'docx'] }
];
const MANUSCRIPT_FILTERS: DialogFilter[] = manuscriptFilters();

/** Save dialog proposing `name` beside the book, then the command with the chosen path; false when cancelled. */
async function exportThroughDialog(
  name: string,
  filter: DialogFilter,
  send: (path: string) => Promise<unknown>
): Promise<boolean> {
  const path = await saveDialog({ defaultPath: await savePlace(name, currentFilePath), filters: [filter] });
  if (!path) return false;
  await send(path);
  return true;
}

/** Open dialog for one file, then the command; null when cancelled. */
async function importThroughDialog<T>(
  filters: DialogFilter[],
  send: (path: string) => Promise<T>,
  directory = false
): Promise<T | null> {
  const path = await openOne({ directory, filters });
  if (!path) return null;
  return send(path);
}

function two(n: number): string {
  return String(n).padStart(2, '0');
}

/** "Novel.parvel" → "Novel_snapshot_20250102_0304.parvel" (local time). */
export function snapshotFileName(currentPath: string | null, now = new Date()): string {
  const stamp =
    localDateKey(now).replaceAll('-', '') +
    `_${two(now.getHours())}${two(now.getMinutes())}`;
  if (!currentPath) return `snapshot_${stamp}.parvel`;
  const base = currentPath.split(/[\\/]/).pop() || 'snapshot.parvel';
  const dot = base.lastIndexOf('.');
  if (dot <= 0) return `${base}_snapshot_${stamp}`;
  return `${base.slice(0, dot)}_snapshot_${stamp}${base.slice(dot)}`;
}

/** "1,x,3" → [1, 3]; nothing usable → every weekday. */
export function parseWritingDays(csv: unknown): number[] {
  const days = String(csv ?? '')
    .split(',')
    .map((part) => part.trim())
    .filter((part) => part !== '' && Number.isFinite(Number(part)))
    .map((part) => Number(part));
  return days.length > 0 ? days : [0, 1, 2, 3, 4, 5, 6];
}

const GOAL_FALLBACK = ['off', 500, 30, 3500, 210, 'daily'] as const;
const TARGET_FALLBACK = [0, null, '0,1,2,3,4,5,6'] as const;

// ---------------------------------------------------------------------------
// Chained content saves

function tell<A>(listeners: Set<(id: string, a: A) => void>, id: string, a: A): void {
  for (const listener of [...listeners]) {
    try {
      listener(id, a);
    } catch (err) {
      console.error('[save] listener failed', err);
    }
  }
}

/**
 * Sends a document's text that the book holds already (read, and not changed
 * since): stored, it is told as any save; refused, nothing of the writer's is
 * lost, so the failure listeners are not told (a book that refuses every
 * write would have it taken for unsaved text).
 */
export function saveTextAsRead(id: string, content: string): Promise<SaveAnswer> {
  return chainedSave(id, content, 0, false);
}

function chainedSave(id: string, content: string, pastedWords = 0, tellFailure = true): Promise<SaveAnswer> {
  const previous = pendingSaves.get(id) ?? Promise.resolve();
  const save = previous
    .catch(() => undefined)
    .then(() =>
      invoke<SaveAnswer>('update_document_content', { id, content, pastedWords: pastedWords ?? 0 })
    )
    .then(
      (answer) => {
        tell(saveListeners, id, answer);
        return answer;
      },
      (err: unknown) => {
        if (tellFailure) tell(saveFailureListeners, id, err);
        throw err;
      }
    );
  pendingSaves.set(id, save);
  const forget = () => {
    if (pendingSaves.get(id) === save) pendingSaves.delete(id);
  };
  save.then(forget, forget);
  return save;
}

// ---------------------------------------------------------------------------
// Methods with client-side behaviour

const custom = {
  async createProject(name: string, parentDir: string): Promise<ProjectOpenAnswer> {
    const answer = await invoke<ProjectOpenAnswer>('create_project', { name, parentDir });
    if (answer && typeof answer.dbPath === 'string') currentFilePath = answer.dbPath;
    return answer;
  },

  newProject(): Promise<unknown> {
    currentFilePath = null;
    return invoke('new_project');
  },

  async openProject(path: string): Promise<ProjectOpenAnswer> {
    const answer = await invoke<ProjectOpenAnswer>('open_project', { path });
    if (answer && answer.status === 'ok' && typeof answer.dbPath === 'string') {
      currentFilePath = answer.dbPath;
    }
    return answer;
  },

  pickProjectFile(): Promise<string | null> {
    return openOne({ filters: [PROJECT_FILTER] });
  },

  async repairAndOpenProject(path: string): Promise<ProjectOpenAnswer> {
    const answer = await invoke<ProjectOpenAnswer>('repair_and_open_project', { path });
    if (answer && typeof answer.dbPath === 'string') currentFilePath = answer.dbPath;
    return answer;
  },

  closeProject(): Promise<unknown> {
    currentFilePath = null;
    return invoke('close_project');
  },

  async getCurrentFile(): Promise<string | null> {
    const answer = await invoke<unknown>('get_current_file');
    if (typeof answer === 'string') {
      currentFilePath = answer;
      return answer;
    }
    return null;
  },

  async setLastOpenDocId(docId: string): Promise<void> {
    try {
      await invoke('set_last_open_doc_id', { docId });
    } catch {
      // bookkeeping only
    }
  },

  exportProjectAsTemplate(info: {
    templateName: string;
    description: string;
    creatorName: string;
  }): Promise<boolean> {
    return exportThroughDialog(
      `${info.templateName || 'template'}.parveltemplate`,
      TEMPLATE_FILTER,
      (destPath) =>
        invoke('export_project_as_template', {
          destPath,
          templateName: info.templateName,
          description: info.description,
          creatorName: info.creatorName
        })
    );
  },

  pickProjectTemplateFile(): Promise<string | null> {
    return openOne({ filters: [TEMPLATE_FILTER] });
  },

  async createProjectFromTemplate(
    zipPath: string,
    name: string,
    parentDir: string
  ): Promise<ProjectOpenAnswer> {
    const answer = await invoke<ProjectOpenAnswer>('create_project_from_template', {
      zipPath,
      name,
      parentDir
    });
    if (answer && typeof answer.dbPath === 'string') currentFilePath = answer.dbPath;
    return answer;
  },

  saveProjectSnapshot(): Promise<boolean> {
    return exportThroughDialog(
      snapshotFileName(currentFilePath),
      { name: 'Project Database', extensions: ['parvel', 'db'] },
      (path) => invoke('save_project_copy', { path })
    );
  },

  async getDocumentContent(id: string): Promise<string> {
    try {
      const answer = await invoke<string | null>('get_document_content', { id });
      return answer ?? '';
    } catch {
      return '';
    }
  },

  updateDocumentContent(id: string, content: string, pastedWords = 0): Promise<SaveAnswer> {
    return chainedSave(id, content, pastedWords);
  },

  exportStylePreset(id: string, presetName: string): Promise<boolean> {
    return exportThroughDialog(`${presetName || 'preset'}.parvelpreset`, PRESET_FILTER, (destPath) =>
      invoke('export_style_preset', { id, destPath })
    );
  },

  importStylePresetFromFile(): Promise<unknown> {
    return importThroughDialog([PRESET_FILTER], (zipPath) =>
      invoke('import_style_preset_from_file', { zipPath })
    );
  },

  exportCustomTheme(theme: { name?: string; [key: string]: unknown }): Promise<boolean> {
    return exportThroughDialog(`${theme?.name || 'theme'}.parveltheme`, THEME_FILTER, (destPath) =>
      invoke('export_custom_theme', { theme, destPath })
    );
  },

  importCustomTheme(): Promise<unknown> {
    return importThroughDialog([THEME_FILTER], (path) => invoke('import_custom_theme', { path }));
  },

  async recordWritingBurst(burst: Record<string, unknown>): Promise<void> {
    try {
      await invoke('record_writing_burst', { burst });
    } catch {
      // bookkeeping only
    }
  },

  async getGoalSettings(): Promise<GoalSettings> {
    let list: readonly unknown[];
    try {
      const answer = await invoke<unknown>('get_goal_settings');
      list = Array.isArray(answer) ? answer : GOAL_FALLBACK;
    } catch {
      list = GOAL_FALLBACK;
    }
    return {
      mode: list[0] as string,
      wordsPerDay: list[1] as number,
      minutesPerDay: list[2] as number,
      wordsPerWeek: list[3] as number,
      minutesPerWeek: list[4] as number,
      period: list[5] as string
    };
  },

  setGoalSettings(goal: GoalSettings): Promise<unknown> {
    return sendCommand('setGoalSettings', 'set_goal_settings', {
      mode: goal.mode,
      wordsPerDay: goal.wordsPerDay,
      minutesPerDay: goal.minutesPerDay,
      wordsPerWeek: goal.wordsPerWeek,
      minutesPerWeek: goal.minutesPerWeek,
      period: goal.period
    });
  },

  async getManuscriptTargetSettings(): Promise<ManuscriptTargetSettings> {
    let list: readonly unknown[];
    try {
      const answer = await invoke<unknown>('get_manuscript_target_settings');
      list = Array.isArray(answer) ? answer : TARGET_FALLBACK;
    } catch {
      list = TARGET_FALLBACK;
    }
    return {
      targetWords: Number(list[0]) || 0,
      deadline: typeof list[1] === 'string' ? list[1] : null,
      writingDays: parseWritingDays(list[2])
    };
  },

  setManuscriptTargetSettings(target: ManuscriptTargetSettings): Promise<unknown> {
    return sendCommand('setManuscriptTargetSettings', 'set_manuscript_target_settings', {
      targetWords: target.targetWords,
      deadline: target.deadline ?? null,
      writingDaysCsv: target.writingDays.join(',')
    });
  },

  importResearchFile(): Promise<unknown> {
    return importThroughDialog(RESEARCH_FILTERS, (sourcePath) =>
      invoke('import_research_file', { sourcePath })
    );
  },

  importResearchFileTo(parentId: string): Promise<unknown> {
    return importThroughDialog(RESEARCH_FILTERS, (sourcePath) =>
      invoke('import_research_file_to', { sourcePath, parentId })
    );
  },

  importSavedWebpage(parentId: string): Promise<unknown> {
    return importThroughDialog(
      [{ name: 'Saved Web Page', extensions: ['pdf', 'html', 'htm', 'webarchive'] }],
      (sourcePath) => invoke('import_saved_webpage', { sourcePath, parentId })
    );
  },

  exportCodexPdf(book: unknown, baseName: string): Promise<boolean> {
    return exportThroughDialog(`${baseName}.pdf`, { name: 'PDF', extensions: ['pdf'] }, (outputPath) =>
      invoke('export_codex_pdf', { outputPath, book })
    );
  },

  exportCodexDocx(book: unknown, baseName: string): Promise<boolean> {
    return exportThroughDialog(
      `${baseName}.docx`,
      { name: 'Word Document', extensions: ['docx'] },
      (outputPath) => invoke('export_codex_docx', { outputPath, book })
    );
  },

  exportCodexMarkdown(book: unknown, baseName: string): Promise<boolean> {
    return exportThroughDialog(`${baseName}.md`, { name: 'Markdown', extensions: ['md'] }, (outputPath) =>
      invoke('export_codex_markdown', { outputPath, book })
    );
  },

  pickManuscriptFile(): Promise<string | null> {
    return openOne({ filters: MANUSCRIPT_FILTERS });
  },

  importManuscriptDialog(): Promise<unknown> {
    return importThroughDialog(MANUSCRIPT_FILTERS, (path) => invoke('import_manuscript', { path }));
  },

  importMarkdownManuscriptDialog(): Promise<unknown> {
    return importThroughDialog([], (path) => invoke('import_markdown_manuscript', { path }), true);
  },

  importMarkdownFolderDialog(): Promise<unknown> {
    return importThroughDialog([], (path) => invoke('import_markdown_folder', { path }), true);
  },

  createTimelineEvent(event: Record<string, unknown>): Promise<unknown> {
    return sendCommand('createTimelineEvent', 'create_timeline_event', buildArgs(API_METHODS.createTimelineEvent, eventValues(event)));
  },

  updateTimelineEvent(id: string, fields: Record<string, unknown>): Promise<unknown> {
    return sendCommand(
      'updateTimelineEvent',
      'update_timeline_event',
      buildArgs(API_METHODS.updateTimelineEvent, [id, ...eventValues(fields)])
    );
  },

  shiftTimelineEvents(
    delta: number,
    which: { fromKey?: number | null; ids?: string[] | null; markerIds?: string[] | null } = {}
  ): Promise<number> {
    return sendCommand<number>('shiftTimelineEvents', 'shift_timeline_events', {
      delta,
      fromKey: which.fromKey ?? null,
      ids: which.ids ?? null,
      markerIds: which.markerIds ?? null
    });
  },

  async getTimelineView(): Promise<Record<string, unknown>> {
    try {
      const answer = await invoke<unknown>('get_timeline_view');
      const text = typeof answer === 'string' && answer.trim() !== '' ? answer : '{}';
      const parsed: unknown = JSON.parse(text);
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
        return parsed as Record<string, unknown>;
      }
      return {};
    } catch {
      return {};
    }
  },

  setTimelineView(view: Record<string, unknown>): Promise<unknown> {
    return sendCommand('setTimelineView', 'set_timeline_view', { view: JSON.stringify(view) });
  },

  exportTimelinePng(png: ArrayLike<number>, baseName: string): Promise<boolean> {
    return exportThroughDialog(
      `${baseName}.png`,
      { name: 'PNG Image', extensions: ['png'] },
      (outputPath) => invoke('export_timeline_png', { outputPath, png: Array.from(png) })
    );
  },

  exportTimelinePdf(
    png: ArrayLike<number>,
    baseName: string,
    page: { paper: string; landscape: boolean; marginMm: number }
  ): Promise<boolean> {
    return exportThroughDialog(`${baseName}.pdf`, { name: 'PDF', extensions: ['pdf'] }, (outputPath) =>
      invoke('export_timeline_pdf', {
        outputPath,
        png: Array.from(png),
        spec: { paper: page.paper, landscape: page.landscape, margin_mm: page.marginMm }
      })
    );
  },

  exportTimelineOutlineDocx(outline: unknown, baseName: string): Promise<boolean> {
    return exportThroughDialog(
      `${baseName}.docx`,
      { name: 'Word Document', extensions: ['docx'] },
      (outputPath) => invoke('export_timeline_outline_docx', { outputPath, outline })
    );
  },

  importDictionaryFile(): Promise<unknown> {
    return importThroughDialog([{ name: 'Word Lists', extensions: ['txt', 'dic'] }], (path) =>
      invoke('read_dictionary_file', { path })
    );
  },

  exportDictionaryFile(words: string[]): Promise<boolean> {
    return exportThroughDialog(
      'parvel-dictionary.txt',
      { name: 'Word List', extensions: ['txt'] },
      (path) => invoke('write_dictionary_file', { path, contents: words.map((w) => `${w}\n`).join('') })
    );
  }
};

/** The fields of a timeline event record in the order the commands take them. */
function eventValues(event: Record<string, unknown>): unknown[] {
  return [
    event.title,
    event.description,
    event.storyDateLabel,
    event.storySortKey,
    event.plotlineId,
    event.documentId,
    event.endSortKey,
    event.linkedEntryIds
  ];
}

export type Api = Omit<Record<ApiMethodName, Method>, keyof typeof custom> & typeof custom;

export const api: Api = { ...plain, ...custom };

/** Names of the methods written out above (checked against the declaration). */
export const CUSTOM_METHOD_NAMES: readonly string[] = Object.keys(custom);
