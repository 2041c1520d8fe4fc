import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { flushSync, mount, unmount } from 'svelte';
import { appState, findDoc, flushFormSaves, flushMetaSave, patchDoc, resetAppState, updateDocContent, type DocumentRow } from '../../src/lib/stores/app.svelte';
import Inspector from '../../src/lib/views/inspector/Inspector.svelte';
import CodexPanel from '../../src/lib/views/inspector/CodexPanel.svelte';
import {
  contentPlainText,
  docTarget,
  inThisChapter,
  pillOptions,
  targetTitle,
  wordsWithInside,
  synopsisPlaceholder
} from '../../src/lib/views/inspector/facts';
import { currentDocChanged, editMeta, typedText } from '../../src/lib/views/inspector/metaSave';
import { pickerPlacement } from '../../src/lib/components/codexPicker';
import { FakeTransport } from './fake-transport';
import { effectiveWordsFor, localDateStr } from '../../src/lib/stores/goals';

const row = (id: string, parent: string | null, doc_type = 'scene', extra: Partial<DocumentRow> = {}): DocumentRow => ({
  id,
  parent_id: parent,
  name: id,
  doc_type,
  ...extra
});

describe('the synopsis field', () => {
  it.each([
    ['part', 'What happens in this part?'],
    ['chapter', 'What happens in this chapter?'],
    ['folder', 'What happens in this folder?'],
    ['scene', 'What happens in this scene?'],
    ['note', 'What happens in this scene?'],
    [null, 'What happens in this scene?']
  ])('asks of a %s: %s', (type, text) => {
    expect(synopsisPlaceholder(type)).toBe(text);
  });
});

describe('document facts', () => {
  const docs = [row('ch', 'draft', 'chapter'), row('s1', 'ch'), row('s2', 'ch'), row('n', 'ch', 'note'), row('lone', 'draft')];
  const counts: Record<string, [number, number]> = { ch: [10, 50], s1: [100, 500], s2: [200, 900], n: [999, 9999], lone: [5, 20] };

  it('adds up the words inside, leaving out notes, and has none for a document with nothing inside', () => {
    expect(wordsWithInside(docs, counts, 'ch')).toBe(310);
    expect(wordsWithInside(docs, counts, 'lone')).toBeNull();
  });

  it('sums the targets inside when the chapter has none of its own, and says so', () => {
    const summed = docTarget(docs, { s1: 1000, s2: 2000 }, 'ch');
    expect(summed).toEqual({ target: 3000, summed: true });
    expect(targetTitle(summed, 310)).toBe('10% of a 3000-word target (the targets set inside it, added up). Click to change it.');
    expect(docTarget(docs, { ch: 500, s1: 1000 }, 'ch')).toEqual({ target: 500, summed: false });
    expect(targetTitle(null, 0)).toBe('Set a word target for this document');
  });

  it.each([
    [null, ['Red', 'Edit labels and statuses…']],
    ['l1', ['Red', 'No label', 'Edit labels and statuses…']]
  ])('a label pill on a document with label %j offers %j', (current, names) => {
    expect(pillOptions('label', [{ id: 'l1', name: 'Red' }], current).map((o) => o.name)).toEqual(names);
  });

  it('reads content as plain text for mention counts', () => {
    const json = JSON.stringify({
      type: 'doc',
      content: [
        { type: 'paragraph', content: [{ type: 'text', text: 'Anna' }, { type: 'hardBreak' }, { type: 'text', text: 'ran' }] },
        { type: 'blockquote', content: [{ type: 'paragraph', content: [{ type: 'text', text: 'Ben' }] }] }
      ]
    });
    expect(contentPlainText(json)).toBe('Anna\nran\nBen');
    expect(contentPlainText('  <p>Anna<br/>Ben</p> ')).toBe('Anna\nBen');
    expect(contentPlainText('{not json')).toBe('');
  });

  it('lists tagged and named entries, most named first, then by name', () => {
    const entries = [{ id: 'a', name: 'Zed' }, { id: 'b', name: 'Amy' }, { id: 'c', name: 'Bob' }, { id: 'd', name: 'Nobody' }];
    const counts2 = new Map([['a', 3], ['c', 3]]);
    expect(inThisChapter(entries, ['b'], counts2).map((e) => e.name)).toEqual(['Bob', 'Zed', 'Amy']);
  });

  it.each([
    // button box, expected side
    [{ top: 100, bottom: 130, left: 50, width: 100 }, 'below', 240],
    [{ top: 700, bottom: 730, left: 50, width: 500 }, 'above', 340],
    [{ top: 100, bottom: 130, left: 990, width: 260 }, 'below', 260]
  ])('places the picker panel %j %s', (button, side, width) => {
    const p = pickerPlacement(button, 1000, 800);
    expect(side === 'below' ? p.top : p.bottom).not.toBeNull();
    expect(p.width).toBe(width);
    expect(p.left + p.width).toBeLessThanOrEqual(992);
    expect(p.maxHeight).toBeLessThanOrEqual(480);
    expect(p.maxHeight).toBeGreaterThanOrEqual(120);
  });
});

describe('synopsis saving', () => {
  let fake: FakeTransport;
  beforeEach(() => {
    vi.useFakeTimers();
    resetClientState();
    resetAppState();
    fake = new FakeTransport('main', { update_document_meta: null });
    setTransport(fake);
    appState.documents = [row('a', null, 'scene', { synopsis: '' }), row('b', null, 'scene', { synopsis: 'B text' })];
  });
  afterEach(() => vi.useRealTimers());

  const metaCalls = () => fake.calls.filter((c) => c.cmd === 'update_document_meta').map((c) => [c.args?.id, c.args?.synopsis]);

  it('saves 500 ms after the last change', async () => {
    editMeta(appState.documents[0], 'synopsis', 'Draft');
    await vi.advanceTimersByTimeAsync(400);
    editMeta(appState.documents[0], 'synopsis', 'Draft two');
    await vi.advanceTimersByTimeAsync(400);
    expect(metaCalls()).toEqual([]);
    await vi.advanceTimersByTimeAsync(100);
    expect(metaCalls()).toEqual([['a', 'Draft two']]);
  });

  it('sends the typed synopsis of the previous document at once when the current one changes', async () => {
    editMeta(appState.documents[0], 'synopsis', 'Typed in A');
    await vi.advanceTimersByTimeAsync(200);
    await currentDocChanged('b');
    expect(metaCalls()).toEqual([['a', 'Typed in A']]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(metaCalls()).toEqual([['a', 'Typed in A']]);
  });

  it('puts a run of keys into the store once, as typing pauses, under the document they were typed in', async () => {
    const before = appState.documents;
    for (const t of ['T', 'Ty', 'Typ', 'Typed']) {
      editMeta(findDoc('a')!, 'synopsis', t);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect([appState.documents === before, typedText('a', 'synopsis')]).toEqual([true, 'Typed']);
    await vi.advanceTimersByTimeAsync(400);
    expect([findDoc('a')?.synopsis, typedText('a', 'synopsis'), metaCalls()]).toEqual(['Typed', undefined, [['a', 'Typed']]]);
  });

  it('hands the texts still waiting to whatever saves or leaves the documents', async () => {
    editMeta(findDoc('a')!, 'synopsis', 'Closing now');
    editMeta(findDoc('b')!, 'notes', 'A note');
    document.dispatchEvent(new CustomEvent('se:sync-content'));
    expect([findDoc('a')?.synopsis, findDoc('b')?.notes, findDoc('b')?.synopsis]).toEqual(['Closing now', 'A note', 'B text']);
    editMeta(findDoc('a')!, 'synopsis', 'Closing now, and more');
    await currentDocChanged('b');
    expect(metaCalls().at(-1)).toEqual(['a', 'Closing now, and more']);
  });

  it.each(['synopsis', 'notes'] as const)('the last save of the open document sends the %s typed just before it, with nothing else asking first', async (field) => {
    patchDoc('a', { synopsis: 'Old synopsis', notes: 'Old notes' });
    appState.panes[0].activeDocId = 'a';
    editMeta(findDoc('a')!, field, 'Typed at the last moment');
    await flushMetaSave();
    const sent = fake.calls.filter((c) => c.cmd === 'update_document_meta').map((c) => c.args?.[field]);
    expect(sent.at(-1)).toBe('Typed at the last moment');
  });
});

describe('the inspector while the text changes', () => {
  let fake: FakeTransport;
  let target: HTMLElement;
  let instance: Record<string, any> | null = null;
  const READS = ['get_document_comments', 'get_timeline_events', 'get_timeline_plotlines', 'get_timeline_calendar', 'get_timeline_unit_label'];
  const reads = () => fake.calls.filter((c) => READS.includes(c.cmd)).map((c) => c.cmd);
  const text = (t: string) => JSON.stringify({ type: 'doc', content: [{ type: 'paragraph', content: [{ type: 'text', text: t }] }] });

  async function settle(): Promise<void> {
    for (let i = 0; i < 5; i++) {
      await vi.advanceTimersByTimeAsync(0);
      flushSync();
    }
  }

  beforeEach(async () => {
    vi.useFakeTimers();
    resetClientState();
    resetAppState();
    fake = new FakeTransport('main', {
      get_document_comments: [],
      get_timeline_events: [],
      get_timeline_plotlines: [],
      get_timeline_calendar: { enabled: false },
      get_timeline_unit_label: 'Day',
      get_snapshots: []
    });
    setTransport(fake);
    appState.codexEntries = [{ id: 'e1', name: 'Mira', entry_type: 'character' }];
    appState.documents = [row('a', null, 'scene', { content: text('Mira waits.') }), row('b', null, 'scene', { content: text('') })];
    appState.panes[0].activeDocId = 'a';
    appState.showInspector = true;
    target = document.createElement('div');
    document.body.appendChild(target);
    instance = mount(Inspector, { target, props: {} });
    await settle();
  });
  afterEach(() => {
    if (instance) unmount(instance);
    instance = null;
    target.remove();
    vi.useRealTimers();
  });

  it('reads comments and timeline once per document, not on each change of its text', async () => {
    expect(reads().sort()).toEqual([...READS].sort());
    for (let i = 0; i < 5; i++) {
      updateDocContent('a', text(`Mira waits ${'a'.repeat(i + 1)}.`));
      await settle();
    }
    expect(reads()).toHaveLength(READS.length);
    // A change of the row's other fields still reaches the panel, and another document is read anew.
    patchDoc('a', { synopsis: 'At the harbour' });
    await settle();
    expect((target.querySelector('[data-testid="synopsis-field"]')?.textContent ?? '').includes('At the harbour')).toBe(true);
    appState.panes[0].activeDocId = 'b';
    await settle();
    expect(reads()).toHaveLength(2 * READS.length);
  });

  it('counts the codex names in the text as it is now', async () => {
    appState.inspectorSection = 'codex';
    await settle();
    await vi.advanceTimersByTimeAsync(300);
    flushSync();
    expect(target.querySelector('[title="Named 1 time in this chapter"]')).not.toBeNull();
    updateDocContent('a', text('Mira waits for Mira and Mira.'));
    await settle();
    await vi.advanceTimersByTimeAsync(300);
    flushSync();
    expect(target.querySelector('[title="Named 3 times in this chapter"]')).not.toBeNull();
  });

  it('keeps the codex profile summary typed just before the book is left, with nothing else asking first', async () => {
    if (instance) unmount(instance);
    instance = mount(CodexPanel, { target, props: { doc: findDoc('a'), focus: { id: 'e1', n: 1 } } });
    await settle();
    const summary = target.querySelector<HTMLInputElement>('input[aria-label="Summary"]')!;
    summary.value = 'The harbour master';
    summary.dispatchEvent(new Event('input', { bubbles: true }));
    await flushFormSaves();
    const sent = fake.calls.filter((c) => c.cmd === 'update_codex_entry').map((c) => JSON.parse(String(c.args?.fields)).summary);
    expect(sent).toEqual(['The harbour master']);
  });

  it("counts today's words under today's own key, as the goal bubble does, whatever the locale writes dates as", async () => {
    // WebKitGTK writes a Canadian date as the United States do.
    const spy = vi.spyOn(Date.prototype, 'toLocaleDateString').mockReturnValue('12/27/2026');
    try {
      appState.countPastedTowardGoals = false;
      appState.projectActivity = { [localDateStr(0)]: { words: 1425, pasted_words: 25 }, '12/27/2026': { words: 7, pasted_words: 0 } };
      await settle();
      expect(target.querySelector('[data-testid="today-words"]')?.textContent).toBe((1400).toLocaleString());
      expect(effectiveWordsFor(localDateStr(0))).toBe(1400);
    } finally {
      spy.mockRestore();
    }
  });
});
