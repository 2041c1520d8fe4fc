// `appState`: the store of the open project and the workspace around it,
// with the actions that change it as a whole (open, create, import, close,
// documents into panes, panels, flushes, the toast).

import { api, onDocumentSaved, saveTextAsRead, whenSavesSettled, type ProjectOpenAnswer, type SaveAnswer } from '../client/api';
import { assetUrl, invoke } from '../client/transport';
import { runPendingSaveFlushers, workspaceHooks } from './hooks';
import { typedInputSettled } from './typedInput';
import { holdKeysForWriting } from '../editor/heldKeys';
import { hasUnsentText } from '../editor/autosave';
import {
  askBeforeLeaving,
  carriesBookRefusal,
  forgetRefusals,
  heldWrites,
  installRefusalWatch,
  isUnsaved,
  refusal,
  sendHeldWrites,
  unsavedIds,
  withHeldDocumentFields,
  withHeldFields
} from './refusal.svelte';
import { saveGlobalConfig, setProjectBackground, settings } from './settings.svelte';
import { changesInWords, listInSentence } from '../views/refusal/words';
import { SvelteSet } from 'svelte/reactivity';
import { clearProjectStyle, flushProjectStyleSave, loadFonts, loadProjectStyle } from './style.svelte';

// ---------------------------------------------------------------------------
// Records

// A document row as the store holds it: never changed in place. A change
// replaces the row (and the list), through `patchDoc`, `patchDocs`,
// `addDocuments` or a new list, so that every view reading the list sees it
// (a view that shows a text follows it as told below).
export interface DocumentRow {
  readonly id: string;
  readonly parent_id?: string | null;
  readonly name: string;
  readonly doc_type: string;
  readonly content?: string | null;
  readonly synopsis?: string | null;
  readonly notes?: string | null;
  readonly label_id?: string | null;
  readonly status_id?: string | null;
  readonly title_image_path?: string | null;
  readonly show_heading?: boolean;
  readonly [key: string]: unknown;
}

/** Fields of a row as a change gives them. */
export type DocumentPatch = { -readonly [K in keyof DocumentRow]?: DocumentRow[K] };

export interface Pane {
  id: string;
  activeDocId: string | null;
  activeResearchItemId: string | null;
  snapshotId?: string | null;
}

export type Tone = 'warning' | 'success';

export const SPECIAL_PAGE_TYPES = [
  'title_page',
  'copyright',
  'dedication',
  'epigraph',
  'foreword',
  'preface',
  'toc',
  'about_author',
  'acknowledgments',
  'also_by',
  'teaser',
  'book_club',
  'glossary',
  'references',
  'index',
  'full_page_image'
] as const;

/** Whether a document type is one of the book's special pages (title page, copyright, …). */
const SPECIAL_PAGES = new Set<string>(SPECIAL_PAGE_TYPES);
export function isSpecialPage(docType: string): boolean {
  return SPECIAL_PAGES.has(docType);
}

const CODEX_CATEGORIES = ['character_role', 'location_type', 'item_type'];

function uuid(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  return 'xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx'.replace(/[xy]/g, (ch) => {
    const r = (Math.random() * 16) | 0;
    return (ch === 'x' ? r : (r & 0x3) | 0x8).toString(16);
  });
}

export function newPane(activeDocId: string | null = null): Pane {
  return { id: uuid(), activeDocId, activeResearchItemId: null };
}

function emptyTypeOptions(): Record<string, unknown[]> {
  return Object.fromEntries(CODEX_CATEGORIES.map((c) => [c, []]));
}

function calendarOff() {
  return { enabled: false, epoch_date: '', days_per_unit: 1, date_field_id: null as string | null };
}

// The documents are held as one plain list, replaced as a whole on every
// change: views read thousands of rows, and a deep reactive list would make
// each read of each field a tracked dependency.
//
// A change of texts alone (typing puts the editor's text into its row once
// per frame) replaces the list too, but wakes only what follows those texts:
// reading the list or a row (`appState.documents`, `findDoc`) follows the
// rows' other fields, and a view that shows or uses a text reads it through
// `docText(id)` or the list through `documentsWithTexts()`. Outside effects
// and deriveds every read gives the current rows, texts included.
let documentList: readonly DocumentRow[] = [];
let documentIndex: { list: readonly DocumentRow[]; byId: Map<string, DocumentRow> } | null = null;
// What readers follow: a new number each time the list changes in more than
// its texts, each time one text changes, each time any text changes.
let serial = 0;
let listVersion = $state(0);
let anyTextVersion = $state(0);

class TextVersion {
  value = $state(0);
}

// One per listed document, made when its row comes into the list (a signal
// made inside an effect or derived would not be followed by it).
const textVersions = new Map<string, TextVersion>();

// Tests and development builds freeze the rows, so that a change made in
// place (which no view would see) fails at once.
const freezeRows = import.meta.env.DEV || import.meta.env.MODE === 'test';

/**
 * Puts `list` in place of the document list. With `textsOf`, the new list
 * differs from the one before only in the texts of those rows (as it holds them).
 */
function setDocumentList(list: readonly DocumentRow[], textsOf?: readonly DocumentRow[]): void {
  if (freezeRows) {
    for (const d of list) Object.freeze(d);
    Object.freeze(list);
  }
  const before = documentList;
  documentList = list;
  serial += 1;
  if (!textsOf) {
    for (const d of list) if (!textVersions.has(d.id)) textVersions.set(d.id, new TextVersion());
    // Those of rows gone for good (another project's) are let go now and then.
    if (textVersions.size > 2 * list.length + 64) {
      const listed = new Set(list.map((d) => d.id));
      for (const id of textVersions.keys()) if (!listed.has(id)) textVersions.delete(id);
    }
    listVersion = serial;
    return;
  }
  // The index follows the changed rows instead of being built again.
  if (documentIndex?.list === before) {
    documentIndex.list = list;
    for (const row of textsOf) documentIndex.byId.set(row.id, row);
  }
  for (const row of textsOf) {
    const v = textVersions.get(row.id);
    if (v) v.value = serial;
  }
  anyTextVersion = serial;
}

function startState() {
  return {
    get documents(): readonly DocumentRow[] {
      void listVersion;
      return documentList;
    },
    set documents(list: readonly DocumentRow[]) {
      setDocumentList(list);
    },
    panes: [newPane()] as Pane[],
    focusedPaneIndex: 0,
    showBinder: false,
    showInspector: false,
    focusMode: false,
    activeViewMode: 'editor',
    preStylerView: 'editor',
    stickyColor: null as string | null,
    saveStatus: 'idle' as 'idle' | 'saving' | 'saved' | 'error',
    labels: [] as any[],
    statuses: [] as any[],
    codexEntries: [] as any[],
    codexSections: [] as any[],
    codexTemplates: [] as any[],
    codexTemplateFields: [] as any[],
    codexTemplateSections: [] as any[],
    codexEntrySections: [] as any[],
    codexEntryFields: [] as any[],
    codexTypeOptions: emptyTypeOptions() as Record<string, any[]>,
    pendingCodexSelectId: null as string | null,
    inspectorCodexRequest: null as unknown,
    codexRevealRequest: null as unknown,
    inspectorSection: 'meta',
    pendingRevealDocId: null as string | null,
    hoveredDocId: null as string | null,
    selectedTimelineEvent: null as unknown,
    newEventLaneId: null as string | null,
    newEventDefaultSortKey: 0,
    newEventEntryIds: [] as string[],
    newEventDocumentId: null as string | null,
    timelineFocusEventId: null as string | null,
    timelinePlotlines: [] as any[],
    timelineEvents: [] as any[],
    timelineUnitLabel: 'Day',
    timelineCalendar: calendarOff(),
    customFieldDefs: [] as any[],
    customFieldValues: {} as Record<string, string>,
    projectOpen: false,
    projectPath: null as string | null,
    projectBgImage: null as string | null,
    snapshots: [] as any[],
    snapshotsLoading: false,
    snapshotView: null as unknown,
    snapshotShowChanges: false,
    snapshotCompare: null as unknown,
    snapshotChangeIndex: 0,
    previewNested: false,
    draftId: null as string | null,
    notesId: null as string | null,
    researchId: null as string | null,
    trashId: null as string | null,
    poppedOutDocIds: new SvelteSet<string>() as Set<string>,
    activeFolderId: null as string | null,
    scriveningsActiveDocId: null as string | null,
    toast: null as { message: string; tone: Tone; id: number } | null,
    projectMode: 'fiction',
    storedProjectTitle: null as string | null,
    showSearch: false,
    projectStats: null as { words: number; chars: number } | null,
    docCounts: {} as Record<string, [number, number]>,
    selectionStats: null as unknown,
    pageCountEstimate: null as unknown,
    projectActivity: null as Record<string, { words: number; pasted_words: number }> | null,
    projectTimeActivity: null as Record<string, number> | null,
    countPastedTowardGoals: true,
    countFootnotes: true,
    goalMode: 'off',
    goalWordsPerDay: 500,
    goalMinutesPerDay: 30,
    goalWordsPerWeek: 3500,
    goalMinutesPerWeek: 210,
    goalPeriod: 'daily',
    statsActiveTab: 'today',
    manuscriptTargetWords: 0,
    manuscriptDeadline: null as string | null,
    manuscriptWritingDays: [0, 1, 2, 3, 4, 5, 6],
    manuscriptTargetCelebrated: false,
    docTargets: {} as Record<string, number>,
    targetDialogIds: null as string[] | null,
    celebration: null as { tier: string; id: number } | null,
    lastEditTimestamp: 0,
    backingUp: false,
    sprintMinutes: 25,
    sprintElapsed: 0,
    sprintRunning: false,
    sprintStartWords: 0,
    sprintComplete: null as unknown
  };
}

export type AppState = ReturnType<typeof startState>;

export const appState: AppState = $state(startState());

export const walRecoveryState = $state({ path: null as string | null });

/**
 * What the last open did on the way (a book from elsewhere read into a new
 * file, a log beside the book set aside), with the copy of the book as it was
 * that the notice names. The box stays on screen until the writer closes it;
 * the notice itself is kept, for File ▸ Show Opening Notice, until another
 * book is opened or this one is closed.
 */
export const openNotice = $state({ text: null as string | null, keptCopy: null as string | null, shown: false });

function showOpenNotice(answer: ProjectOpenAnswer | null | undefined): void {
  if (typeof answer?.notice !== 'string' || answer.notice === '') return;
  openNotice.text = answer.notice;
  openNotice.keptCopy = typeof answer.keptCopy === 'string' && answer.keptCopy !== '' ? answer.keptCopy : null;
  openNotice.shown = true;
}

/** The box's Close: the notice stays to be read again. */
export function closeOpenNotice(): void {
  openNotice.shown = false;
}

/** Shows the notice of this open again, if it had one. */
export function reopenOpenNotice(): void {
  if (openNotice.text) openNotice.shown = true;
}

/** The book is left: its notice goes with it. */
function forgetOpenNotice(): void {
  openNotice.text = null;
  openNotice.keptCopy = null;
  openNotice.shown = false;
}

/**
 * The last opening asked of the panes: when (on the clock the binder's
 * selections are stamped with, so the two compare), which document, and
 * how many openings there have been.
 */
export const lastOpened = { at: 0, count: 0, id: null as string | null };

/** The clock openings and the binder's selections are stamped with. */
export function openingClock(): number {
  return typeof performance !== 'undefined' ? performance.timeOrigin + performance.now() : Date.now();
}

// ---------------------------------------------------------------------------
// Companion state

let generation = 0;
let afterOpenForRepair: AfterOpen | null = null;
let rememberedLastOpenDocId: string | null = null;
// The openings counted when the project's last open document was read.
let openingsAtLoad = 0;
let imagesDir: string | null = null;
let toastTimer: ReturnType<typeof setTimeout> | null = null;
let codexFlush: { fn: (() => Promise<void> | void) | null; owner: unknown } = { fn: null, owner: null };
const codexSideFlushes = new Set<() => Promise<void> | void>();
// Forms whose edit lives in their component until it is left (the timeline
// event editor): every way out of the book sends them first.
const formFlushes = new Set<() => Promise<void>>();

export function bumpProjectGeneration(): void {
  generation += 1;
}
export function currentProjectGeneration(): number {
  return generation;
}
export function projectGenerationIsStale(value: number): boolean {
  return value !== generation;
}

export function getImagesDir(): string | null {
  return imagesDir;
}

/** The project image folder of a page that loads no project (a pop-out window). */
export function setImagesDir(dir: string | null): void {
  imagesDir = dir ? dir.replace(/\\/g, '/') : null;
  dispatchDocumentEvent('images-dir-changed', imagesDir);
}

/** Back to the start values, with every companion memory cleared (tests). */
export function resetAppState(): void {
  Object.assign(appState, startState());
  forgetRefusals();
  appState.documents = [];
  walRecoveryState.path = null;
  forgetOpenNotice();
  afterOpenForRepair = null;
  rememberedLastOpenDocId = null;
  imagesDir = null;
  codexFlush = { fn: null, owner: null };
  codexSideFlushes.clear();
  formFlushes.clear();
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = null;
  removeSaveListener?.();
  removeSaveListener = null;
}

// ---------------------------------------------------------------------------
// Reading the store

export function findDoc(id: string | null | undefined): DocumentRow | undefined {
  const list = appState.documents;
  if (!id) return undefined;
  if (documentIndex?.list !== list) documentIndex = { list, byId: new Map(list.map((d) => [d.id, d])) };
  return documentIndex.byId.get(id);
}

/** The stored text of the document `id`; an effect or derived reading it follows the text. */
export function docText(id: string | null | undefined): string | null | undefined {
  const row = findDoc(id);
  if (row) void textVersions.get(row.id)?.value;
  return row?.content;
}

/** The row of `id`; an effect or derived reading it follows its text as well. */
export function findDocWithText(id: string | null | undefined): DocumentRow | undefined {
  void docText(id);
  return findDoc(id);
}

/** The document list; an effect or derived reading it follows every text as well. */
export function documentsWithTexts(): readonly DocumentRow[] {
  void anyTextVersion;
  return appState.documents;
}

/**
 * `kept` while `now` is the same document with only its text changed (typing
 * replaces the row once per frame), else `now`: views that show nothing of
 * the text keep what they drew.
 */
export function keptRow(kept: DocumentRow | undefined, now: DocumentRow | undefined): DocumentRow | undefined {
  if (!kept || !now || kept === now || kept.id !== now.id) return now;
  const keys = Object.keys(now);
  if (keys.length !== Object.keys(kept).length) return now;
  for (const k of keys) if (k !== 'content' && kept[k] !== now[k]) return now;
  return kept;
}

/** Whether two document lists differ in nothing but texts. */
export function sameButTexts(a: readonly DocumentRow[], b: readonly DocumentRow[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && keptRow(a[i], b[i]) !== a[i]) return false;
  return true;
}

/** Replaces the row `id` by a copy with `patch` applied; false when there is no such row. */
export function patchDoc(id: string | null | undefined, patch: DocumentPatch): boolean {
  return patchDocs(id ? [id] : [], () => patch) > 0;
}

/**
 * Replaces every row of `ids` by a copy with the patch `change` gives it (or
 * leaves it when `change` gives nothing), in one new list. Returns how many
 * rows changed.
 */
export function patchDocs(ids: Iterable<string>, change: (doc: DocumentRow) => DocumentPatch | null | undefined): number {
  const wanted = new Set(ids);
  if (wanted.size === 0) return 0;
  const changed: DocumentRow[] = [];
  let others = false;
  const next = appState.documents.map((d) => {
    if (!wanted.has(d.id)) return d;
    const patch = change(d);
    if (!patch) return d;
    for (const k in patch) if (k !== 'content') others = true;
    const row = { ...d, ...patch } as DocumentRow;
    changed.push(row);
    return row;
  });
  if (changed.length > 0) setDocumentList(next, others ? undefined : changed);
  return changed.length;
}

/** Adds rows the list does not hold yet (by id), at its end. */
export function addDocuments(rows: readonly (DocumentRow | null | undefined)[]): void {
  const fresh = rows.filter((r): r is DocumentRow => !!r?.id && !findDoc(r.id));
  const unique = [...new Map(fresh.map((r) => [r.id, r])).values()];
  if (unique.length) appState.documents = [...appState.documents, ...unique];
}

export function getActiveDoc(): DocumentRow | undefined {
  if (appState.activeViewMode === 'scrivenings' && appState.scriveningsActiveDocId) {
    const doc = findDoc(appState.scriveningsActiveDocId);
    if (doc) return doc;
  }
  return findDoc(appState.panes[appState.focusedPaneIndex]?.activeDocId);
}

export function getActiveResearchItem(): DocumentRow | undefined {
  return findDoc(appState.panes[appState.focusedPaneIndex]?.activeResearchItemId);
}

export function fileTitle(path: string): string {
  const base = path.split(/[\\/]/).pop() ?? path;
  return base.replace(/\.(parvel|db)$/i, '');
}

export function getProjectDisplayTitle(): string | null {
  if (!appState.projectOpen || !appState.projectPath) return null;
  return appState.storedProjectTitle || fileTitle(appState.projectPath);
}

export function docOpenInPane(id: string): number {
  return appState.panes.findIndex((p) => p.activeDocId === id);
}

export function docIsPopped(id: string): boolean {
  return appState.poppedOutDocIds.has(id);
}

// ---------------------------------------------------------------------------
// Toast

export function toastDuration(message: string): number {
  return Math.min(9000, Math.max(3500, 45 * message.length));
}

export function showToast(message: string, tone: Tone = 'warning'): void {
  // A refusal of the whole book is said by the lasting bar, which holds what it refused.
  if (tone === 'warning' && refusal.message !== null && carriesBookRefusal(message)) return;
  appState.toast = { message, tone, id: Date.now() };
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = null;
    appState.toast = null;
  }, toastDuration(message));
}


// ---------------------------------------------------------------------------
// Saving

function dispatchDocumentEvent(name: string, detail?: unknown): void {
  if (typeof document === 'undefined') return;
  document.dispatchEvent(new CustomEvent(name, { detail }));
}

function dispatchWindowEvent(name: string, detail?: unknown): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

let savedTimer: ReturnType<typeof setTimeout> | null = null;

/**
 * Saves the active document's content now. A text only read and shown (no
 * change of the writer's waits for the book) is sent as read: a book that
 * refuses every write loses nothing of it, so it is not marked unsaved and
 * nothing is asked for it on the way out.
 */
export async function flushSave(): Promise<void> {
  const doc = getActiveDoc();
  if (!doc) return;
  dispatchDocumentEvent('se:sync-content');
  const content = findDoc(doc.id)?.content ?? '';
  if (!hasUnsentText(doc.id) && !isUnsaved(doc.id)) {
    await saveTextAsRead(doc.id, content).catch((err: unknown) => console.error('[save] a text as read was not stored:', err));
    return;
  }
  appState.saveStatus = 'saving';
  try {
    await api.updateDocumentContent(doc.id, content);
    appState.saveStatus = 'saved';
    if (savedTimer !== null) clearTimeout(savedTimer);
    savedTimer = setTimeout(() => {
      savedTimer = null;
      if (appState.saveStatus === 'saved') appState.saveStatus = 'idle';
    }, 2000);
  } catch (err) {
    appState.saveStatus = 'error';
    throw err;
  }
}

// The synopsis, notes, label and status of each document as read from the
// book (or last stored by the flush below).
const storedMeta = new Map<string, string>();

function metaOf(doc: DocumentRow): string {
  return JSON.stringify([doc.synopsis ?? '', doc.notes ?? '', doc.label_id ?? null, doc.status_id ?? null]);
}

/** Writes the active document's synopsis, notes, label and status; errors are ignored. */
export async function flushMetaSave(): Promise<void> {
  // The synopsis and notes typed and not yet in the store go in first: this
  // save must not depend on an earlier step (one that may have run out of
  // time as the window closes) having asked for them. Taking them in
  // replaces the document's row, so the row is read only after that.
  dispatchDocumentEvent('se:sync-content');
  const doc = getActiveDoc();
  if (!doc) return;
  // The same as the book holds: nothing to send (nor to be refused by a book held read-only).
  const meta = metaOf(doc);
  if (storedMeta.get(doc.id) === meta) return;
  try {
    await api.updateDocumentMeta(
      doc.id,
      doc.synopsis ?? '',
      doc.notes ?? '',
      doc.label_id ?? null,
      doc.status_id ?? null
    );
    storedMeta.set(doc.id, meta);
  } catch {
    // the inspector shows what it has; the next save tries again
  }
}

export function registerCodexFlush(fn: (() => Promise<void> | void) | null, owner?: unknown): void {
  if (fn === null) {
    if (owner !== undefined && codexFlush.owner !== owner) return;
    codexFlush = { fn: null, owner: null };
    return;
  }
  codexFlush = { fn, owner };
}

export function registerCodexSideFlush(fn: () => Promise<void> | void): () => void {
  codexSideFlushes.add(fn);
  return () => {
    codexSideFlushes.delete(fn);
  };
}

export async function flushCodexSideSaves(): Promise<void> {
  for (const fn of [...codexSideFlushes]) await fn();
}

export async function flushCodexSave(): Promise<void> {
  if (codexFlush.fn) await codexFlush.fn();
  await flushCodexSideSaves();
}

/** Lists a form's flush with the ways out of the book; answers its removal. */
export function registerFormFlush(fn: () => Promise<void>): () => void {
  formFlushes.add(fn);
  return () => {
    formFlushes.delete(fn);
  };
}

/**
 * Stores every open form's edit (each form tells the writer itself when
 * the backend refuses it); one failing form never keeps the others back.
 */
export async function flushFormSaves(): Promise<void> {
  const failures: unknown[] = [];
  for (const fn of [...formFlushes]) {
    try {
      await fn();
    } catch (err) {
      failures.push(err);
    }
  }
  if (failures.length > 0) throw failures[0];
}

/**
 * What the open book's forms were pointed at, dropped as the book is left,
 * so that no form takes one book's item into another: the selected timeline
 * event and the defaults of a new one.
 */
function forgetBookForms(): void {
  const fresh = startState();
  appState.selectedTimelineEvent = fresh.selectedTimelineEvent;
  appState.newEventLaneId = fresh.newEventLaneId;
  appState.newEventDefaultSortKey = fresh.newEventDefaultSortKey;
  appState.newEventEntryIds = fresh.newEventEntryIds;
  appState.newEventDocumentId = fresh.newEventDocumentId;
  appState.timelineFocusEventId = fresh.timelineFocusEventId;
}

/**
 * Sends every edit not saved yet and waits until all content saves have
 * answered: the editors' pending autosaves (every pane, continuous-view
 * sections), the pop-out windows' saves, and the active document. Errors
 * are collected, so one failing save never keeps the others from running.
 */
export async function flushAllPendingSaves(): Promise<void> {
  const failures: unknown[] = [];
  dispatchDocumentEvent('se:sync-content');
  failures.push(...(await runPendingSaveFlushers()));
  try {
    await workspaceHooks.flushPopoutSaves();
  } catch (err) {
    failures.push(err);
  }
  try {
    await flushSave();
  } catch (err) {
    failures.push(err);
  }
  await whenSavesSettled();
  if (failures.length > 0) throw failures[0];
}

// ---------------------------------------------------------------------------
// Save listener: counts and activity follow every content save

let removeSaveListener: (() => void) | null = null;

export function installSaveListener(): void {
  installRefusalWatch();
  if (removeSaveListener) return;
  removeSaveListener = onDocumentSaved(handleSaveAnswer);
}

function handleSaveAnswer(id: string, r: SaveAnswer): void {
  if (!findDoc(id)) return;
  if (!appState.docCounts) appState.docCounts = {};
  appState.docCounts[id] = [r.words, r.chars];
  const todayBefore = appState.projectActivity?.[r.today]?.words ?? 0;
  if (!appState.projectActivity) appState.projectActivity = {};
  appState.projectActivity[r.today] = r.todayActivity;
  const draftBefore = appState.projectStats?.words ?? 0;
  appState.projectStats = { words: r.draftWords, chars: r.draftChars };
  if (r.draftWords > draftBefore) workspaceHooks.checkManuscriptTarget(draftBefore, r.draftWords);
  const todayAfter = r.todayActivity?.words ?? 0;
  if (todayAfter > todayBefore) workspaceHooks.checkWordsGoal();
}

// ---------------------------------------------------------------------------
// Project lifecycle

export type AfterOpen = (answer: ProjectOpenAnswer) => Promise<void> | void;

/**
 * Sends everything the open project still holds in the interface (pending
 * saves, metadata, codex entry, writing sessions, last open document, writing
 * minutes, book style). Each failure is logged as "... before {when} failed"
 * and the rest still runs.
 */
async function saveProjectWork(when: string): Promise<void> {
  await typedInputSettled();
  // The open forms first: what one writes into a text (a comment's mark)
  // goes out with the content saves.
  try {
    await flushFormSaves();
  } catch (err) {
    console.error(`Save open forms before ${when} failed:`, err);
  }
  try {
    // A pop-out's last text would otherwise come only with its close
    // request, after the project was left.
    await workspaceHooks.collectPopoutText();
    await flushAllPendingSaves();
  } catch (err) {
    console.error(`Save before ${when} failed:`, err);
  }
  await flushMetaSave();
  try {
    await flushCodexSave();
  } catch (err) {
    console.error(`Save Codex entry before ${when} failed:`, err);
  }
  try {
    await workspaceHooks.flushAllWritingSessions();
  } catch (err) {
    console.error(`Record writing session before ${when} failed:`, err);
  }
  const active = getActiveDoc();
  if (active) {
    try {
      await invoke('set_last_open_doc_id', { docId: active.id });
    } catch (err) {
      console.error(`Save last-open doc before ${when} failed:`, err);
    }
  }
  try {
    await workspaceHooks.flushActiveMinutes();
  } catch (err) {
    console.error(`Record writing minutes before ${when} failed:`, err);
  }
  try {
    await flushProjectStyleSave();
  } catch (err) {
    console.error(`Save project style before ${when} failed:`, err);
  }
}

/**
 * Whether the book may be left: with text the book refused to store, the
 * writer is asked first (a copy, or leaving without it, or staying).
 * `keptElsewhere` says the unsaved text is already taken care of (it goes
 * into a copy, or the writer chose to reload the book from its file).
 */
export async function mayLeaveBook(when: 'close' | 'leave', keptElsewhere = false): Promise<boolean> {
  if (keptElsewhere) return true;
  if (unsavedIds().filter((id) => findDoc(id)).length === 0 && heldWrites().length === 0) return true;
  return (await askBeforeLeaving(when)) === 'discard';
}

export interface LeaveOptions {
  /** The unsaved text is kept otherwise (in a copy), or let go on purpose. */
  keptElsewhere?: boolean;
}

/**
 * Finishes pending work before another project is opened; no backup.
 * Answers false when the writer chose to stay in the book.
 */
async function leaveCurrentProject(options: LeaveOptions = {}): Promise<boolean> {
  forgetOpenNotice();
  if (!appState.projectOpen) return true;
  await saveProjectWork('project switch');
  if (!(await mayLeaveBook('leave', options.keptElsewhere))) return false;
  bumpProjectGeneration();
  forgetBookForms();
  forgetRefusals();
  // The full views read their book as they open: the next book starts in the editor.
  appState.activeViewMode = 'editor';
  return true;
}

export async function standardAfterOpen(answer: ProjectOpenAnswer): Promise<void> {
  appState.draftId = answer?.draftId ?? null;
  appState.notesId = answer?.notesId ?? null;
  appState.researchId = answer?.researchId ?? null;
  appState.trashId = answer?.trashId ?? null;
  await loadProject();
  if (appState.projectOpen) {
    await loadProjectStyle();
    await loadFonts();
  }
  setTimeout(() => void restoreLastOpenDoc(), 0);
}

export async function openProjectSafely(
  path: string,
  afterOpen: AfterOpen = standardAfterOpen,
  leave: LeaveOptions = {}
): Promise<void> {
  try {
    if (!(await leaveCurrentProject(leave))) return;
    const answer = await api.openProject(path);
    if (answer?.status === 'wal_recoverable') {
      showOpenNotice(answer);
      walRecoveryState.path = (answer.path as string) ?? path;
      afterOpenForRepair = afterOpen;
      return;
    }
    await afterOpen(answer);
    // What the open did on the way: a log set aside that was not the book's,
    // or a book from elsewhere read into a new file (and where the book as it
    // was is kept).
    showOpenNotice(answer);
  } catch (err) {
    const text = String(err);
    if (text.includes('open in another Parvel window')) showToast(text);
    else showToast(`Could not open "${path}": ${text}`);
  }
}

/** The texts the book refused to store, as the store holds them now. */
function unsavedTexts(): { id: string; content: string }[] {
  return unsavedIds().flatMap((id) => {
    const content = findDoc(id)?.content;
    return content != null ? [{ id, content }] : [];
  });
}

/**
 * Copies the book under a new name beside its folder and opens the copy in
 * its place. The texts and the other changes the book refused go into the
 * copy before it takes its name, so the copy holds everything the writer
 * sees, however it opens (a copy opened read-only too). A change the copy
 * does not take is told.
 */
export async function saveBookAs(name: string, folder: string): Promise<void> {
  await typedInputSettled();
  try {
    await workspaceHooks.collectPopoutText();
    await flushAllPendingSaves();
  } catch (err) {
    // what the book refused stays in the store and goes into the copy
    console.error('Save before Save As failed:', err);
  }
  const kept = unsavedTexts();
  const held = heldWrites().map((h) => h.write);
  const answer = (await api.saveProjectAs(
    name,
    folder,
    kept.length > 0 ? kept : null,
    held.length > 0 ? held.map((w) => ({ command: w.command, args: w.args ?? {} })) : null
  )) as SaveAsAnswer | null;
  if (!answer?.dbPath) return;
  const notTaken = (answer.refused ?? []).flatMap((r) => (held[r.index] ? [{ write: held[r.index], error: r.error }] : []));
  for (const { write, error } of notTaken) console.error(`[write] ${write.command} not taken by the copy:`, error);
  await openProjectSafely(answer.dbPath, standardAfterOpen, { keptElsewhere: true });
  if (notTaken.length > 0) {
    const what = changesInWords(
      notTaken.map((n) => n.write),
      (id) => (typeof id === 'string' ? findDoc(id)?.name : undefined)
    );
    showToast(`The copy could not take ${listInSentence(what)}: ${notTaken[0].error}`);
  }
}

interface SaveAsAnswer {
  dbPath?: string;
  /** The held changes the copy did not take, by their place in the list sent. */
  refused?: { index: number; command: string; error: string }[];
}

/** Opens the book again as its file now stands; the writer has agreed to lose what it refused. */
export async function reloadBookFromFile(): Promise<void> {
  const path = appState.projectPath;
  if (!path || !(await leaveCurrentProject({ keptElsewhere: true }))) return;
  // This open of the book is held (its saves refused): it is closed, and the
  // book opened anew from its file.
  try {
    await api.closeProject();
  } catch (err) {
    console.error('Close before reloading the book failed:', err);
  }
  appState.projectOpen = false;
  await openProjectSafely(path);
}

/** Sends every text and change the book refused once more (after the writer made room on the disk). */
export async function retryRefusedSaves(): Promise<void> {
  const generation = currentProjectGeneration();
  for (const { id, content } of unsavedTexts()) {
    if (projectGenerationIsStale(generation)) return;
    try {
      await api.updateDocumentContent(id, content);
    } catch {
      // the bar stays with the new reason
    }
  }
  if (!projectGenerationIsStale(generation)) await sendHeldWrites();
}

export async function openProjectDialogSafely(afterOpen: AfterOpen = standardAfterOpen): Promise<void> {
  let path: string | null;
  try {
    path = await api.pickProjectFile();
  } catch (err) {
    showToast(`Could not open project: ${String(err)}`);
    return;
  }
  if (path) await openProjectSafely(path, afterOpen);
}

export async function completeWalRecovery(answer: ProjectOpenAnswer): Promise<void> {
  const step = afterOpenForRepair ?? standardAfterOpen;
  walRecoveryState.path = null;
  afterOpenForRepair = null;
  await step(answer);
  showOpenNotice(answer);
}

export function cancelWalRecovery(): void {
  walRecoveryState.path = null;
  afterOpenForRepair = null;
}

function groupTypeOptions(options: any[]): Record<string, any[]> {
  const grouped = emptyTypeOptions() as Record<string, any[]>;
  for (const option of options ?? []) {
    const category = String(option?.category ?? '');
    (grouped[category] ??= []).push(option);
  }
  return grouped;
}

/** Reads the open project (if any) and everything the workspace shows. */
export async function loadProject(): Promise<void> {
  installSaveListener();
  const startGeneration = generation;
  const path = await api.getCurrentFile();
  imagesDir = null;
  if (path) {
    await invoke('allow_project_scope', { path });
    let dir: string | null = null;
    try {
      dir = (await api.getImagesDirPath()) as string | null;
    } catch {
      dir = null;
    }
    imagesDir = dir ? dir.replace(/\\/g, '/') : null;
    dispatchDocumentEvent('images-dir-changed', imagesDir);
  }

  const changed = appState.projectPath !== (path ?? null);
  appState.projectOpen = !!path;
  appState.projectPath = path ?? null;
  if (changed) workspaceHooks.dropEditorCache();
  workspaceHooks.resetBinderExpansion();
  if (path) {
    try {
      await workspaceHooks.loadBinderExpansion();
    } catch (err) {
      console.error('loadBinderExpansion:', err);
    }
  }

  appState.panes = [newPane()];
  appState.snapshotView = null;
  appState.focusedPaneIndex = 0;
  await workspaceHooks.closeAllPopouts();
  appState.poppedOutDocIds.clear();

  if (!path) {
    setProjectBackground(null);
    appState.projectBgImage = null;
    return;
  }

  await refreshProjectBackground(imagesDir);

  // The tree is drawn as soon as the documents and the system folders are in:
  // labels, statuses, targets and the codex fill in as they answer.
  const treeRead = Promise.all([api.getAllDocuments(), api.getSystemFolderIds()]).then(([documents, folderIds]) => {
    if (projectGenerationIsStale(startGeneration)) return;
    // The same book read again keeps the texts it refused to store.
    const kept = changed ? new Map<string, string | undefined>() : new Map(unsavedIds().map((id) => [id, findDoc(id)?.content]));
    storedMeta.clear();
    for (const row of (documents as DocumentRow[]) ?? []) storedMeta.set(row.id, metaOf(row));
    // ... and the other changes it refused to them.
    const read = changed ? ((documents as DocumentRow[]) ?? []) : withHeldDocumentFields((documents as DocumentRow[]) ?? []);
    appState.documents = read.map((row) => {
      const text = kept.get(row.id);
      return text != null ? { ...row, content: text } : row;
    });
    const ids = (folderIds ?? {}) as Record<string, string | null>;
    appState.draftId = ids.draft_id ?? ids.draftId ?? appState.draftId;
    appState.notesId = ids.notes_id ?? ids.notesId ?? appState.notesId;
    appState.researchId = ids.research_id ?? ids.researchId ?? appState.researchId;
    appState.trashId = ids.trash_id ?? ids.trashId ?? appState.trashId;
    revealPanel('binder');
  });

  const [
    ,
    labels,
    statuses,
    codexEntries,
    codexSections,
    typeOptions,
    codexTemplates,
    codexTemplateFields,
    codexTemplateSections,
    codexEntrySections,
    codexEntryFields,
    projectMode,
    projectTitle,
    customFieldDefs,
    customFieldValues,
    lastOpenDocId,
    docTargets
  ] = await Promise.all([
    treeRead,
    api.getLabels(),
    api.getStatuses(),
    api.getCodexEntries(),
    api.getCodexSections(),
    api.getCodexTypeOptions(),
    api.getCodexTemplates(),
    api.getCodexTemplateFields(),
    api.getCodexTemplateSections(),
    api.getCodexEntrySections(),
    api.getCodexEntryFields(),
    api.getProjectMode(),
    api.getProjectTitle(),
    api.getCustomFieldDefs(),
    api.getDocumentCustomFieldValues(),
    api.getLastOpenDocId(),
    // Read with the rest, so the tree is drawn without waiting for one more answer.
    readDocTargets()
  ]);
  if (projectGenerationIsStale(startGeneration)) return;

  appState.docTargets = docTargets;
  appState.labels = (labels as any[]) ?? [];
  appState.statuses = (statuses as any[]) ?? [];
  appState.codexEntries = changed ? ((codexEntries as any[]) ?? []) : withHeldFields((codexEntries as any[]) ?? [], ['update_codex_entry']);
  appState.codexSections = (codexSections as any[]) ?? [];
  appState.codexTypeOptions = groupTypeOptions(typeOptions);
  appState.codexTemplates = (codexTemplates as any[]) ?? [];
  appState.codexTemplateFields = (codexTemplateFields as any[]) ?? [];
  appState.codexTemplateSections = (codexTemplateSections as any[]) ?? [];
  appState.codexEntrySections = (codexEntrySections as any[]) ?? [];
  appState.codexEntryFields = (codexEntryFields as any[]) ?? [];
  appState.customFieldDefs = (customFieldDefs as any[]) ?? [];
  const values: Record<string, string> = {};
  for (const v of (customFieldValues as any[]) ?? []) values[`${v.document_id}:${v.field_def_id}`] = v.value;
  appState.customFieldValues = values;
  appState.projectMode = projectMode;
  appState.storedProjectTitle = projectTitle;
  revealPanel('inspector');
  dispatchWindowEvent('parvel:workspace-opened');
  rememberedLastOpenDocId = lastOpenDocId;
  openingsAtLoad = lastOpened.count;

  // The figures of the statistics, the goals and the manuscript target are
  // asked for together: each read falls back on its own when it fails (the
  // project statistics and the page estimate to none).
  const [
    projectStats,
    docCounts,
    pageCountEstimate,
    projectActivity,
    projectTimeActivity,
    countPasted,
    countFootnotes,
    goal,
    target,
    targetCelebrated
  ] = await Promise.all([
    api.getProjectStats().catch(() => null),
    api.getDocumentWordCounts(),
    api.getEstimatedPageCounts().catch(() => null),
    api.getProjectActivity(),
    api.getProjectTimeActivity(),
    api.getCountPastedTowardGoals(),
    api.getCountFootnotes(),
    api.getGoalSettings(),
    api.getManuscriptTargetSettings(),
    api.getManuscriptTargetCelebrated()
  ]);
  appState.projectStats = projectStats as AppState['projectStats'];
  appState.docCounts = docCounts ?? {};
  appState.pageCountEstimate = pageCountEstimate;
  appState.projectActivity = projectActivity;
  appState.projectTimeActivity = projectTimeActivity;
  appState.countPastedTowardGoals = countPasted;
  appState.countFootnotes = countFootnotes;
  appState.goalMode = goal.mode;
  appState.goalWordsPerDay = goal.wordsPerDay;
  appState.goalMinutesPerDay = goal.minutesPerDay;
  appState.goalWordsPerWeek = goal.wordsPerWeek;
  appState.goalMinutesPerWeek = goal.minutesPerWeek;
  appState.goalPeriod = goal.period;
  appState.manuscriptTargetWords = target.targetWords;
  appState.manuscriptDeadline = target.deadline;
  appState.manuscriptWritingDays = target.writingDays;
  appState.manuscriptTargetCelebrated = targetCelebrated;

  if (settings.last_project_path !== path) {
    settings.last_project_path = path;
    saveGlobalConfig().catch(() => {});
  }
  workspaceHooks.startPopoutListeners();
}

export async function refreshProjectBackground(dir: string | null = imagesDir): Promise<void> {
  let name: string | null = null;
  try {
    name = ((await api.getProjectBgImage()) as string | null) ?? null;
  } catch {
    name = null;
  }
  if (!name && settings.bg_image_path) {
    try {
      name = ((await api.setProjectBgImage(settings.bg_image_path)) as string | null) ?? null;
    } catch {
      name = null;
    }
  }
  appState.projectBgImage = name;
  setProjectBackground(name && dir ? assetUrl(`${dir}/${name}`) : null);
}

/** The document that was open last, which `restoreLastOpenDoc` is to reopen (null once it has run). */
export function rememberedLastOpenDoc(): string | null {
  return rememberedLastOpenDocId;
}

export async function restoreLastOpenDoc(): Promise<void> {
  const id = rememberedLastOpenDocId;
  rememberedLastOpenDocId = null;
  if (!id || !appState.projectOpen) return;
  // A document the writer opened while the project was still loading wins.
  if (lastOpened.count !== openingsAtLoad) return;
  const doc = findDoc(id);
  if (doc) await openDocument(doc);
}

async function loadNewProject(): Promise<void> {
  await loadProject();
  await loadProjectStyle();
  await loadFonts();
}

export async function createProjectSafely(name: string, folder: string): Promise<void> {
  if (!(await leaveCurrentProject())) return;
  await api.createProject(name, folder);
  await loadNewProject();
}

export const IMPORT_INTO_NEW_FAILED =
  "Couldn't bring that book in. Choose a Word file, an EPUB, or a Scrivener project backed up as a ZIP (in Scrivener: File ▸ Back Up ▸ Back Up To…, with Back up as ZIP file ticked).";

export async function createProjectFromManuscriptSafely(
  name: string,
  folder: string,
  manuscriptPath: string
): Promise<void> {
  if (!(await leaveCurrentProject())) return;
  const created = await api.createProject(name, folder);
  try {
    await api.importManuscriptFile(manuscriptPath);
  } catch (err) {
    try {
      await invoke('discard_new_project', { dbPath: created?.dbPath });
    } catch (discardErr) {
      console.error('discard_new_project:', discardErr);
    }
    try {
      await api.closeProject();
    } catch {
      // nothing left to close
    }
    console.error('import into a new book failed:', err);
    throw IMPORT_INTO_NEW_FAILED;
  }
  await loadNewProject();
}

export async function createProjectFromTemplateSafely(
  templatePath: string,
  name: string,
  folder: string
): Promise<ProjectOpenAnswer | null> {
  if (!(await leaveCurrentProject())) return null;
  const answer = await api.createProjectFromTemplate(templatePath, name, folder);
  await loadNewProject();
  return answer;
}

/** Closes the project from the menu or the start screen, with a backup. */
export async function closeProject(): Promise<void> {
  if (!appState.projectOpen) return;
  await saveProjectWork('close');
  if (!(await mayLeaveBook('leave'))) return;
  try {
    await api.backupProjectNow();
  } catch (err) {
    showToast(`Backup before close failed: ${String(err)}`);
  }
  try {
    await api.markProjectClosedCleanly();
  } catch {
    // the next open checks the project anyway
  }
  await api.closeProject();

  bumpProjectGeneration();
  forgetBookForms();
  forgetOpenNotice();
  forgetRefusals();
  workspaceHooks.dropEditorCache();
  await workspaceHooks.closeAllPopouts();
  workspaceHooks.resetBinderExpansion();
  clearProjectStyle();

  const fresh = startState();
  Object.assign(appState, {
    documents: [],
    panes: [newPane()],
    snapshotView: null,
    focusedPaneIndex: 0,
    projectOpen: false,
    projectPath: null,
    projectBgImage: null,
    storedProjectTitle: null,
    showBinder: false,
    showInspector: false,
    snapshots: [],
    saveStatus: 'idle',
    draftId: null,
    notesId: null,
    researchId: null,
    trashId: null,
    poppedOutDocIds: new SvelteSet<string>() as Set<string>,
    activeViewMode: 'editor',
    preStylerView: 'editor',
    projectMode: 'fiction',
    projectStats: null,
    selectionStats: null,
    pageCountEstimate: null,
    projectActivity: null,
    projectTimeActivity: null,
    countPastedTowardGoals: true,
    goalMode: fresh.goalMode,
    goalWordsPerDay: fresh.goalWordsPerDay,
    goalMinutesPerDay: fresh.goalMinutesPerDay,
    goalWordsPerWeek: fresh.goalWordsPerWeek,
    goalMinutesPerWeek: fresh.goalMinutesPerWeek,
    goalPeriod: fresh.goalPeriod,
    manuscriptTargetWords: fresh.manuscriptTargetWords,
    manuscriptDeadline: fresh.manuscriptDeadline,
    manuscriptWritingDays: fresh.manuscriptWritingDays,
    manuscriptTargetCelebrated: fresh.manuscriptTargetCelebrated,
    statsActiveTab: 'today',
    sprintMinutes: fresh.sprintMinutes,
    sprintElapsed: fresh.sprintElapsed,
    sprintRunning: fresh.sprintRunning,
    sprintStartWords: fresh.sprintStartWords,
    sprintComplete: fresh.sprintComplete
  });
  setProjectBackground(null);
  workspaceHooks.resetGoalsAndSprints();
}

// ---------------------------------------------------------------------------
// Documents and panes

export async function ensureFreshContent(id: string): Promise<void> {
  // A text the book refused to store is the writer's newest: the file's is older.
  if (workspaceHooks.liveEditorHolds(id) || isUnsaved(id)) return;
  try {
    const content = await api.getDocumentContent(id);
    const doc = findDoc(id);
    if (doc && doc.content !== content) patchDoc(id, { content });
  } catch {
    // the stored copy stays
  }
}

/**
 * Counts the openings asked of the panes: an opening still waiting on its
 * save or its text gives way to any asked after it, so that the last
 * document the writer chose is the one shown (a new row opening while the
 * writer clicks another one).
 */
let openingTicket = 0;

/**
 * The document opened to be written in: the pane that shows it puts the
 * caret in its text, so that keys typed at once land there.
 */
let writingFocusDocId: string | null = null;

/** Whether the pane of `docId` is to take the caret now; the request is used up. */
export function takeWritingFocus(docId: string): boolean {
  if (writingFocusDocId !== docId) return false;
  writingFocusDocId = null;
  return true;
}

/** Asks the pane of `docId` for the caret: at once when it shows the document, else once it does. */
export function focusWritingText(docId: string): void {
  writingFocusDocId = docId;
  dispatchDocumentEvent('se:focus-text', { docId });
}

/** A new page whose starting text is a placeholder: the pane selects it, so the first key replaces it. */
let placeholderDocId: string | null = null;

/** Whether the pane of `docId` is to select its placeholder as it takes the caret; the request is used up. */
export function takePlaceholderSelection(docId: string): boolean {
  if (placeholderDocId !== docId) return false;
  placeholderDocId = null;
  return true;
}

/**
 * Opens a document to write in (a new chapter, a page from a template): its
 * text takes the caret; with `placeholder`, its starting text is selected.
 */
export async function openForWriting(doc: DocumentRow, placeholder = false): Promise<void> {
  holdKeysForWriting();
  writingFocusDocId = doc.id;
  placeholderDocId = placeholder ? doc.id : null;
  await openDocument(doc);
  if (writingFocusDocId === doc.id) focusWritingText(doc.id);
}

export async function openDocument(doc: DocumentRow): Promise<void> {
  if (writingFocusDocId !== doc.id) writingFocusDocId = null;
  lastOpened.at = openingClock();
  lastOpened.count += 1;
  lastOpened.id = doc.id;
  const ticket = ++openingTicket;
  if (docIsPopped(doc.id)) {
    showToast(`"${doc.name}" is already open in a floating window. Close it there first.`);
    return;
  }
  const shownIn = docOpenInPane(doc.id);
  if (shownIn >= 0) {
    appState.focusedPaneIndex = shownIn;
    return;
  }
  const pane = appState.panes[appState.focusedPaneIndex];
  if (!pane) return;
  if (pane.activeDocId && pane.activeDocId !== doc.id) {
    try {
      await flushSave();
    } catch (err) {
      console.error('Save before switching documents failed:', err);
    }
    await flushMetaSave();
  }
  await ensureFreshContent(doc.id);
  if (ticket !== openingTicket) return;
  pane.activeDocId = doc.id;
  pane.activeResearchItemId = null;
  void api.setLastOpenDocId(doc.id);
  void workspaceHooks.loadSnapshots(doc.id);
  const shown = new Set<string>();
  for (const p of appState.panes) if (p.activeDocId) shown.add(p.activeDocId);
  workspaceHooks.dropEditorCache(shown);
}

function isTextLike(item: DocumentRow): boolean {
  return (
    ['note', 'chapter', 'scene', 'part'].includes(item.doc_type) || isSpecialPage(item.doc_type)
  );
}

export async function openResearchItem(item: DocumentRow): Promise<void> {
  if (item.doc_type === 'folder') return;
  if (appState.activeViewMode !== 'editor' && appState.activeViewMode !== 'styler') {
    appState.activeViewMode = 'editor';
  }
  if (isTextLike(item)) {
    await openDocument(item);
    return;
  }
  const pane = appState.panes[appState.focusedPaneIndex];
  if (!pane) return;
  openingTicket += 1;
  pane.activeResearchItemId = item.id;
  pane.activeDocId = null;
}

export function selectFolder(id: string): void {
  appState.activeFolderId = id;
  const pane = appState.panes[appState.focusedPaneIndex];
  if (!pane) return;
  pane.activeDocId = id;
  pane.activeResearchItemId = null;
}

export async function refreshDocuments(): Promise<void> {
  const read = ((await api.getAllDocuments()) as DocumentRow[]) ?? [];
  for (const row of read) storedMeta.set(row.id, metaOf(row));
  const rows = withHeldDocumentFields(read);
  const held = new Map(appState.documents.map((d) => [d.id, d.content]));
  appState.documents = rows.map((row) =>
    held.has(row.id) && held.get(row.id) != null ? { ...row, content: held.get(row.id) } : row
  );
  appState.docCounts = (await api.getDocumentWordCounts()) ?? {};
}

/** Puts a new text into the document's row (an editor's, once per frame while the writer types). */
export function updateDocContent(id: string, content: string): void {
  const row = findDoc(id);
  if (!row || row.content === content) return;
  const list = appState.documents;
  const at = list.indexOf(row);
  if (at < 0) return;
  const next = list.slice();
  const changed = { ...row, content };
  next[at] = changed;
  setDocumentList(next, [changed]);
}

export function updateDocTitleImage(id: string, file: string | null): void {
  patchDoc(id, { title_image_path: file });
}

export function updateDocHeadingVisibility(id: string, shown: boolean): void {
  patchDoc(id, { show_heading: shown });
}

export function addSplit(): void {
  if (appState.panes.length >= 4) return;
  appState.activeViewMode = 'editor';
  const current = appState.panes[appState.focusedPaneIndex];
  appState.panes.push(newPane(current?.activeDocId ?? null));
  appState.focusedPaneIndex = appState.panes.length - 1;
}

export function removePane(index: number): void {
  if (appState.panes.length <= 1 || index < 0 || index >= appState.panes.length) return;
  const view = appState.snapshotView as { paneId?: string } | null;
  if (view && view.paneId === appState.panes[index].id) appState.snapshotView = null;
  appState.panes.splice(index, 1);
  appState.focusedPaneIndex = Math.max(0, index - 1);
}

// ---------------------------------------------------------------------------
// Views and panels

let focusMemory: { binder: boolean; inspector: boolean } | null = null;

export function enterFocusMode(): void {
  if (appState.focusMode) return;
  focusMemory = { binder: appState.showBinder, inspector: appState.showInspector };
  appState.showBinder = false;
  appState.showInspector = false;
  appState.focusMode = true;
}

export function exitFocusMode(): void {
  if (!appState.focusMode) return;
  appState.focusMode = false;
  if (focusMemory) {
    appState.showBinder = focusMemory.binder;
    appState.showInspector = focusMemory.inspector;
  }
  focusMemory = null;
}

export function enterStylerView(): void {
  if (appState.activeViewMode !== 'styler') appState.preStylerView = appState.activeViewMode;
  appState.activeViewMode = 'styler';
}

export function exitStylerView(): void {
  appState.activeViewMode = appState.preStylerView || 'editor';
}

export function exitCompileView(): void {
  appState.activeViewMode = 'editor';
}

export function showInspectorPreview(): void {
  appState.showInspector = true;
  appState.inspectorSection = 'preview';
}

export function proofIsShowing(): boolean {
  return appState.showInspector && appState.inspectorSection === 'preview';
}

const viewMemory: Record<string, { binder: boolean; inspector: boolean }> = {};

function remember(view: string): void {
  viewMemory[view] = { binder: appState.showBinder, inspector: appState.showInspector };
}

/** Which side panels a full view keeps hidden while it is shown. */
function hiddenBy(view: string): { binder: boolean; inspector: boolean } {
  if (view === 'codex' || view === 'stats') return { binder: true, inspector: true };
  if (view === 'outliner') return { binder: false, inspector: true };
  if (view === 'timeline') return { binder: true, inspector: !appState.selectedTimelineEvent };
  return { binder: false, inspector: false };
}

/**
 * Shows a side panel once a book has loaded. A full view entered meanwhile
 * keeps it hidden while shown and restores it when left.
 */
function revealPanel(which: 'binder' | 'inspector'): void {
  const memory = viewMemory[appState.activeViewMode];
  if (memory) memory[which] = true;
  if (memory && hiddenBy(appState.activeViewMode)[which]) return;
  if (which === 'binder') appState.showBinder = true;
  else appState.showInspector = true;
}

export function enterCodexAutoHide(): void {
  remember('codex');
  appState.showBinder = false;
  appState.showInspector = false;
}
export function exitCodexAutoHide(): void {
  const m = viewMemory.codex;
  if (!m) return;
  appState.showBinder = m.binder;
  appState.showInspector = m.inspector || appState.showInspector;
  delete viewMemory.codex;
}
export function enterStatsAutoHide(): void {
  remember('stats');
  appState.showBinder = false;
  appState.showInspector = false;
}
export function exitStatsAutoHide(): void {
  const m = viewMemory.stats;
  if (!m) return;
  appState.showBinder = m.binder;
  appState.showInspector = m.inspector;
  delete viewMemory.stats;
}
export function enterOutlinerAutoHide(): void {
  remember('outliner');
  appState.showInspector = false;
}
export function exitOutlinerAutoHide(): void {
  const m = viewMemory.outliner;
  if (!m) return;
  appState.showInspector = m.inspector;
  delete viewMemory.outliner;
}
export function enterTimelineAutoHide(): void {
  remember('timeline');
  appState.showBinder = false;
  if (!appState.selectedTimelineEvent) appState.showInspector = false;
}
export function exitTimelineAutoHide(): void {
  const m = viewMemory.timeline;
  if (!m) return;
  appState.showBinder = m.binder;
  appState.showInspector = m.inspector;
  delete viewMemory.timeline;
}

// ---------------------------------------------------------------------------
// Lists

export async function refreshCodex(): Promise<void> {
  const [entries, sections, typeOptions, templates, templateFields, templateSections, entrySections, entryFields] =
    await Promise.all([
      api.getCodexEntries(),
      api.getCodexSections(),
      api.getCodexTypeOptions(),
      api.getCodexTemplates(),
      api.getCodexTemplateFields(),
      api.getCodexTemplateSections(),
      api.getCodexEntrySections(),
      api.getCodexEntryFields()
    ]);
  appState.codexEntries = (entries as any[]) ?? [];
  appState.codexSections = (sections as any[]) ?? [];
  appState.codexTypeOptions = groupTypeOptions(typeOptions);
  appState.codexTemplates = (templates as any[]) ?? [];
  appState.codexTemplateFields = (templateFields as any[]) ?? [];
  appState.codexTemplateSections = (templateSections as any[]) ?? [];
  appState.codexEntrySections = (entrySections as any[]) ?? [];
  appState.codexEntryFields = (entryFields as any[]) ?? [];
}

async function readDocTargets(): Promise<Record<string, number>> {
  try {
    return ((await api.getDocumentTargets()) as Record<string, number>) ?? {};
  } catch (err) {
    console.error('refreshDocTargets:', err);
    return {};
  }
}

export async function refreshDocTargets(): Promise<void> {
  appState.docTargets = await readDocTargets();
}

export async function setDocTargets(ids: string[], words: number | null): Promise<void> {
  const value = words !== null && words > 0 ? Math.round(words) : null;
  await api.setDocumentTargets(ids, value);
  for (const id of ids) {
    if (value === null) delete appState.docTargets[id];
    else appState.docTargets[id] = value;
  }
}

export async function refreshProjectStats(): Promise<void> {
  const remembered = generation;
  let stats: { words: number; chars: number } | null = null;
  try {
    stats = (await api.getProjectStats()) as { words: number; chars: number } | null;
  } catch {
    stats = null;
  }
  if (!stats || projectGenerationIsStale(remembered)) return;
  if ((appState.sprintRunning || appState.sprintElapsed > 0) && appState.projectStats) {
    appState.sprintStartWords += stats.words - appState.projectStats.words;
  }
  appState.projectStats = stats;
}
