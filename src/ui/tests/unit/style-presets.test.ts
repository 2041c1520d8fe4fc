// Saved presets (names, the delayed rename and its flush, applying one over
// the book style), the "Export as Template" dialog and the writing-buddy
// card's hiding rules and placement.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import { setTransport } from '../../src/lib/client/transport';
import { appState, openProjectSafely, resetAppState } from '../../src/lib/stores/app.svelte';
import { clearProjectStyle, defaultStyleConfig, flushProjectStyleSave, styleState } from '../../src/lib/stores/style.svelte';
import { rereadSharingFlag } from '../../src/lib/views/export/exportState.svelte';
import { applyCustomPreset } from '../../src/lib/views/styler/presetActions.svelte';
import { styleWithPreset } from '../../src/lib/views/styler/presets';
import {
  deleteCustomPreset,
  importCustomPresetFromFile,
  loadCustomPresets,
  nextPresetName,
  renameCustomPreset,
  resetPresetRenames,
  saveCurrentAsCustomPreset
} from '../../src/lib/views/styler/saved/savedPresets';
import SavedPresets from '../../src/lib/views/styler/saved/SavedPresets.svelte';
import TemplateExportDialog from '../../src/lib/views/styler/saved/TemplateExportDialog.svelte';
import WritingBuddyCard from '../../src/lib/views/styler/buddy/WritingBuddyCard.svelte';
import {
  DAYS_HIDE_MS,
  HOUR_MS,
  NUDGE_KEY,
  closeCard,
  communityLink,
  communityShown,
  inviteText,
  isHidden,
  keepIt,
  parseNudge,
  placeBuddy,
  stepThrough
} from '../../src/lib/views/styler/buddy/buddyState';
import { FakeTransport, settle } from './fake-transport';

let fake: FakeTransport;
let mounted: Record<string, any>[] = [];

const preset = (id: string, name: string, config: Record<string, unknown> = {}) => ({ id, name, config, created_at: '2026-01-01' });

beforeEach(() => {
  clearProjectStyle();
  resetPresetRenames();
  styleState.customPresets = [];
  styleState.customPresetsLoaded = false;
  styleState.activeCustomPresetId = null;
  styleState.loaded = true;
  fake = new FakeTransport();
  setTransport(fake);
});

afterEach(() => {
  for (const m of mounted) unmount(m);
  mounted = [];
  document.body.innerHTML = '';
  vi.useRealTimers();
  setTransport(null);
  localStorage.clear();
  appState.projectOpen = false;
  appState.toast = null;
});

function render(component: any, props: Record<string, unknown> = {}) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted.push(mount(component, { target, props }));
  flushSync();
  return target;
}

function type(input: HTMLInputElement, text: string) {
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

const updates = () => fake.argsOf('update_style_preset');

describe('saved presets', () => {
  it.each([
    [[], 'New Preset'],
    [['New Preset', 'New Preset 2'], 'New Preset 3'],
    [['New Preset 2'], 'New Preset'],
    [['New Preset', 'New Preset 3', 'Mine'], 'New Preset 2'],
    [['new preset'], 'New Preset']
  ])('with %j saved, the next is named %s', (taken, expected) => {
    expect(nextPresetName(taken)).toBe(expected);
  });

  it('saves the current style under the next free name and makes it active', async () => {
    styleState.customPresets = [preset('a', 'New Preset'), preset('b', 'New Preset 2')];
    styleState.config.body_size_pt = 13;
    fake.on('create_style_preset', (args) => preset('c', args!.name, args!.config));
    expect(await saveCurrentAsCustomPreset()).toBe(true);
    const sent = fake.argsOf('create_style_preset')[0]!;
    expect(sent.name).toBe('New Preset 3');
    expect((sent.config as any).body_size_pt).toBe(13);
    expect(styleState.customPresets.map((p) => p.name)).toEqual(['New Preset', 'New Preset 2', 'New Preset 3']);
    expect(styleState.activeCustomPresetId).toBe('c');
  });

  it('loads the list once; a failure gives an empty list', async () => {
    fake.fail('get_style_presets', 'unreadable');
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await loadCustomPresets();
    expect(styleState.customPresets).toEqual([]);
    fake.on('get_style_presets', [preset('a', 'A')]);
    await loadCustomPresets();
    expect(fake.commands().filter((c) => c === 'get_style_presets')).toHaveLength(1);
  });

  it('sends one rename per preset, 500 ms after its last key, with the newest name and the stored style', async () => {
    vi.useFakeTimers();
    styleState.customPresets = [preset('a', 'First', { body_size_pt: 10 }), preset('b', 'Second')];
    for (const name of ['N', 'No', 'Noir']) {
      renameCustomPreset('a', name);
      await vi.advanceTimersByTimeAsync(300);
    }
    renameCustomPreset('b', 'Other');
    renameCustomPreset('missing', 'Ghost');
    expect(styleState.customPresets[0]!.name).toBe('Noir');
    expect(updates()).toEqual([]);
    await vi.advanceTimersByTimeAsync(199);
    expect(updates()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(updates()).toEqual([{ id: 'a', name: 'Noir', config: { body_size_pt: 10 } }]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(updates().map((u) => u!.name)).toEqual(['Noir', 'Other']);
  });

  it('a flush of the book style (a project switch) sends a pending rename at once, and only once', async () => {
    vi.useFakeTimers();
    styleState.customPresets = [preset('a', 'First')];
    renameCustomPreset('a', 'Renamed');
    await flushProjectStyleSave();
    expect(fake.commands()).toEqual(['update_style_preset', 'save_project_style']);
    expect(updates()[0]!.name).toBe('Renamed');
    await vi.advanceTimersByTimeAsync(2000);
    await flushProjectStyleSave();
    expect(updates()).toHaveLength(1);
  });

  it('switching projects sends a pending rename before the other project opens', async () => {
    resetAppState();
    appState.projectOpen = true;
    appState.projectPath = '/books/Novel.parvel';
    styleState.customPresets = [preset('a', 'First')];
    renameCustomPreset('a', 'Renamed');
    fake.on('open_project', { status: 'ok', dbPath: '/books/Other.parvel' });
    await openProjectSafely('/books/Other.parvel', () => {});
    const cmds = fake.commands();
    expect(updates()).toEqual([{ id: 'a', name: 'Renamed', config: {} }]);
    expect(cmds.indexOf('update_style_preset')).toBeLessThan(cmds.indexOf('open_project'));
    resetAppState();
  });

  it('a rename the backend refuses gives the stored name back', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.fail('update_style_preset', 'disk full');
    styleState.customPresets = [preset('a', 'Kept')];
    renameCustomPreset('a', 'Lost');
    await vi.advanceTimersByTimeAsync(500);
    expect(styleState.customPresets[0]!.name).toBe('Kept');
  });

  it('deleting the active preset clears it; a failed delete keeps the list', async () => {
    styleState.customPresets = [preset('a', 'A'), preset('b', 'B')];
    styleState.activeCustomPresetId = 'a';
    fake.fail('delete_style_preset', 'locked');
    await expect(deleteCustomPreset('a')).rejects.toBe('locked');
    expect(styleState.customPresets).toHaveLength(2);
    fake.on('delete_style_preset', null);
    await deleteCustomPreset('a');
    expect(styleState.customPresets.map((p) => p.id)).toEqual(['b']);
    expect(styleState.activeCustomPresetId).toBeNull();
  });

  it('a saved preset replaces whole sections but keeps the book details, the pictures and the cover-title colour', () => {
    const current = defaultStyleConfig();
    current.book_metadata = { ...current.book_metadata, title: 'Harbour Lights' };
    current.page_background = { ...current.page_background, image: 'bg.png' };
    current.forced_edge = { ...current.forced_edge, image: 'edge.png' };
    current.chapter_header = { ...current.chapter_header, bg_cover_image_opacity: 0.4, bg_cover_text_color: '#AABBCC', ornament_image: null };
    const saved = { body_font: 'cardo', chapter_header: { alignment: 'left' }, book_metadata: { title: 'Other' } };
    const next = styleWithPreset(current, saved);
    expect(next.body_font).toBe('cardo');
    expect(next.chapter_header).toEqual({ alignment: 'left', bg_cover_image_opacity: 0.4, bg_cover_text_color: '#AABBCC' });
    expect(next.book_metadata.title).toBe('Harbour Lights');
    expect(next.page_background).toEqual(current.page_background);
    expect(next.forced_edge.image).toBe('edge.png');
    expect(current.body_font).not.toBe('cardo');

    applyCustomPreset(preset('p', 'Mine', saved));
    expect(styleState.config.body_font).toBe('cardo');
    expect(styleState.activeCustomPresetId).toBe('p');
  });

  it('an imported preset is added and applied; a cancelled dialog imports nothing', async () => {
    fake.on('plugin:dialog|open', null);
    expect(await importCustomPresetFromFile()).toBe(false);
    expect(fake.commands()).not.toContain('import_style_preset_from_file');

    fake.on('plugin:dialog|open', '/tmp/Noir.parvelpreset');
    fake.on('import_style_preset_from_file', preset('i', 'Noir', { body_font: 'cardo' }));
    expect(await importCustomPresetFromFile()).toBe(true);
    expect(fake.argsOf('import_style_preset_from_file')[0]).toEqual({ zipPath: '/tmp/Noir.parvelpreset' });
    expect(styleState.customPresets.map((p) => p.id)).toEqual(['i']);
    expect(styleState.activeCustomPresetId).toBe('i');
    expect(styleState.config.body_font).toBe('cardo');
  });

  it('the section applies a card on click, not from its name box, and deletes only after the question', async () => {
    styleState.customPresetsLoaded = true;
    styleState.customPresets = [preset('a', 'Noir')];
    const onapply = vi.fn();
    const el = render(SavedPresets, { onapply, activeId: 'a' });
    const card = el.querySelector<HTMLElement>('[data-testid="saved-preset"]')!;
    expect(card.classList.contains('active')).toBe(true);
    expect(el.querySelector('[data-testid="saved-preset-update"]')).not.toBeNull();
    el.querySelector<HTMLInputElement>('[data-testid="saved-preset-name"]')!.click();
    expect(onapply).not.toHaveBeenCalled();
    card.click();
    expect(onapply).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }));

    let asked = '';
    fake.on('plugin:dialog|message', (args) => ((asked = String(args!.message)), 'Cancel'));
    el.querySelector<HTMLButtonElement>('[data-testid="saved-preset-delete"]')!.click();
    await settle();
    expect(asked).toBe('Delete preset "Noir"? This can\'t be undone.');
    expect(fake.commands()).not.toContain('delete_style_preset');
    fake.on('plugin:dialog|message', 'Ok');
    el.querySelector<HTMLButtonElement>('[data-testid="saved-preset-delete"]')!.click();
    await settle();
    flushSync();
    expect(fake.argsOf('delete_style_preset')).toEqual([{ id: 'a' }]);
    expect(el.querySelectorAll('[data-testid="saved-preset"]')).toHaveLength(0);
  });
});

describe('export as template', () => {
  function open() {
    const onclose = vi.fn();
    const el = render(TemplateExportDialog, { onclose });
    const q = <T extends Element>(id: string) => el.querySelector<T>(`[data-testid="${id}"]`)!;
    return { el, onclose, q, run: q<HTMLButtonElement>('template-export-run') };
  }

  it('keeps the export disabled while the name is blank', () => {
    const { q, run } = open();
    expect(run.disabled).toBe(true);
    expect(run.textContent?.trim()).toBe('Choose Location & Export');
    type(q<HTMLInputElement>('template-name'), '   ');
    expect(run.disabled).toBe(true);
    type(q<HTMLInputElement>('template-name'), 'Cozy');
    expect(run.disabled).toBe(false);
  });

  it('a cancelled save dialog leaves it open; a failure shows the error and keeps the fields', async () => {
    const { q, run, onclose } = open();
    type(q<HTMLInputElement>('template-name'), ' Cozy Starter ');
    fake.on('plugin:dialog|save', null);
    run.click();
    await settle();
    flushSync();
    expect(fake.argsOf('plugin:dialog|save')[0]).toEqual({
      options: { defaultPath: '/books/Cozy Starter.parveltemplate', filters: [{ name: 'Parvel Project Template', extensions: ['parveltemplate'] }] }
    });
    expect(fake.commands()).not.toContain('export_project_as_template');
    expect(onclose).not.toHaveBeenCalled();

    fake.on('plugin:dialog|save', '/tmp/cozy.parveltemplate');
    fake.fail('export_project_as_template', 'Could not write the template');
    run.click();
    await settle();
    flushSync();
    expect(q('template-error').textContent).toBe('Could not write the template');
    expect(q<HTMLInputElement>('template-name').value).toBe(' Cozy Starter ');
    expect(onclose).not.toHaveBeenCalled();
  });

  it('sends the trimmed fields, toasts success and closes', async () => {
    const { q, run, onclose } = open();
    type(q<HTMLInputElement>('template-name'), ' Cozy ');
    type(q<HTMLInputElement>('template-creator'), ' Ann ');
    fake.on('plugin:dialog|save', '/tmp/cozy.parveltemplate');
    run.click();
    await settle();
    expect(fake.argsOf('export_project_as_template')).toEqual([
      { destPath: '/tmp/cozy.parveltemplate', templateName: 'Cozy', description: '', creatorName: 'Ann' }
    ]);
    expect(appState.toast).toMatchObject({ message: 'Exported "Cozy" as a template.', tone: 'success' });
    expect(onclose).toHaveBeenCalledOnce();
  });
});

describe('writing buddy', () => {
  const now = Date.UTC(2026, 0, 10, 12);

  it.each([
    [null, 0, 0],
    ['not json', 0, 0],
    ['{"hiddenUntil": -5, "streak": "2"}', 0, 0],
    ['{"hiddenUntil": 1e400, "streak": 2.9}', 0, 2],
    ['{"hiddenUntil": 1700000000000, "streak": 500}', 1700000000000, 99]
  ])('reads %j as hidden until %d with %d closes', (text, hiddenUntil, streak) => {
    expect(parseNudge(text)).toEqual({ hiddenUntil, streak });
  });

  it.each([
    [0, false],
    [now - 1, false],
    [now + 2 * HOUR_MS, true],
    [now + DAYS_HIDE_MS, true],
    [now + 30 * 24 * HOUR_MS, false]
  ])('hidden until %d counts as hidden: %s', (hiddenUntil, hidden) => {
    expect(isHidden({ hiddenUntil, streak: 0 }, now)).toBe(hidden);
  });

  it('asks after the third close in a row; "Keep it" and stepping through reset the count', () => {
    let state = keepIt();
    const asks: boolean[] = [];
    for (let i = 0; i < 3; i++) {
      const after = closeCard(state, now);
      asks.push(after.ask);
      state = after.state;
    }
    expect(asks).toEqual([false, false, true]);
    expect(state).toEqual({ hiddenUntil: now + 3 * HOUR_MS, streak: 3 });
    expect(keepIt()).toEqual({ hiddenUntil: 0, streak: 0 });
    expect(stepThrough(state)).toEqual({ hiddenUntil: now + 3 * HOUR_MS, streak: 0 });
  });

  it.each([
    ['https://www.parvel.app/world', 'https://www.parvel.app/world/?ref=app'],
    ['https://www.parvel.app/world/', 'https://www.parvel.app/world/?ref=app'],
    ['https://www.parvel.app/world/?ref=mail', 'https://www.parvel.app/world/?ref=mail']
  ])('opens %s as %s', (page, link) => {
    expect(communityLink(page)).toBe(link);
  });

  it('copies the invite with the community address', () => {
    expect(inviteText('https://www.parvel.app/world/')).toBe(
      "Meet me at the lamp-post. Let's work on our WIPs together. https://www.parvel.app/world/?ref=app"
    );
    expect(communityShown('https://www.parvel.app/world/')).toBe('www.parvel.app/world');
  });

  const box = (left: number, top: number, width: number, height: number) => ({ left, top, width, height, right: left + width, bottom: top + height });
  const win = { width: 1200, height: 800 };

  it.each([
    ['the inspector', box(900, 40, 300, 760), null, { right: 14, bottom: 14, maxWidth: 272 }],
    ['an editor left of the inspector', box(250, 40, 600, 700), null, { right: 364, bottom: 74, maxWidth: 572 }],
    ['above an overlapping stack', box(900, 40, 300, 760), box(1000, 700, 180, 80), { right: 14, bottom: 110, maxWidth: 272 }],
    ['beside a stack elsewhere', box(250, 40, 600, 760), box(1000, 700, 180, 80), { right: 364, bottom: 14, maxWidth: 572 }],
    ['a narrow anchor', box(1100, 40, 100, 760), null, { right: 14, bottom: 14, maxWidth: 160 }]
  ])('sits by %s', (_, anchor, stack, expected) => {
    expect(placeBuddy(anchor, stack, win)).toEqual(expected);
  });

  it('has no place beside an anchor of no size', () => {
    expect(placeBuddy(box(0, 0, 0, 0), null, win)).toBeNull();
  });

  function showCard(stored: object | null) {
    localStorage.setItem('parvel.world', '1');
    if (stored) localStorage.setItem(NUDGE_KEY, JSON.stringify(stored));
    rereadSharingFlag();
    appState.projectOpen = true;
    appState.focusMode = false;
    const anchor = document.createElement('div');
    anchor.getBoundingClientRect = () => ({ ...box(600, 0, 400, 700), x: 600, y: 0, toJSON: () => ({}) }) as DOMRect;
    return render(WritingBuddyCard, { anchor, stack: null });
  }

  it('after two closes in a row, closing asks; "Keep it" forgets the count and brings the button back', async () => {
    const el = showCard({ hiddenUntil: 0, streak: 2 });
    await tick();
    flushSync();
    el.querySelector<HTMLButtonElement>('[data-testid="buddy-button"]')!.click();
    flushSync();
    el.querySelector<HTMLButtonElement>('[data-testid="buddy-close"]')!.click();
    flushSync();
    expect(el.querySelector('[data-testid="buddy-ask"]')?.textContent).toContain('Hide it for a few days?');
    expect(JSON.parse(localStorage.getItem(NUDGE_KEY)!).streak).toBe(3);
    el.querySelector<HTMLButtonElement>('[data-testid="buddy-keep"]')!.click();
    await settle();
    flushSync();
    expect(JSON.parse(localStorage.getItem(NUDGE_KEY)!)).toEqual({ hiddenUntil: 0, streak: 0 });
    const button = el.querySelector<HTMLButtonElement>('[data-testid="buddy-button"]')!;
    expect(button.getAttribute('aria-label')).toBe('Parvel World');
    expect(document.activeElement).toBe(button);
  });

  it('a stored time a month ahead shows the button; stepping through opens the community page', async () => {
    const el = showCard({ hiddenUntil: Date.now() + 30 * 24 * HOUR_MS, streak: 1 });
    await tick();
    flushSync();
    const card = el.querySelector<HTMLElement>('[data-testid="writing-buddy"]')!;
    expect(card.style.right).toBe('38px');
    el.querySelector<HTMLButtonElement>('[data-testid="buddy-button"]')!.click();
    flushSync();
    el.querySelector<HTMLButtonElement>('[data-testid="buddy-go"]')!.click();
    await settle();
    expect(fake.argsOf('open_external_url')).toEqual([{ url: communityLink() }]);
    expect(JSON.parse(localStorage.getItem(NUDGE_KEY)!).streak).toBe(0);
  });

  it('reads no layout while no project is open, and takes its place once one opens', async () => {
    localStorage.setItem('parvel.world', '1');
    rereadSharingFlag();
    appState.projectOpen = false;
    appState.focusMode = false;
    const anchor = document.createElement('div');
    const measured = vi.fn(() => ({ ...box(600, 0, 400, 700), x: 600, y: 0, toJSON: () => ({}) }) as DOMRect);
    anchor.getBoundingClientRect = measured;
    const el = render(WritingBuddyCard, { anchor, stack: null });
    await tick();
    flushSync();
    expect(measured).not.toHaveBeenCalled();
    expect(el.querySelector('[data-testid="writing-buddy"]')).toBeNull();
    appState.projectOpen = true;
    flushSync();
    await tick();
    flushSync();
    expect(measured).toHaveBeenCalled();
    expect(el.querySelector<HTMLElement>('[data-testid="writing-buddy"]')?.style.right).toBe('38px');
  });

  it('stays away without the sharing flag', async () => {
    localStorage.setItem('parvel.world', '0');
    rereadSharingFlag();
    appState.projectOpen = true;
    const anchor = document.createElement('div');
    anchor.getBoundingClientRect = () => ({ ...box(600, 0, 400, 700), x: 600, y: 0, toJSON: () => ({}) }) as DOMRect;
    const el = render(WritingBuddyCard, { anchor, stack: null });
    await tick();
    flushSync();
    expect(el.querySelector('[data-testid="writing-buddy"]')).toBeNull();
  });
});
