// The page's own mount in the main window: load the open project (if any),
// its book style and fonts, then reopen the document that was open last.

import { appState, loadProject, restoreLastOpenDoc } from '../stores/app.svelte';
import { loadFonts, loadProjectStyle } from '../stores/style.svelte';
import { installPopoutHooks } from '../stores/popoutSync';
import { installPopoutWindowHooks } from '../stores/popoutWindows';

/** "#/popout/<id>" selects a pop-out window's page. */
export function popoutIdFromHash(hash: string): string | null {
  const match = /^#\/popout\/(.+)$/.exec(hash);
  return match ? decodeURIComponent(match[1]) : null;
}

export async function mountMainPage(): Promise<void> {
  installPopoutHooks();
  installPopoutWindowHooks();
  try {
    await loadProject();
  } catch (err) {
    console.error('[workspace] loading the project failed:', err);
  }
  if (appState.projectOpen) {
    await loadProjectStyle();
    await loadFonts();
  }
  setTimeout(() => void restoreLastOpenDoc(), 0);
}
