// The first-run setup's spelling step, against the real backend and the
// shipped dictionaries: every language it offers checks a correct sentence
// of that language without marking a word.

import { beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { spellLocaleOptions } from '../../src/lib/spell/locales';
import { bridgeSession, haveBridge, invokeIn } from './bridge-harness';

const SENTENCES: Record<string, string> = {
  'en-us': 'The color of the harbor was gray, and the house was quiet.',
  'en-gb': 'The colour of the harbour was grey, and the house was quiet.',
  'en-ca': 'The neighbour walked to the centre of town with her colour pencils.',
  'en-au': 'The colour of the harbour was grey, and the house was quiet.',
  'es-es': 'La casa junto al mar estaba tranquila por la noche.',
  'es-mx': 'La casa junto al mar estaba tranquila por la noche.',
  'de-de': 'Das Haus am Meer war in der Nacht sehr schön und ruhig.',
  'de-ch': 'Das Haus am Meer war in der Nacht sehr schön und ruhig.',
  'fr-fr': 'La maison près de la mer était calme pendant la nuit.',
  'it-it': 'La casa vicino al mare era tranquilla durante la notte.',
  'nl-nl': 'Het huis aan de zee was heel stil in de nacht.',
  'pt-pt': 'A casa junto ao mar estava calma durante a noite.',
  'sv-se': 'Huset vid havet var mycket tyst under natten.',
  'tr-tr': 'Bu ev çok güzel ve deniz çok mavi.',
  'nb-no': 'Huset ved havet var veldig stille om natten.',
  'pl-pl': 'Dom nad morzem był w nocy bardzo cichy.'
};
const MISSPELT = 'qwrtzxk';

describe.skipIf(!haveBridge)('the setup\'s spelling languages', { timeout: 600000 }, () => {
  const session = bridgeSession();
  let page: Page;
  const docs: Record<string, string> = {};

  beforeAll(async () => {
    page = await session.context!.newPage();
    await page.setViewportSize({ width: 1300, height: 850 });
    await page.goto(session.bridge!.url);
    await page.getByTestId('start-screen').or(page.getByTestId('workspace')).first().waitFor();
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: true, custom_dictionary: [] } });
    const made = await invokeIn(page, 'create_project', { name: 'Languages', parentDir: session.bridge!.home });
    for (const [i, o] of spellLocaleOptions.entries()) {
      const doc = await invokeIn(page, 'create_document', { parentId: made.draftId, name: o.value, docType: 'chapter', position: i });
      docs[o.value] = doc.id;
      const para = (text: string) => ({ type: 'paragraph', content: [{ type: 'text', text }] });
      const content = { type: 'doc', content: [para(SENTENCES[o.value]), para(MISSPELT)] };
      await invokeIn(page, 'update_document_content', { id: doc.id, content: JSON.stringify(content) });
    }
  });

  it('offers the sixteen shipped languages', () => {
    expect(Object.keys(SENTENCES).sort()).toEqual(spellLocaleOptions.map((o) => o.value).sort());
  });

  it.each(spellLocaleOptions.map((o) => [o.label, o.value]))('%s: chosen in the setup, marks nothing in a correct sentence', async (label, locale) => {
    const config = await invokeIn(page, 'get_global_config');
    await invokeIn(page, 'update_global_config', { newConfig: { ...config, setup_done: false } });
    await page.reload();
    const dialog = page.getByRole('dialog', { name: 'Set up Parvel' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Set up Parvel' }).click();
    for (let i = 0; i < 3; i++) await dialog.getByRole('button', { name: 'Next' }).click();
    await dialog.getByRole('combobox').selectOption({ label });
    await dialog.getByRole('button', { name: 'Next' }).click();
    await expect.poll(async () => (await invokeIn(page, 'get_global_config')).spellcheck_locales).toEqual([locale]);
    await dialog.getByRole('button', { name: 'Next' }).click();
    await page.getByTestId('onboarding-skip').click();
    await dialog.waitFor({ state: 'detached' });

    await page.locator(`[data-testid="binder-item"][data-id="${docs[locale]}"]`).click();
    const editor = page.locator(`[data-testid="editor-pane"][data-doc-id="${docs[locale]}"] .manuscript-editor`);
    await editor.waitFor();
    // the misspelling shows the dictionary is loaded; nothing else is marked
    await expect.poll(() => editor.locator('.spell-error').allTextContents(), { timeout: 60000 }).toEqual([MISSPELT]);
  });
});
