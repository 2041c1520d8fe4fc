// The codex view's actions against a fake backend: saving the working copy,
// option lists, entry fields, templates and their Update order.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/client/transport';
import { appState, resetAppState } from '../../src/lib/stores/app.svelte';
import {
  addTypeOption,
  closeEntry,
  codexView,
  openCodexEntryNow,
  resetCodexView,
  setName,
  setValue,
  SAVE_DELAY_MS
} from '../../src/lib/views/codex/store.svelte';
import { createEntryFromTemplate, deleteEntryField, retypeEntryField, saveEntryAsTemplate } from '../../src/lib/views/codex/templates';
import { addDraftSection, applyDraft, createTemplate, draftOf, moveBy, removeDraftField } from '../../src/lib/views/codex/templateDraft';
import { FakeTransport } from './fake-transport';

let fake: FakeTransport;
let made = 0;
const sent = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args as Record<string, any>);

beforeEach(() => {
  resetAppState();
  resetCodexView();
  made = 0;
  fake = new FakeTransport('main');
  const echo = (prefix: string, shape: (a: any) => object) => (a: any) => ({ id: `${prefix}${++made}`, ...shape(a) });
  fake.on('create_codex_entry', echo('e', (a) => ({ entry_type: a.entryType, name: a.name, aliases: '[]', fields: '{}', portrait_path: null, position: 0 })));
  fake.on('create_codex_entry_section', echo('es', (a) => ({ entry_id: a.entryId, title: a.title, position: a.position, template_section_id: a.templateSectionId ?? null })));
  fake.on('create_codex_entry_field', echo('ef', (a) => ({ section_id: a.sectionId, label: a.label, field_type: a.fieldType, options: a.options, position: a.position, template_field_id: a.templateFieldId ?? null })));
  fake.on('create_codex_template', echo('t', (a) => ({ name: a.name })));
  fake.on('create_codex_template_section', echo('ts', (a) => ({ template_id: a.templateId, title: a.title, position: a.position })));
  fake.on('create_codex_template_field', echo('tf', (a) => ({ template_id: a.templateId, section_id: a.sectionId, label: a.label, field_type: a.fieldType, options: a.options, position: a.position })));
  fake.on('create_codex_type_option', echo('o', (a) => ({ category: a.category, name: a.name, color: a.color })));
  for (const list of ['get_codex_templates', 'get_codex_template_sections', 'get_codex_template_fields', 'get_codex_entry_sections', 'get_codex_entry_fields']) fake.on(list, []);
  setTransport(fake);
});

afterEach(() => {
  setTransport(null);
  vi.useRealTimers();
});

function entry(id: string, fields = '{}') {
  return { id, entry_type: 'character', name: id, aliases: '[]', portrait_path: null, fields, position: 0 };
}

describe('saving the open entry', () => {
  it('unreadable fields open empty; the first save writes an object', async () => {
    appState.codexEntries = [entry('a', 'not json')];
    await openCodexEntryNow('a');
    expect(codexView.copy!.values).toEqual({ notes: '', summary: '', category: '' });
    setValue('summary', 'A cook');
    await closeEntry();
    const [update] = sent('update_codex_entry');
    expect(JSON.parse(update.fields)).toEqual({ notes: '', summary: 'A cook', category: '' });
  });

  it('a name typed and the entry closed within the delay is saved once', async () => {
    vi.useFakeTimers();
    appState.codexEntries = [entry('a')];
    await openCodexEntryNow('a');
    setName('Ann');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 100);
    expect(sent('update_codex_entry')).toHaveLength(0);
    await closeEntry();
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS * 2);
    expect(sent('update_codex_entry').map((u) => u.name)).toEqual(['Ann']);
    expect(appState.codexEntries[0].name).toBe('Ann');
  });

  it('an unchanged entry is not saved', async () => {
    appState.codexEntries = [entry('a', '{"summary":"x"}')];
    await openCodexEntryNow('a');
    setValue('summary', 'x');
    await closeEntry();
    expect(sent('update_codex_entry')).toHaveLength(0);
  });
});

describe('option lists', () => {
  it('refuses built-in and present values silently; new ones take the next colour', async () => {
    expect(await addTypeOption('character_role', 'Protagonist')).toBe(false);
    expect(await addTypeOption('character_role', '  ')).toBe(false);
    expect(await addTypeOption('character_role', ' Mentor ')).toBe(true);
    expect(await addTypeOption('character_role', 'Mentor')).toBe(false);
    expect(await addTypeOption('character_role', 'Rival')).toBe(true);
    expect(sent('create_codex_type_option')).toEqual([
      { category: 'character_role', name: 'Mentor', color: '#8a7a63' },
      { category: 'character_role', name: 'Rival', color: '#d4a853' }
    ]);
    expect(appState.codexTypeOptions.character_role.map((o: any) => o.name)).toEqual(['Mentor', 'Rival']);
  });

  it('a custom category value is added to its list when the entry opens', async () => {
    appState.codexEntries = [{ ...entry('a', '{"category":" Guild "}'), entry_type: 'factions' }];
    await openCodexEntryNow('a');
    expect(sent('create_codex_type_option')).toEqual([{ category: 'custom_category:factions', name: 'Guild', color: '#8a7a63' }]);
  });
});

describe('entry fields and templates', () => {
  it('an entry from a template without sections gets one untitled group with a null template section', async () => {
    appState.codexTemplates = [{ id: 'T', name: 'Faction' }];
    appState.codexTemplateFields = [
      { id: 'f2', template_id: 'T', section_id: null, label: 'Founded', field_type: 'text', options: '[]', position: 1 },
      { id: 'f1', template_id: 'T', section_id: null, label: 'Leader', field_type: 'text', options: '[]', position: 0 }
    ];
    await createEntryFromTemplate('factions', 'T');
    expect(sent('create_codex_entry_section')).toEqual([expect.objectContaining({ title: '', position: 0, templateSectionId: null })]);
    expect(sent('create_codex_entry_field').map((f) => [f.label, f.position, f.templateFieldId])).toEqual([
      ['Leader', 0, 'f1'],
      ['Founded', 1, 'f2']
    ]);
    const update = sent('update_codex_entry').at(-1)!;
    expect(update.templateId).toBe('T');
    expect(Object.values(JSON.parse(update.fields))).toEqual(['', '']);
    expect(codexView.openId).toBe(update.id);
  });

  it('saving as a template numbers the fields across the whole template', async () => {
    appState.codexEntries = [entry('a')];
    appState.codexEntrySections = [
      { id: 's1', entry_id: 'a', title: 'One', position: 0 },
      { id: 's2', entry_id: 'a', title: 'Two', position: 1 }
    ];
    appState.codexEntryFields = ['x1', 'x2', 'y1', 'y2', 'y3'].map((id, i) => ({
      id,
      section_id: id.startsWith('x') ? 's1' : 's2',
      label: id,
      field_type: 'text',
      options: '[]',
      position: i
    }));
    await saveEntryAsTemplate('a', ' Hero ');
    expect(sent('create_codex_template')).toEqual([{ name: 'Hero' }]);
    expect(sent('create_codex_template_section').map((s) => s.position)).toEqual([0, 1]);
    expect(sent('create_codex_template_field').map((f) => f.position)).toEqual([0, 1, 2, 3, 4]);
    expect(appState.codexEntries[0].template_id).toBeUndefined();
  });

  it('deleting the last field of a group deletes the group', async () => {
    appState.codexEntries = [entry('a')];
    appState.codexEntrySections = [{ id: 's1', entry_id: 'a', title: 'One', position: 0 }];
    appState.codexEntryFields = [{ id: 'x', section_id: 's1', label: 'X', field_type: 'text', options: '[]', position: 0 }];
    await openCodexEntryNow('a');
    await deleteEntryField('x');
    expect(sent('delete_codex_entry_field')).toEqual([{ id: 'x' }]);
    expect(sent('delete_codex_entry_section')).toEqual([{ id: 's1' }]);
    expect(appState.codexEntrySections).toEqual([]);
  });

  it('a drop-down switched to text and back loses its options and asks for new ones', async () => {
    appState.codexEntryFields = [{ id: 'x', section_id: 's1', label: 'X', field_type: 'dropdown', options: '["a"]', position: 0 }];
    expect(await retypeEntryField('x', 'text')).toBe(false);
    expect(await retypeEntryField('x', 'dropdown')).toBe(true);
    expect(sent('update_codex_entry_field').map((u) => [u.fieldType, u.options])).toEqual([
      ['text', '[]'],
      ['dropdown', '[]']
    ]);
  });

  it('a new template starts with one untitled section holding a "Category" drop-down', async () => {
    await createTemplate('Faction');
    expect(sent('create_codex_template_section')).toEqual([expect.objectContaining({ title: '', position: 0 })]);
    expect(sent('create_codex_template_field')).toEqual([expect.objectContaining({ label: 'Category', fieldType: 'dropdown', position: 0, sectionId: 'ts2' })]);
  });

  it('Update deletes, then goes through the sections in order, then the fields (with mapped ids), then the moves', async () => {
    appState.codexTemplateSections = [
      { id: 'A', template_id: 'T', title: 'A', position: 0 },
      { id: 'B', template_id: 'T', title: 'B', position: 1 },
      { id: 'C', template_id: 'T', title: 'C', position: 2 }
    ];
    appState.codexTemplateFields = [{ id: 'F', template_id: 'T', section_id: 'A', label: 'F', field_type: 'text', options: '[]', position: 0 }];
    const d = draftOf('T');
    const sorted = [...d.sections].sort((a, b) => a.position - b.position);
    expect(moveBy(sorted, 'B', -1)).toBe(true);
    expect(d.sections.find((s) => s.id === 'B')!.position).toBe(-1);
    removeDraftField(d, 'F');
    const fresh = addDraftSection(d);
    expect(fresh.position).toBe(3);
    d.fields.push({ id: 'tmpF', template_id: 'T', section_id: fresh.id, label: 'New Field', field_type: 'text', options: '[]', position: 0 });
    d.newFields.push('tmpF');
    d.sections.find((s) => s.id === 'C')!.title = 'Renamed';
    await applyDraft(d);
    const order = fake.calls.map((c) => c.cmd).filter((c) => !c.startsWith('get_'));
    expect(order).toEqual([
      'delete_codex_template_field',
      'rename_codex_template_section',
      'create_codex_template_section',
      'create_codex_template_field',
      'move_codex_template_section'
    ]);
    // the new field goes into the section the backend just made, not the temporary id
    expect(sent('create_codex_template_field')[0].sectionId).toBe('ts1');
    expect(sent('move_codex_template_section')).toEqual([{ id: 'B', newPosition: -1 }]);
  });
});
