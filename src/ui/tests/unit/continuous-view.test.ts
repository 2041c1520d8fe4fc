// The continuous view's rules: the shown documents, the active section, the
// words pill, the open counts that refuse floating windows, the book style
// of its editors, and the section saves (sent when a section goes away only
// while one waits or failed).

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocumentRow } from '../../src/lib/stores/app.svelte';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { resetAppState } from '../../src/lib/stores/app.svelte';
import { resetWorkspaceHooks, runPendingSaveFlushers } from '../../src/lib/stores/hooks';
import { Autosave } from '../../src/lib/editor/autosave';
import { resetBursts } from '../../src/lib/editor/bursts';
import { getScriveningsContentIds, TreeIndex } from '../../src/lib/views/binder/tree';
import {
  activeSection,
  continuousViewDocs,
  isOpenInContinuousView,
  pillText,
  refusesPopout,
  registerOpenSection,
  scrivBookCss,
  SECTION_SAVE_FAILED,
  totalWords
} from '../../src/lib/views/continuous/continuous';
import { FakeTransport } from './fake-transport';

const IDS = { draftId: 'D', notesId: 'N', researchId: 'R', trashId: 'T' };

// Chapter C holds scene s1, a note, folder F (with scene s3 inside) and scene s2.
function book(): DocumentRow[] {
  const rows: [string, string | null, string, number][] = [
    ['D', null, 'system_folder', 0],
    ['N', null, 'system_folder', 1],
    ['R', null, 'system_folder', 2],
    ['T', null, 'system_folder', 3],
    ['C', 'D', 'chapter', 0],
    ['s1', 'C', 'scene', 0],
    ['cn', 'C', 'note', 1],
    ['F', 'C', 'folder', 2],
    ['s3', 'F', 'scene', 0],
    ['s2', 'C', 'scene', 3],
    ['B', 'D', 'chapter', 1],
    ['FD', 'D', 'folder', 2]
  ];
  return rows.map(([id, parent_id, doc_type, position]) => ({ id, parent_id, name: id, doc_type, position }));
}

function shown(selection: string[], folder: string | null): string[] {
  const docs = book();
  const index = new TreeIndex(docs, IDS);
  const find = (id: string) => docs.find((d) => d.id === id);
  return continuousViewDocs(selection, folder, find, (id) => getScriveningsContentIds(index, id)).map((d) => d.id);
}

describe('the shown documents', () => {
  it.each([
    ['a chapter as active folder: the chapter, then its scenes (inside folders too), no notes or folders', [], 'C', ['C', 's1', 's3', 's2']],
    ['the continuous selection wins over the active folder', ['B', 's2'], 'C', ['B', 's2']],
    ['missing ids, system folders, folders, notes and repeats are dropped', ['gone', 'D', 'FD', 'cn', 's1', 's1'], null, ['s1']],
    ['nothing chosen and no active folder', [], null, []]
  ])('%s', (_name, selection, folder, expected) => {
    expect(shown(selection as string[], folder as string | null)).toEqual(expected);
  });

  it('keeps the stored active section while it is shown, else takes the first', () => {
    const docs = book().filter((d) => ['C', 's1'].includes(d.id));
    expect(activeSection(docs, 's1')).toBe('s1');
    expect(activeSection(docs, 'B')).toBe('C');
    expect(activeSection([], 'B')).toBeNull();
  });
});

describe('the words pill', () => {
  it.each([
    [1, 250, null, '1 section · 250 words'],
    [3, 12345, null, '3 sections · 12,345 words'],
    [2, 900, { words: 42 }, '2 sections · 42 of 900 words'],
    [2, 900, { words: 0 }, '2 sections · 900 words']
  ])('%i sections, %i words, selection %j', (n, total, sel, expected) => {
    expect(pillText(n, total, sel, 'en-US')).toBe(expected);
  });

  it('sums the stored word counts of the shown documents', () => {
    const docs = book().filter((d) => ['C', 's1', 's2'].includes(d.id));
    expect(totalWords(docs, { C: [10, 50], s1: [5, 20], B: [99, 400] })).toBe(15);
  });
});

describe('open counts', () => {
  it('holds a document open until every section showing it is released, each release counting once', () => {
    const a = registerOpenSection('x');
    const b = registerOpenSection('x');
    a();
    a();
    expect(isOpenInContinuousView('x')).toBe(true);
    b();
    expect(isOpenInContinuousView('x')).toBe(false);
  });

  it.each([
    [true, false, false, true],
    [true, true, true, true],
    [true, true, false, false],
    [false, false, true, false]
  ])('shown here %s, in a pane %s, view active %s: refused %s', (open, inPane, active, refused) => {
    const release = open ? registerOpenSection('y') : () => {};
    expect(refusesPopout('y', inPane, active)).toBe(refused);
    release();
  });
});

describe('the sections’ book style', () => {
  it('scopes the style to the section editors with the body font stack and its tail', () => {
    const css = scrivBookCss({ body_font: 'lora' }, [{ id: 'lora', css_stack: "'Lora', serif" }]);
    expect(css).toContain('.scriv-editor-content');
    expect(css).toContain("'Lora', serif, Arial, 'Helvetica Neue', sans-serif");
    expect(css).not.toContain('.manuscript-editor');
  });

  it('falls back to the serif stack when the body font has none', () => {
    expect(scrivBookCss({ body_font: 'unknown' }, [])).toContain("Georgia, 'Times New Roman', Arial, serif");
  });
});

describe('section saves', () => {
  let fake: FakeTransport;
  let text = '';
  const answer = { words: 1, chars: 1, wordsDelta: 1, charsDelta: 1, today: '2026-06-01', todayActivity: {}, draftWords: 1, draftChars: 1 };
  const saves = () => fake.calls.filter((c) => c.cmd === 'update_document_content').map((c) => c.args);
  const section = () =>
    new Autosave({ docId: 's1', docName: () => 'Scene', content: () => text, delay: () => 300, failureLog: SECTION_SAVE_FAILED });

  beforeEach(() => {
    vi.useFakeTimers();
    fake = new FakeTransport('main').on('update_document_content', answer);
    setTransport(fake);
    resetClientState();
    resetAppState();
    resetWorkspaceHooks();
    resetBursts();
  });

  afterEach(() => {
    resetBursts();
    vi.useRealTimers();
  });

  it('sends nothing when a section goes away after its save was sent', async () => {
    const s = section();
    text = 'saved';
    s.schedule();
    await vi.advanceTimersByTimeAsync(300);
    await s.teardown(true);
    expect(saves()).toEqual([{ id: 's1', content: 'saved', pastedWords: 0 }]);
  });

  it('sends a waiting save with its pasted words when the section goes away', async () => {
    const s = section();
    text = 'pasted text';
    s.addPasted(120, 700);
    s.schedule();
    await s.teardown(true);
    expect(saves()).toEqual([{ id: 's1', content: 'pasted text', pastedWords: 120 }]);
  });

  it('logs a failed save as a section save and keeps it pending for the close flow', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.fail('update_document_content', 'disk full');
    const s = section();
    text = 'never lost';
    s.schedule();
    await vi.advanceTimersByTimeAsync(300);
    expect(log).toHaveBeenCalledWith(SECTION_SAVE_FAILED, expect.anything());
    expect(s.isPending).toBe(true);
    fake.on('update_document_content', answer);
    expect(await runPendingSaveFlushers()).toEqual([]);
    expect(saves().map((c) => c!.content)).toEqual(['never lost', 'never lost']);
    // Once sent, the section's going away sends nothing more.
    await s.teardown(true);
    expect(saves()).toHaveLength(2);
  });
});
