// The page's own mount in the main window: the font list (the interface
// draws in its own faces from the start screen on), the open project (if
// any) and its book style, then the document that was open last (and,
// for a page loaded again after its web process ended, the place each pane
// showed, with a sentence saying what happened).

import { appState, focusWritingText, getActiveDoc, loadProject, rememberedLastOpenDoc, restoreLastOpenDoc, showToast } from '../stores/app.svelte';
import { bringBackView } from '../editor/pane';
import { keptPanePlaces, restoredNotice, takePageEnd } from './restored';
import { loadFonts, loadProjectStyle } from '../stores/style.svelte';
import { installPopoutHooks } from '../stores/popoutSync';
import { installPopoutWindowHooks } from '../stores/popoutWindows';

/** "#/popout/<id>" selects a pop-out window's page. */
export function popoutIdFromHash(hash: string): string | null {
  const match = /^#\/popout\/(.+)$/.exec(hash);
  return match ? decodeURIComponent(match[1]) : null;
}

export async function mountMainPage(): Promise<void> {
  const ended = takePageEnd();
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
  if (ended) for (const { docId, ...view } of Object.values(keptPanePlaces())) bringBackView(docId, view);
  setTimeout(async () => {
    // The writer was writing: the chapter opened again takes the caret at its kept place.
    const last = rememberedLastOpenDoc();
    if (ended && last) focusWritingText(last);
    await restoreLastOpenDoc();
    if (!ended) return;
    showToast(restoredNotice(ended));
    const caret = await editorFocused(3000);
    console.info(
      `[boot] the page was loaded again after its web process ended (${ended}); open: ${getActiveDoc()?.id ?? 'none'}, caret in the text: ${caret ? 'yes' : 'no'}`
    );
  }, 0);
}

/** Whether the manuscript editor has the focus, once it has it or after `ms`. */
function editorFocused(ms: number): Promise<boolean> {
  const until = performance.now() + ms;
  return new Promise((resolve) => {
    const look = () => {
      const has = document.activeElement?.classList.contains('manuscript-editor') === true;
      if (has || performance.now() > until) resolve(has);
      else requestAnimationFrame(look);
    };
    look();
  });
}
