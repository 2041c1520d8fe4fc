// The codex view's state and actions: the open entry and its working copy
// (saved 600 ms after the last change, or at once when anything leaves the
// entry), its mentions over the manuscript, categories, moves, pictures,
// exports and the import from another book.

import { api } from '../../client/api';
import { openOne } from '../../client/shell';
import { buildCodexNameMatcher } from '../../codex/matcher';
import { contentPlainText } from '../../codex/contentText';
import { updateCodexEntryRecord } from '../../codex/entries';
import {
  appState,
  findDoc,
  getProjectDisplayTitle,
  openDocument,
  showToast,
  type DocumentRow
} from '../../stores/app.svelte';
import { computeBinderOrder, TreeIndex } from '../binder/tree';
import { systemIds } from '../binder/binder.svelte';
import {
  entriesOf,
  entryFields,
  entryGroups,
  isBuiltinCategory,
  mediaList,
  mergedFields,
  OPTION_COLORS,
  optionList,
  planEntryDrop,
  safeFileName,
  sheetEntry,
  sortedSections,
  uncategorized,
  workingCopyChanged,
  workingCopyOf,
  type Appearance,
  type CodexBook,
  type CodexEntry,
  type CodexEntryField,
  type CodexEntrySection,
  type CodexSection,
  type DropTarget,
  type ImportPreviewEntry,
  type TypeOptions,
  type WorkingCopy
} from './model';

export const SAVE_DELAY_MS = 600;

export interface MentionDoc {
  id: string;
  name: string;
  place: 'draft' | 'research' | 'notes';
  count: number;
}

export const codexView = $state({
  openId: null as string | null,
  copy: null as WorkingCopy | null,
  deleted: [] as string[],
  collapsed: {} as Record<string, boolean>,
  search: '',
  searchOpen: false,
  hidden: [] as string[],
  tab: 'details' as 'details' | 'mentions' | 'tracking',
  homeTab: null as string | null,
  mentions: [] as MentionDoc[],
  draftDocs: [] as MentionDoc[],
  exportRunning: false,
  exportError: '',
  importing: null as { path: string; book: string; entries: ImportPreviewEntry[] } | null,
  focusName: 0,
  viewer: null as number | null,
  savingTemplate: false,
  optionDialog: null as { category: string } | null,
  fieldOptionDialog: null as string | null,
  confirm: null as { title: string; body: string; confirmLabel: string; run: () => Promise<void> | void } | null,
  dialog: null as null | 'new-category' | 'templates' | 'save-template' | { addFields: string | null } | { editFields: string }
});

/** Asks before a destructive action; the action runs when confirmed. */
export function askConfirm(title: string, body: string, confirmLabel: string, run: () => Promise<void> | void): void {
  codexView.confirm = { title, body, confirmLabel, run };
}

export function resetCodexView(): void {
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = null;
  Object.assign(codexView, {
    openId: null,
    copy: null,
    deleted: [],
    collapsed: {},
    search: '',
    searchOpen: false,
    hidden: [],
    tab: 'details',
    homeTab: null,
    mentions: [],
    draftDocs: [],
    exportRunning: false,
    exportError: '',
    importing: null,
    viewer: null,
    optionDialog: null,
    fieldOptionDialog: null,
    confirm: null,
    dialog: null
  });
}

// ---------------------------------------------------------------------------
// Store views

export const entries = (): CodexEntry[] => appState.codexEntries as CodexEntry[];
export const sections = (): CodexSection[] => sortedSections(appState.codexSections as CodexSection[]);
export const typeOptions = (): TypeOptions => appState.codexTypeOptions as TypeOptions;

export function openEntry(): CodexEntry | null {
  return codexView.openId ? (entries().find((e) => e.id === codexView.openId) ?? null) : null;
}

export function groupsOf(entryId: string) {
  return entryGroups(
    entryId,
    appState.codexEntrySections as CodexEntrySection[],
    appState.codexEntryFields as CodexEntryField[]
  );
}

// ---------------------------------------------------------------------------
// Saving

let saveTimer: ReturnType<typeof setTimeout> | null = null;

/** Restarts the save timer after a change of the working copy. */
export function scheduleSave(): void {
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    void saveNow();
  }, SAVE_DELAY_MS);
}

/** Saves the open entry's working copy when it differs from the stored entry. */
export async function saveNow(): Promise<void> {
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = null;
  const entry = openEntry();
  const copy = codexView.copy;
  if (!entry || !copy) return;
  const deleted = [...codexView.deleted];
  const deletedStored = deleted.some((id) => id in entryFields(entry));
  if (!workingCopyChanged(entry, copy) && !deletedStored) return;
  const fields = mergedFields(entry, copy, deleted);
  const id = entry.id;
  await updateCodexEntryRecord(id, {
    name: copy.name,
    aliases: JSON.stringify(copy.aliases),
    fields: JSON.stringify(fields)
  });
  if (codexView.openId === id) {
    void computeMentions(id);
    await ensureCategoryValue(entry.entry_type, fields.category ?? '');
  }
}

export function setValue(key: string, value: string): void {
  if (!codexView.copy) return;
  codexView.copy.values[key] = value;
  scheduleSave();
}

export function setName(name: string): void {
  if (!codexView.copy) return;
  codexView.copy.name = name;
  scheduleSave();
}

export function addAlias(text: string): void {
  const t = text.trim();
  if (!codexView.copy || t === '' || codexView.copy.aliases.includes(t)) return;
  codexView.copy.aliases = [...codexView.copy.aliases, t];
  scheduleSave();
}

export function removeAlias(alias: string): void {
  if (!codexView.copy) return;
  codexView.copy.aliases = codexView.copy.aliases.filter((a) => a !== alias);
  scheduleSave();
}

// ---------------------------------------------------------------------------
// Opening and closing

export async function openCodexEntryNow(id: string): Promise<void> {
  await saveNow();
  const entry = entries().find((e) => e.id === id);
  if (!entry) return;
  codexView.openId = id;
  codexView.deleted = [];
  const groups = groupsOf(id);
  const fieldIds = groups.flatMap((g) => g.fields.map((f) => f.id));
  codexView.copy = workingCopyOf(entry, fieldIds);
  codexView.mentions = [];
  codexView.draftDocs = [];
  codexView.viewer = null;
  codexView.tab = 'details';
  const empty = fieldIds.filter((f) => (codexView.copy!.values[f] ?? '').trim() === '');
  codexView.hidden = empty.length === fieldIds.length ? [] : empty;
  void computeMentions(id);
  await ensureCategoryValue(entry.entry_type, codexView.copy.values.category ?? '');
}

export async function closeEntry(): Promise<void> {
  await saveNow();
  codexView.openId = null;
  codexView.copy = null;
  codexView.deleted = [];
  codexView.mentions = [];
  codexView.draftDocs = [];
  codexView.viewer = null;
}

/** A click on an entry's row: opens it, or closes it when it is the open one. */
export async function toggleEntry(id: string): Promise<void> {
  if (codexView.openId === id) await closeEntry();
  else await openCodexEntryNow(id);
}

/** Opens the entry another screen asked for, when it exists. */
export async function takePendingSelection(): Promise<void> {
  const id = appState.pendingCodexSelectId;
  if (!id || !entries().some((e) => e.id === id)) return;
  appState.pendingCodexSelectId = null;
  await openCodexEntryNow(id);
}

export async function closeCodexView(): Promise<void> {
  await saveNow();
  appState.activeViewMode = 'editor';
}

export async function openBesideChapter(id: string): Promise<void> {
  await saveNow();
  appState.inspectorCodexRequest = { id };
  appState.showInspector = true;
  appState.activeViewMode = 'editor';
}

// ---------------------------------------------------------------------------
// Option lists

/** Adds a value to a list unless it is blank, built in or present. */
export async function addTypeOption(list: string, name: string): Promise<boolean> {
  const t = name.trim();
  if (t === '') return false;
  const options = typeOptions()[list] ?? [];
  if (options.some((o) => o.name === t)) return false;
  const builtin: Record<string, string[]> = {
    character_role: ['Protagonist', 'Antagonist', 'Supporting', 'Minor'],
    location_type: ['City', 'Building', 'Room', 'Country', 'Wilderness', 'Other'],
    item_type: ['Object', 'Weapon', 'Artifact', 'Spell', 'Relic', 'Other']
  };
  if (builtin[list]?.includes(t)) return false;
  const color = OPTION_COLORS[options.length % 7];
  const made = await api.createCodexTypeOption(list, t, color);
  const now = typeOptions()[list] ?? [];
  appState.codexTypeOptions = { ...typeOptions(), [list]: [...now, made] };
  return true;
}

async function ensureCategoryValue(category: string, value: string): Promise<void> {
  if (isBuiltinCategory(category) || value.trim() === '') return;
  await addTypeOption(optionList(category), value);
}

// ---------------------------------------------------------------------------
// Mentions

type Place = 'draft' | 'research' | 'notes' | 'trash' | 'other';

/** Which top-level folder a document lives under. */
export function documentPlace(doc: DocumentRow): Place {
  const ids = systemIds();
  let current: DocumentRow | undefined = doc;
  for (let i = 0; current && i < 1000; i++) {
    if (current.id === ids.draftId) return 'draft';
    if (current.id === ids.researchId) return 'research';
    if (current.id === ids.notesId) return 'notes';
    if (current.id === ids.trashId) return 'trash';
    current = current.parent_id ? findDoc(current.parent_id) : undefined;
  }
  return 'other';
}

const SKIPPED_TYPES = new Set(['folder', 'system_folder', 'imported']);
const PLACE_ORDER: Record<string, number> = { draft: 0, research: 1, notes: 2 };

async function documentText(doc: DocumentRow): Promise<string | null> {
  try {
    const content = typeof doc.content === 'string' && doc.content !== '' ? doc.content : await api.getDocumentContent(doc.id);
    return contentPlainText(content);
  } catch {
    return null;
  }
}

/** Counts of every entry's names in the given documents, in order: entry id → per document counts. */
async function countAll(docs: DocumentRow[]): Promise<Map<string, number>[]> {
  const matcher = buildCodexNameMatcher(entries());
  const out: Map<string, number>[] = [];
  for (const doc of docs) {
    const counts = new Map<string, number>();
    const text = await documentText(doc);
    if (text !== null && !matcher.empty) {
      for (const m of matcher.scan(text) ?? []) counts.set(m.entryId, (counts.get(m.entryId) ?? 0) + 1);
    }
    out.push(text === null ? new Map([['\0skip', 1]]) : counts);
  }
  return out;
}

function candidateDocs(places: readonly Place[]): DocumentRow[] {
  const order = computeBinderOrder(new TreeIndex(appState.documents, systemIds()));
  const rank = (d: DocumentRow) => order.get(d.id) ?? Number.MAX_SAFE_INTEGER;
  return (appState.documents as DocumentRow[])
    .filter((d) => !SKIPPED_TYPES.has(d.doc_type))
    .map((d) => ({ d, place: documentPlace(d) }))
    .filter((x) => places.includes(x.place))
    .sort((a, b) => PLACE_ORDER[a.place] - PLACE_ORDER[b.place] || rank(a.d) - rank(b.d))
    .map((x) => x.d);
}

let mentionRun = 0;

/** Recounts the open entry's mentions; a slower earlier run never overwrites a later one. */
export async function computeMentions(id: string): Promise<void> {
  const run = ++mentionRun;
  const docs = candidateDocs(['draft', 'research', 'notes']);
  const counts = await countAll(docs);
  if (run !== mentionRun || codexView.openId !== id) return;
  const rows: MentionDoc[] = [];
  const draft: MentionDoc[] = [];
  docs.forEach((d, i) => {
    if (counts[i].has('\0skip')) return;
    const row = { id: d.id, name: d.name, place: documentPlace(d) as MentionDoc['place'], count: counts[i].get(id) ?? 0 };
    if (row.place === 'draft') draft.push(row);
    if (row.count > 0) rows.push(row);
  });
  codexView.mentions = rows;
  codexView.draftDocs = draft;
}

export async function jumpToMention(docId: string): Promise<void> {
  const entryId = codexView.openId;
  await saveNow();
  const doc = findDoc(docId);
  if (!doc || !entryId) return;
  await openDocument(doc);
  appState.activeViewMode = 'editor';
  appState.codexRevealRequest = { docId, entryId };
}

// ---------------------------------------------------------------------------
// Entries and categories

export async function createBlankEntry(category: string): Promise<void> {
  await saveNow();
  const entry = await api.createCodexEntry(category, 'New Entry');
  appState.codexEntries = [...entries(), entry];
  await openCodexEntryNow(entry.id);
  codexView.focusName++;
}

export async function deleteEntry(id: string): Promise<void> {
  await saveNow();
  await api.deleteCodexEntry(id);
  appState.codexEntries = entries().filter((e) => e.id !== id);
  if (codexView.openId === id) {
    codexView.openId = null;
    codexView.copy = null;
  }
}

export async function createCategory(name: string, icon: string): Promise<void> {
  const made = await api.createCodexSection(name, icon);
  appState.codexSections = [...(appState.codexSections as CodexSection[]), made];
}

export async function renameCategory(id: string, name: string): Promise<void> {
  const t = name.trim();
  if (t === '') return;
  appState.codexSections = (appState.codexSections as CodexSection[]).map((s) => (s.id === id ? { ...s, name: t } : s));
  await api.renameCodexSection(id, t);
}

export async function moveCategory(id: string, position: number): Promise<void> {
  appState.codexSections = (appState.codexSections as CodexSection[]).map((s) => (s.id === id ? { ...s, position } : s));
  await api.reorderCodexSection(id, position);
}

export async function deleteCategory(id: string): Promise<void> {
  await saveNow();
  await api.deleteCodexSection(id);
  const open = openEntry();
  appState.codexSections = (appState.codexSections as CodexSection[]).filter((s) => s.id !== id);
  appState.codexEntries = entries().filter((e) => e.entry_type !== id);
  if (open && open.entry_type === id) {
    codexView.openId = null;
    codexView.copy = null;
  }
}

/** Drops a dragged entry on a target; answers whether anything moved. */
export async function dropEntry(draggedId: string, target: DropTarget): Promise<boolean> {
  const dragged = entries().find((e) => e.id === draggedId);
  if (!dragged) return false;
  const plan = planEntryDrop(entries(), dragged, target);
  if (!plan) return false;
  const place = new Map(plan.order.map((e, i) => [e.id, i]));
  appState.codexEntries = entries().map((e) =>
    place.has(e.id)
      ? { ...e, position: place.get(e.id)!, ...(e.id === draggedId ? { entry_type: target.category } : {}) }
      : e
  );
  await api.moveCodexEntry(draggedId, target.category, plan.index);
  return true;
}

// ---------------------------------------------------------------------------
// Pictures

const PORTRAIT_FILTER = { name: 'Images', extensions: ['jpg', 'jpeg', 'png', 'webp', 'avif', 'heic', 'heif'] };
const PICTURE_FILTER = { name: 'Images', extensions: ['jpg', 'jpeg', 'png', 'webp', 'avif', 'gif', 'heic', 'heif'] };

function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}

export async function addPortrait(id: string): Promise<void> {
  const source = await openOne({ filters: [PORTRAIT_FILTER] });
  if (!source) return;
  let stored: string;
  try {
    stored = await api.uploadImage(source);
  } catch (err) {
    showToast(`Couldn't add the portrait: ${errorText(err)}`);
    return;
  }
  await setPortrait(id, stored);
}

export async function setPortrait(id: string, file: string | null): Promise<void> {
  const entry = entries().find((e) => e.id === id);
  if (!entry) return;
  if (codexView.openId === id && codexView.copy) {
    if (saveTimer) clearTimeout(saveTimer);
    saveTimer = null;
    await updateCodexEntryRecord(id, {
      portrait_path: file,
      name: codexView.copy.name,
      aliases: JSON.stringify(codexView.copy.aliases),
      fields: JSON.stringify(mergedFields(entry, codexView.copy, codexView.deleted))
    });
  } else {
    await updateCodexEntryRecord(id, { portrait_path: file });
  }
}

export async function addPicture(id: string): Promise<void> {
  const source = await openOne({ filters: [PICTURE_FILTER] });
  if (!source) return;
  let stored: string;
  try {
    stored = await api.uploadImage(source);
  } catch (err) {
    showToast(`Couldn't add the picture: ${errorText(err)}`);
    return;
  }
  if (codexView.openId === id && codexView.copy) {
    setValue('media', JSON.stringify([...mediaList(codexView.copy.values.media), stored]));
  } else {
    const entry = entries().find((e) => e.id === id);
    if (!entry) return;
    const fields = entryFields(entry);
    fields.media = JSON.stringify([...mediaList(fields.media), stored]);
    await updateCodexEntryRecord(id, { fields: JSON.stringify(fields) });
  }
}

export function removePicture(file: string): void {
  if (!codexView.copy) return;
  setValue('media', JSON.stringify(mediaList(codexView.copy.values.media).filter((f) => f !== file)));
}

// ---------------------------------------------------------------------------
// Exports

export type ExportFormat = 'pdf' | 'docx' | 'markdown';

function send(format: ExportFormat, book: CodexBook, name: string): Promise<boolean> {
  if (format === 'pdf') return api.exportCodexPdf(book, name);
  if (format === 'docx') return api.exportCodexDocx(book, name);
  return api.exportCodexMarkdown(book, name);
}

export async function buildSheetBook(): Promise<{ book: CodexBook; name: string }> {
  const entry = openEntry();
  if (!entry) throw new Error('No entry is open.');
  const title = getProjectDisplayTitle() || 'Codex';
  const appearances: Appearance[] = codexView.draftDocs.map((d) => ({ name: d.name, count: d.count }));
  const sheet = sheetEntry(entry, sections(), typeOptions(), groupsOf(entry.id), appearances);
  return { book: { title, subtitle: '', front_matter: false, entries: [sheet] }, name: safeFileName(entry.name) };
}

export async function buildBibleBook(): Promise<{ book: CodexBook; name: string }> {
  const title = getProjectDisplayTitle() || 'Codex';
  const docs = candidateDocs(['draft']);
  const counts = await countAll(docs);
  const appearancesOf = (id: string): Appearance[] =>
    docs.flatMap((d, i) => (counts[i].has('\0skip') ? [] : [{ name: d.name, count: counts[i].get(id) ?? 0 }]));
  const ordered = [...sections().flatMap((s) => entriesOf(s.id, entries())), ...uncategorized(entries(), sections())];
  const sheets = ordered.map((e) => sheetEntry(e, sections(), typeOptions(), groupsOf(e.id), appearancesOf(e.id)));
  const n = sheets.length;
  return {
    book: { title, subtitle: `${n} ${n === 1 ? 'entry' : 'entries'}`, front_matter: true, entries: sheets },
    name: safeFileName(`${title} Codex`)
  };
}

export async function runExport(kind: 'sheet' | 'bible', format: ExportFormat): Promise<void> {
  codexView.exportError = '';
  codexView.exportRunning = true;
  try {
    await saveNow();
    const { book, name } = kind === 'sheet' ? await buildSheetBook() : await buildBibleBook();
    await send(format, book, name);
  } catch (err) {
    codexView.exportError = errorText(err);
  } finally {
    codexView.exportRunning = false;
  }
}

// ---------------------------------------------------------------------------
// Import from another book

export async function startImport(): Promise<void> {
  const path = await api.pickProjectFile();
  if (!path) return;
  await saveNow();
  try {
    const preview = (await api.previewCodexImport(path)) as { book: string; entries: ImportPreviewEntry[] };
    codexView.importing = { path, book: preview.book, entries: preview.entries ?? [] };
  } catch (err) {
    showToast(errorText(err));
  }
}
