import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Editor } from '@tiptap/core';
import { addDocuments, appState, docText, patchDoc, resetAppState, updateDocContent } from '../../src/lib/stores/app.svelte';
import { DocEditorSession } from '../../src/lib/editor/session';
import { manuscriptSchema } from '../../src/lib/editor/extensions';
import { type } from './editor-helpers';

const TEXT = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Once upon a time' }] }] });
const OTHER = JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Written elsewhere' }] }] });

let session: DocEditorSession;
let editor: Editor | null = null;

beforeEach(() => {
  resetAppState();
  addDocuments([{ id: 'd', name: 'Scene', doc_type: 'scene', content: TEXT }]);
  session = new DocEditorSession({
    docId: 'd',
    schema: manuscriptSchema(),
    editor: { get: () => editor, set: (e) => (editor = e) },
    typewriterReady: () => false
  });
  const element = document.createElement('div');
  document.body.appendChild(element);
  session.build(element, { placeholder: () => '', className: 'manuscript-editor', label: 'Scene', dir: 'auto', onFocus: () => {} });
  editor!.commands.setTextSelection(editor!.state.doc.content.size - 1);
});

afterEach(() => {
  session.destroy();
  editor = null;
});

// Whether the session takes the stored text for what its editor shows, after
// each way the store's text can come to be. The editor pane rebuilds its
// editor from the store whenever the answer is no.
describe('the stored text the editor shows', () => {
  it.each([
    ['as the editor was built', () => {}, true],
    ['after typing went into the store', () => { type(editor!, ' there'); session.flush(); }, true],
    ['after typing not yet in the store', () => type(editor!, '!'), true],
    ['after another writer stored other text', () => updateDocContent('d', OTHER), false],
    ['after another writer stored other text over typing', () => { type(editor!, 'x'); session.flush(); updateDocContent('d', OTHER); }, false],
    ['after a rename, which keeps the text', () => { type(editor!, 'y'); session.flush(); patchDoc('d', { name: 'Renamed' }); }, true],
    ['after the editor kept its text out of the store', () => { type(editor!, 'z'); session.keepShown(); }, false]
  ] as const)('%s', (_name, change, shown) => {
    change();
    expect(session.shows(docText('d') ?? '')).toBe(shown);
    // The answer is the one comparing the texts gives: the stored text is the
    // one last put into the store, or the editor's own.
    const stored = docText('d') ?? '';
    const lastStored = (session as unknown as { lastKnown: string }).lastKnown;
    expect(stored === lastStored || stored === session.json()).toBe(shown);
  });
});

// The time of the writer's last edit reaches the store with the text (after
// the frame that shows it), or when the editor closes first.
describe('the time of the last edit', () => {
  it.each([
    ['the frame after typing', () => session.flush()],
    ['the editor closing before that frame', () => session.destroy()]
  ] as const)('reaches the store at %s', (_name, then) => {
    appState.lastEditTimestamp = 0;
    const before = Date.now();
    type(editor!, ' again');
    expect(appState.lastEditTimestamp).toBe(0);
    then();
    expect(appState.lastEditTimestamp).toBeGreaterThanOrEqual(before);
    expect(appState.lastEditTimestamp).toBeLessThanOrEqual(Date.now());
  });

  it('stays as it was when the store took no edit', () => {
    appState.lastEditTimestamp = 0;
    session.flush();
    updateDocContent('d', OTHER);
    session.flush();
    expect(appState.lastEditTimestamp).toBe(0);
  });
});
