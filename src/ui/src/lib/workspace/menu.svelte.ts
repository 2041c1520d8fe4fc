// What the menu ids do. The menubar, its keyboard shortcuts, focus mode and
// other screens reach the same handlers through the ids; dialogs that the
// menu opens are flags here, drawn by the menubar and the frame.

import { api } from '../client/api';
import { invoke } from '../client/transport';
import {
  appState,
  closeProject,
  enterStylerView,
  exitStylerView,
  flushSave,
  openProjectDialogSafely,
  reopenOpenNotice,
  showToast
} from '../stores/app.svelte';
import { saveGlobalConfig, settings } from '../stores/settings.svelte';
import { resumeMainTour } from './tourRunner';
import { visibleRecentPaths } from '../boot/startScreen';

/** The ids the frame and, on a Mac, the shell's menu events know, in order. */
export const MENU_IDS = [
  'menu:settings',
  'menu:new-project',
  'menu:new-window',
  'menu:open',
  'menu:save',
  'menu:save-as',
  'menu:export-template',
  'menu:backup-now',
  'menu:compile',
  'menu:close-project',
  'menu:find',
  'menu:find-in-project',
  'menu:toggle-styles',
  'menu:toggle-outliner',
  'menu:toggle-codex',
  'menu:toggle-continuous',
  'menu:toggle-timeline',
  'menu:toggle-binder',
  'menu:toggle-inspector',
  'menu:writing-stats',
  'menu:show-invisibles',
  'menu:report-bug',
  'menu:resume-tour',
  'menu:open-wiki'
] as const;

/** The maker's online help. */
export const WIKI_URL = 'https://parvel.app/wiki/';

export const menubarState = $state({
  fileMenuOpen: false,
  recentOpen: false,
  recentPaths: [] as string[],
  newProjectOpen: false,
  saveAsOpen: false,
  /** The settings dialog's first tab while it is open. */
  settingsTab: null as string | null,
  exportOpen: false,
  exportTemplateOpen: false,
  codexQuickOpen: false,
  newProjectBusy: false,
  saveAsBusy: false,
  backupBusy: false,
  saveAsError: null as string | null
});

export function resetMenubarState(): void {
  Object.assign(menubarState, {
    fileMenuOpen: false,
    recentOpen: false,
    recentPaths: [],
    newProjectOpen: false,
    saveAsOpen: false,
    settingsTab: null,
    exportOpen: false,
    exportTemplateOpen: false,
    codexQuickOpen: false,
    newProjectBusy: false,
    saveAsBusy: false,
    backupBusy: false,
    saveAsError: null
  });
}

export const isMac = () => typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');

/** "Ctrl+" or "⌘" before a key; with Shift "Ctrl+Shift+" or "⌘⇧". */
export function shortcutLabel(key: string, shift = false): string {
  if (isMac()) return (shift ? '⌘⇧' : '⌘') + key;
  return (shift ? 'Ctrl+Shift+' : 'Ctrl+') + key;
}

function closeFileMenu(): void {
  menubarState.fileMenuOpen = false;
  menubarState.recentOpen = false;
}

export function openSettings(tab: string): void {
  closeFileMenu();
  menubarState.settingsTab = tab;
}

/** Find in the document; without an editor to take it, the project search. */
export function findInDocument(replace: boolean): void {
  const detail = { replace, handled: false };
  document.dispatchEvent(new CustomEvent('se:open-find', { detail }));
  if (detail.handled) return;
  openProjectSearch();
  if (replace) document.dispatchEvent(new CustomEvent('se:open-replace'));
}

export function openProjectSearch(): void {
  if (!appState.showSearch) appState.showSearch = true;
  else document.dispatchEvent(new CustomEvent('se:focus-project-search'));
}

/** Switches between the editor and one full view. */
export function toggleView(view: string): void {
  appState.activeViewMode = appState.activeViewMode === view ? 'editor' : view;
}

export async function backupNow(): Promise<void> {
  if (menubarState.backupBusy) return;
  menubarState.backupBusy = true;
  try {
    await api.backupProjectNow();
    showToast('Backup complete.', 'success');
  } catch (err) {
    showToast(`Backup failed: ${String(err)}`);
  } finally {
    menubarState.backupBusy = false;
  }
}

export async function toggleInvisibles(): Promise<void> {
  settings.show_invisibles = !settings.show_invisibles;
  window.dispatchEvent(new CustomEvent('se:invisibles-changed'));
  await saveGlobalConfig().catch(() => {});
}

/** Runs the handler of one menu id. */
export async function runMenuCommand(id: string): Promise<void> {
  const open = appState.projectOpen;
  switch (id) {
    case 'menu:settings':
      return openSettings('appearance');
    case 'menu:new-project':
      closeFileMenu();
      menubarState.newProjectOpen = true;
      return;
    case 'menu:new-window':
      try {
        await api.openNewWindow();
      } catch (err) {
        showToast(`Couldn't open a new window: ${String(err)}`);
      }
      return;
    case 'menu:open':
      closeFileMenu();
      return openProjectDialogSafely();
    case 'menu:save':
      closeFileMenu();
      return flushSave();
    case 'menu:save-as':
      if (open) {
        closeFileMenu();
        menubarState.saveAsError = null;
        menubarState.saveAsOpen = true;
      }
      return;
    case 'menu:export-template':
      if (open) {
        closeFileMenu();
        menubarState.exportTemplateOpen = true;
      }
      return;
    case 'menu:backup-now':
      return backupNow();
    case 'menu:compile':
      if (open) {
        closeFileMenu();
        menubarState.exportOpen = true;
      }
      return;
    case 'menu:show-open-notice':
      closeFileMenu();
      return reopenOpenNotice();
    case 'menu:close-project':
      closeFileMenu();
      return closeProject();
    case 'menu:find':
      if (open && document.hasFocus()) findInDocument(false);
      return;
    case 'menu:find-in-project':
      if (open) openProjectSearch();
      return;
    case 'menu:toggle-styles':
      if (appState.activeViewMode === 'styler') exitStylerView();
      else enterStylerView();
      return;
    case 'menu:toggle-outliner':
      return toggleView('outliner');
    case 'menu:toggle-codex':
      return toggleView('codex');
    case 'menu:toggle-continuous':
      return toggleView('scrivenings');
    case 'menu:toggle-timeline':
      return toggleView('timeline');
    case 'menu:writing-stats':
      return toggleView('stats');
    case 'menu:toggle-binder':
      appState.showBinder = !appState.showBinder;
      return;
    case 'menu:toggle-inspector':
      appState.showInspector = !appState.showInspector;
      return;
    case 'menu:show-invisibles':
      return toggleInvisibles();
    case 'menu:report-bug':
      return openSettings('report');
    case 'menu:resume-tour':
      return resumeMainTour();
    case 'menu:open-wiki':
      closeFileMenu();
      await invoke('plugin:shell|open', { path: WIKI_URL }).catch((err) => console.error('[menu] wiki:', err));
      return;
    case 'menu:codex-quick-open':
      if (open) menubarState.codexQuickOpen = true;
      return;
  }
}

/** Recent projects for "Open Recent", without those in the application data folder. */
export async function readRecentPaths(): Promise<string[]> {
  try {
    const [paths, dataDir] = await Promise.all([
      api.getRecentProjects() as Promise<string[]>,
      (api.getAppDataDir() as Promise<string>).catch(() => '')
    ]);
    return visibleRecentPaths(paths, dataDir);
  } catch {
    return [];
  }
}

/** Where a project of this name would be made: folder, file, research folder. */
export function projectPreview(location: string, name: string): { folder: string; file: string } | null {
  const n = name.trim();
  const l = location.trim().replace(/\/+$/, '');
  if (!n || !l) return null;
  return { folder: `${l}/${n}/`, file: `${n}.parvel` };
}

export const SAVE_AS_EXISTS_SUFFIX =
  ' Choose a different name: Save As makes a separate copy, and your book is already saved automatically.';

export function saveAsErrorText(err: unknown): string {
  const text = String(err);
  return text.includes('already exists') ? text + SAVE_AS_EXISTS_SUFFIX : `Couldn't save a copy: ${text}`;
}
