// The page's own mount in the main window: the font list (the interface
// draws in its own faces from the start screen on), the open project (if
// any) and its book style, then the document that was open last.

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
  const fonts = loadFonts();
  try {
    await loadProject();
  } catch (err) {
    console.error('[workspace] loading the project failed:', err);
  }
  if (appState.projectOpen) await loadProjectStyle();
  await fonts;
  setTimeout(() => void restoreLastOpenDoc(), 0);
}
