// Uploading and deleting custom font families from the designer.

import { invoke } from '../../client/transport';
import { confirm, notice, openDialog } from '../../client/shell';
import { forgetCustomFont, loadCustomFonts, saveProjectStyle, styleState } from '../../stores/style.svelte';
import { clearCustomFamily } from './rules';

export async function uploadFonts(): Promise<void> {
  const picked = await openDialog({ multiple: true, filters: [{ name: 'Font', extensions: ['ttf', 'otf'] }] });
  const paths = Array.isArray(picked) ? picked : picked ? [picked] : [];
  if (paths.length === 0) return;
  try {
    await invoke('upload_custom_fonts', { paths });
  } catch (err) {
    notice(`Upload failed: ${err}`);
  }
  await loadCustomFonts();
}

/** Deletes a family, takes it out of the style and the settings, and saves the style. */
export async function deleteFontFamily(stem: string): Promise<void> {
  if (!(await confirm('Delete this custom font family and all its files?'))) return;
  try {
    await invoke('delete_custom_font', { stem });
  } catch (err) {
    notice(`Remove failed: ${err}`);
    return;
  }
  clearCustomFamily(styleState.config, stem);
  await forgetCustomFont(stem);
  await saveProjectStyle();
  await loadCustomFonts();
}
