// Where a save dialog proposes to put what the writer saves: in the folder
// that holds the book, or in the writer's Documents folder when there is no
// book or it is kept in the program's own data folder (the tour's sample
// book), a hidden folder where the writer would not find the file again.
// A bare name is never proposed where a folder is known: the dialog would
// put it wherever it was last.

import { inAppData } from '../boot/startScreen';
import { documentsFolder } from './shell';
import { invoke } from './transport';

/** `name` in `folder`; a slash in the name (a title such as "Either/Or") is no folder of its own. */
function joinPath(folder: string, name: string): string {
  const file = name.replace(/[\\/]/g, '-');
  const dir = folder.replace(/[\\/]+$/, '');
  if (dir === '') return file;
  return `${dir}${dir.includes('/') || !dir.includes('\\') ? '/' : '\\'}${file}`;
}

/**
 * The folder a save dialog opens in: the book's, or `folders.documents` for
 * no book or a book inside `folders.appData`; empty when it is not known.
 */
export function saveFolder(
  projectPath: string | null | undefined,
  folders: { appData?: string | null; documents?: string | null } = {}
): string {
  const path = projectPath ?? '';
  if (path === '' || inAppData(path, folders.appData)) return (folders.documents ?? '').replace(/[\\/]+$/, '');
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return cut > 0 ? path.slice(0, cut) : '';
}

/** `name` in the folder the save dialog opens in (`saveFolder`), or bare where no folder is known. */
export function besideBook(
  name: string,
  projectPath: string | null | undefined,
  folders: { appData?: string | null; documents?: string | null } = {}
): string {
  return joinPath(saveFolder(projectPath, folders), name);
}

/** `saveFolder` with the program's data folder and the Documents folder asked for. */
export async function saveFolderOf(projectPath: string | null | undefined): Promise<string> {
  const path = projectPath ?? '';
  const appData = await invoke<string>('get_app_data_dir').catch(() => '');
  const documents = path === '' || inAppData(path, appData) ? await documentsFolder() : '';
  return saveFolder(path, { appData, documents });
}

/** `name` in `saveFolderOf` the book. */
export async function savePlace(name: string, projectPath: string | null | undefined): Promise<string> {
  return joinPath(await saveFolderOf(projectPath), name);
}
