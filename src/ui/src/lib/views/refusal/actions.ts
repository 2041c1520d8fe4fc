// The ways out a refused save offers, shared by the bar and the question.

import { confirm } from '../../client/shell';
import { appState, exitFocusMode, findDoc, reloadBookFromFile } from '../../stores/app.svelte';
import { heldWrites, unsavedIds } from '../../stores/refusal.svelte';
import { menubarState } from '../../workspace/menu.svelte';
import { changesInWords, reloadQuestion } from './words';

/** The names of the documents whose text the book has not stored. */
export function unsavedNames(): string[] {
  return unsavedIds().flatMap((id) => {
    const doc = findDoc(id);
    return doc ? [doc.name] : [];
  });
}

/** The other changes the book refused, in the writer's words. */
export function unsavedChanges(): string[] {
  return changesInWords(
    heldWrites().map((h) => h.write),
    (id) => (typeof id === 'string' ? findDoc(id)?.name : undefined)
  );
}

/** Opens the Save As dialog (the menubar's, which focus mode hides). */
export function openSaveCopy(): void {
  if (appState.focusMode) exitFocusMode();
  menubarState.saveAsError = null;
  menubarState.saveAsOpen = true;
}

/** Reloads the book from its file once the writer has agreed to lose what it refused. */
export async function confirmReload(): Promise<void> {
  const names = unsavedNames();
  const changes = unsavedChanges();
  if (names.length > 0 || changes.length > 0) {
    const agreed = await confirm(reloadQuestion(names, changes), {
      title: 'Reload from the File',
      kind: 'warning',
      okLabel: 'Reload and Lose It',
      cancelLabel: 'Cancel'
    }).catch(() => false);
    if (!agreed) return;
  }
  await reloadBookFromFile();
}
