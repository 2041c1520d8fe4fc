// `exportState`: the export dialog's choices and status, kept while the
// interface runs, with the actions of the dialog (open, the check of the
// Draft, the export, the reader's copy and the share).

import { tick } from 'svelte';
import { invoke } from '../../client/transport';
import { openOne, saveDialog } from '../../client/shell';
import { saveFolderOf, savePlace } from '../../client/savePlace';
import { appState, getProjectDisplayTitle } from '../../stores/app.svelte';
import { styleState } from '../../stores/style.svelte';
import { menubarState } from '../../workspace/menu.svelte';
import {
  baseName,
  chapterCount,
  compileRequest,
  defaultExportOptions,
  defaultIndesignStyleMap,
  descendantIds,
  markdownSuccessText,
  paperThickness,
  readerList,
  readStoredChoices,
  shareCheck,
  storedChoicesText,
  type DocxVariant,
  type ExportFormat,
  type ExportTarget,
  type ExportWarning,
  type MarkdownSummary,
  type PreflightIssue
} from './exportLogic';

export type ExportTab = 'format' | 'contents' | 'metadata' | 'options' | 'readers';

function startState() {
  return {
    open: false,
    initialTab: 'format' as string,
    format: 'epub' as ExportFormat,
    target: 'generic' as ExportTarget,
    docxVariant: 'word' as DocxVariant,
    indesignStyleMap: defaultIndesignStyleMap(),
    options: defaultExportOptions(),
    exportWholeDraft: true,
    selectedDocIds: [] as string[],
    pageCount: 0,
    spineWidthIn: null as number | null,
    spinePaper: 'white',
    compiling: false,
    sharing: false,
    lastError: null as string | null,
    lastSuccess: null as string | null,
    exportWarnings: null as ExportWarning[] | null,
    preflight: null as PreflightIssue[] | null,
    repairingImages: false,
    repairWarnings: null as ExportWarning[] | null,
    preflightChecked: false,
    settingsLoaded: false,
    markdownWholeProject: false
  };
}

export const exportState = $state(startState());

/** Counts the openings, so that the dialog knows a new one began. */
export const exportOpenings = $state({ count: 0 });

/** Back to the start values (tests). */
export function resetExportState(): void {
  Object.assign(exportState, startState());
  lastSavedText = null;
}

// ---------------------------------------------------------------------------
// The sharing flag, read once when the interface loads

let sharingFlag: boolean | null = null;

export function sharingEnabled(): boolean {
  if (sharingFlag === null) {
    try {
      sharingFlag = localStorage.getItem('parvel.world') === '1';
    } catch {
      sharingFlag = false;
    }
  }
  return sharingFlag;
}

/** Forgets the flag so that it is read again (tests). */
export function rereadSharingFlag(): void {
  sharingFlag = null;
}

// ---------------------------------------------------------------------------
// Opening and closing

export function openExportDialog(tab: string = 'format'): void {
  exportState.open = true;
  exportState.initialTab = tab;
  exportState.exportWholeDraft = true;
  exportState.selectedDocIds = [];
  exportState.markdownWholeProject = false;
  exportState.options.project_mode = appState.projectMode;
  exportState.lastError = null;
  exportState.lastSuccess = null;
  exportState.exportWarnings = null;
  exportState.preflight = null;
  exportState.repairWarnings = null;
  exportState.repairingImages = false;
  exportState.preflightChecked = false;
  menubarState.exportOpen = true;
  exportOpenings.count += 1;
  void loadExportSettings();
  void runPreflight();
}

export function closeExportDialog(): void {
  exportState.open = false;
  menubarState.exportOpen = false;
}

// ---------------------------------------------------------------------------
// Stored choices

export async function loadExportSettings(): Promise<void> {
  exportState.settingsLoaded = false;
  let text: string | null = null;
  try {
    text = await invoke<string | null>('get_export_settings');
  } catch (err) {
    console.error('loadExportSettings:', err);
  }
  const choices = readStoredChoices(text, descendantIds(appState.documents, appState.draftId));
  let paper = choices.paper_size;
  if (paper === null) {
    try {
      paper = (await invoke<string>('default_paper_size')) === 'letter' ? 'letter' : 'a4';
    } catch (err) {
      console.error('default_paper_size:', err);
      paper = 'a4';
    }
  }
  exportState.format = choices.format;
  exportState.target = choices.target;
  exportState.docxVariant = choices.docxVariant;
  exportState.indesignStyleMap = choices.indesignStyleMap;
  exportState.options = {
    ...exportState.options,
    scenes_on_new_page: choices.scenes_on_new_page,
    include_toc: choices.include_toc,
    manuscript_format: choices.manuscript_format,
    omit_struck_text: choices.omit_struck_text,
    paper_size: paper
  };
  exportState.exportWholeDraft = choices.exportWholeDraft;
  exportState.selectedDocIds = choices.selectedDocIds;
  exportState.settingsLoaded = true;
}

let lastSavedText: string | null = null;

export function exportChoicesText(): string {
  return storedChoicesText(exportState);
}

/**
 * Saves the stored choices at once after each change while the dialog is
 * shown; before they were read, only the text is recorded. Call inside a
 * component (it creates an effect).
 */
export function watchExportSettings(): void {
  $effect(() => {
    if (!exportState.open) return;
    const text = exportChoicesText();
    if (!exportState.settingsLoaded || !appState.projectOpen) {
      lastSavedText = text;
      return;
    }
    if (text === lastSavedText) return;
    lastSavedText = text;
    invoke('set_export_settings', { settings: text }).catch((err) => console.error('saveExportSettings:', err));
  });
}

// ---------------------------------------------------------------------------
// Preflight

export async function runPreflight(): Promise<void> {
  console.info('[preflight] check started');
  exportState.repairingImages = true;
  exportState.preflightChecked = false;
  const nonEmpty = <T>(list: T[] | null | undefined): T[] | null => (list && list.length ? list : null);
  try {
    let issues = await invoke<PreflightIssue[]>('preflight_check');
    exportState.preflight = nonEmpty(issues);
    if ((issues ?? []).some((i) => i.kind === 'external_url')) {
      console.info('[preflight] repairing pictures that point at web addresses');
      const warnings = await invoke<ExportWarning[]>('repair_external_images_cmd');
      exportState.repairWarnings = nonEmpty(warnings);
      issues = await invoke<PreflightIssue[]>('preflight_check');
      exportState.preflight = nonEmpty(issues);
    } else {
      exportState.repairWarnings = null;
    }
  } catch (err) {
    console.error('[preflight] failed:', err);
  } finally {
    exportState.repairingImages = false;
    exportState.preflightChecked = true;
    console.info('[preflight] check complete');
  }
}

/**
 * Checks the Draft again after the book's details changed (a filled-in
 * publisher or ISBN answers the copyright page's placeholders). The export
 * stays possible meanwhile; a check that fails keeps the last answer.
 */
export async function recheckPreflight(): Promise<void> {
  if (!exportState.open || exportState.repairingImages || !exportState.preflightChecked) return;
  try {
    const issues = await invoke<PreflightIssue[]>('preflight_check');
    if (exportState.open) exportState.preflight = issues && issues.length ? issues : null;
  } catch (err) {
    console.error('[preflight] failed:', err);
  }
}

// ---------------------------------------------------------------------------
// Requests

export function requestIncludeIds(): string[] | null {
  return exportState.exportWholeDraft ? null : [...exportState.selectedDocIds];
}

export function readersList() {
  return readerList(appState.documents, appState.draftId, exportState.exportWholeDraft, exportState.selectedDocIds);
}

export function shareChapterCount(): number {
  return chapterCount(readersList());
}

export function buildCompileRequest(outputPath: string, forReaders = false): Record<string, unknown> {
  const style = styleState.loaded ? ($state.snapshot(styleState.config) as Record<string, any>) : null;
  return compileRequest(
    {
      format: exportState.format,
      target: exportState.target,
      docxVariant: exportState.docxVariant,
      indesignStyleMap: $state.snapshot(exportState.indesignStyleMap),
      options: $state.snapshot(exportState.options),
      projectMode: appState.projectMode,
      style,
      includeIds: forReaders ? readersList().map((d) => d.id) : requestIncludeIds(),
      bookTitle: getProjectDisplayTitle() ?? ''
    },
    outputPath,
    forReaders
  );
}

/** A file name in the folder the export's save dialogs open in. */
function exportPath(name: string): Promise<string> {
  return savePlace(name, appState.projectPath);
}

function bookTitle(): string {
  const title = styleState.config?.book_metadata?.title;
  if (typeof title === 'string' && title.trim()) return title.trim();
  return getProjectDisplayTitle()?.trim() || 'export';
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function clearStatus(): void {
  exportState.lastError = null;
  exportState.lastSuccess = null;
}

const errorText = (err: unknown) => (err instanceof Error ? err.message : String(err));

// ---------------------------------------------------------------------------
// Exporting

export async function runExport(): Promise<void> {
  if (exportState.compiling) return;
  const format = exportState.format;
  try {
    if (format === 'markdown' && exportState.markdownWholeProject) {
      const dir = await openOne({
        directory: true,
        title: 'Choose where to put the exported project',
        defaultPath: await saveFolderOf(appState.projectPath)
      });
      if (!dir) return;
      exportState.compiling = true;
      clearStatus();
      const summary = await invoke<MarkdownSummary>('export_project_markdown', { destDir: dir });
      exportState.lastSuccess = markdownSuccessText(summary);
      return;
    }
    if (format === 'markdown' || format === 'txt') {
      const ext = format === 'markdown' ? 'md' : 'txt';
      const path = await saveDialog({
        defaultPath: await exportPath(`${bookTitle()}.${ext}`),
        filters: [{ name: format === 'markdown' ? 'Markdown' : 'Plain Text', extensions: [ext] }]
      });
      if (!path) return;
      exportState.compiling = true;
      clearStatus();
      await invoke('export_plain', {
        format,
        outputPath: path,
        includeIds: requestIncludeIds(),
        omitStruckText: exportState.options.omit_struck_text
      });
      exportState.lastSuccess = `Exported: ${baseName(path)}`;
      return;
    }
    const ext = format === 'pdfa' ? 'pdf' : format;
    const path = await saveDialog({
      defaultPath: await exportPath(`${bookTitle()}.${ext}`),
      filters: [{ name: ext.toUpperCase(), extensions: [ext] }]
    });
    if (!path) return;
    await compileTo(path, false);
  } catch (err) {
    exportState.lastError = errorText(err);
    exportState.exportWarnings = null;
  } finally {
    exportState.compiling = false;
  }
}

async function compileTo(path: string, forReaders: boolean): Promise<void> {
  exportState.compiling = true;
  clearStatus();
  exportState.exportWarnings = null;
  await tick();
  await nextFrame();
  await nextFrame();
  const warnings = await invoke<ExportWarning[]>('compile_document', { request: buildCompileRequest(path, forReaders) });
  const n = warnings?.length ?? 0;
  // A file written with warnings is not reported as plainly done.
  exportState.lastSuccess = `Exported: ${baseName(path)}${n ? ` (${n} warning${n === 1 ? '' : 's'} below)` : ''}`;
  exportState.exportWarnings = n ? warnings : null;
}

function passesShareCheck(): boolean {
  const problem = shareCheck(readersList());
  if (problem) exportState.lastError = problem;
  return problem === null;
}

export async function saveReadersCopy(): Promise<void> {
  if (exportState.compiling || exportState.sharing) return;
  clearStatus();
  if (!passesShareCheck()) return;
  try {
    const path = await saveDialog({
      defaultPath: await exportPath(`${bookTitle()} (for readers).docx`),
      filters: [{ name: 'DOCX', extensions: ['docx'] }]
    });
    if (!path) return;
    await compileTo(path, true);
  } catch (err) {
    exportState.lastError = errorText(err);
    exportState.exportWarnings = null;
  } finally {
    exportState.compiling = false;
  }
}

export const SHARED_TEXT =
  'Sent. Parvel World is open in your browser: choose the circle to put the book in.';

export async function shareWithBetaReaders(): Promise<void> {
  if (!sharingEnabled() || exportState.sharing) return;
  clearStatus();
  if (!passesShareCheck()) return;
  exportState.sharing = true;
  try {
    const url = await invoke<string>('share_with_beta_readers', { request: buildCompileRequest('', true) });
    await invoke('open_external_url', { url });
    exportState.lastSuccess = SHARED_TEXT;
  } catch (err) {
    exportState.lastError = errorText(err);
  } finally {
    exportState.sharing = false;
  }
}

export async function calculateSpine(): Promise<void> {
  if (!exportState.pageCount) return;
  try {
    exportState.spineWidthIn = await invoke<number>('calculate_spine_width_cmd', {
      pageCount: exportState.pageCount,
      paperThickness: paperThickness(exportState.spinePaper)
    });
  } catch (err) {
    console.error('calcSpineWidth:', err);
  }
}
