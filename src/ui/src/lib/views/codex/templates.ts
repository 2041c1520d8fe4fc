// Codex templates and an entry's fields: entries made from a template, an
// entry's layout saved as a template, adding, retyping and deleting fields.

import { api } from '../../client/api';
import { updateCodexEntryRecord } from '../../codex/entries';
import { appState } from '../../stores/app.svelte';
import type { CodexEntryField, CodexEntrySection } from './model';
import { codexView, groupsOf, openCodexEntryNow, saveNow, scheduleSave } from './store.svelte';

export interface CodexTemplate {
  id: string;
  name: string;
}
export interface CodexTemplateSection {
  id: string;
  template_id: string;
  title: string;
  position: number;
}
export interface CodexTemplateField {
  id: string;
  template_id: string;
  section_id: string | null;
  label: string;
  field_type: string;
  options: string;
  position: number;
}

export const FIELD_TYPES = [
  { id: 'text', label: 'Text' },
  { id: 'textarea', label: 'Multi-line' },
  { id: 'dropdown', label: 'Dropdown' }
] as const;

const byPosition = <T extends { position: number }>(a: T, b: T) => a.position - b.position;

/** A template's groups: its sections with their fields, or one untitled group of all fields when it has no sections. */
export function templateGroups(
  templateId: string,
  sections: readonly CodexTemplateSection[],
  fields: readonly CodexTemplateField[]
): { section: CodexTemplateSection | null; fields: CodexTemplateField[] }[] {
  const own = sections.filter((s) => s.template_id === templateId).sort(byPosition);
  const ownFields = fields.filter((f) => f.template_id === templateId).sort(byPosition);
  const groups =
    own.length === 0
      ? [{ section: null, fields: ownFields }]
      : own.map((section) => ({ section, fields: ownFields.filter((f) => f.section_id === section.id) }));
  return groups.filter((g) => g.fields.length > 0);
}

/** Creates an entry of a category from a template, opens it and focuses its name. */
export async function createEntryFromTemplate(category: string, templateId: string): Promise<void> {
  await saveNow();
  const entry = await api.createCodexEntry(category, 'New Entry');
  appState.codexEntries = [...appState.codexEntries, entry];
  const groups = templateGroups(
    templateId,
    appState.codexTemplateSections as CodexTemplateSection[],
    appState.codexTemplateFields as CodexTemplateField[]
  );
  const values: Record<string, string> = {};
  for (const [i, g] of groups.entries()) {
    const section = await api.createCodexEntrySection(entry.id, g.section?.title ?? '', i, g.section?.id ?? null);
    appState.codexEntrySections = [...appState.codexEntrySections, section];
    for (const [j, f] of g.fields.entries()) {
      const field = await api.createCodexEntryField(section.id, f.label, f.field_type, f.options || '[]', j, f.id);
      appState.codexEntryFields = [...appState.codexEntryFields, field];
      values[field.id] = '';
    }
  }
  await updateCodexEntryRecord(entry.id, {
    aliases: '[]',
    portrait_path: null,
    fields: JSON.stringify(values),
    template_id: templateId
  });
  await openCodexEntryNow(entry.id);
  codexView.focusName++;
}

/** Saves an entry's groups and fields as a new template; the entry stays unlinked. */
export async function saveEntryAsTemplate(entryId: string, name: string): Promise<void> {
  if (codexView.savingTemplate) return;
  codexView.savingTemplate = true;
  try {
    const template = await api.createCodexTemplate(name.trim());
    appState.codexTemplates = [...appState.codexTemplates, template];
    let position = 0;
    for (const [i, g] of groupsOf(entryId).entries()) {
      const section = await api.createCodexTemplateSection(template.id, g.section.title, i);
      appState.codexTemplateSections = [...appState.codexTemplateSections, section];
      for (const f of g.fields) {
        const field = await api.createCodexTemplateField(template.id, f.label, f.field_type, position++, section.id, f.options || '[]');
        appState.codexTemplateFields = [...appState.codexTemplateFields, field];
      }
    }
  } finally {
    codexView.savingTemplate = false;
  }
}

function entryFields(): CodexEntryField[] {
  return appState.codexEntryFields as CodexEntryField[];
}

/** Adds a field to an entry: in a new group (groupTitle given) or an existing one (sectionId). */
export async function addEntryField(
  entryId: string,
  target: { sectionId: string } | { groupTitle: string },
  label: string,
  fieldType: string,
  options: readonly string[]
): Promise<void> {
  let sectionId: string;
  let position: number;
  if ('sectionId' in target) {
    sectionId = target.sectionId;
    position = entryFields().filter((f) => f.section_id === sectionId).length;
  } else {
    const groups = groupsOf(entryId).length;
    const section = await api.createCodexEntrySection(entryId, target.groupTitle.trim(), groups, null);
    appState.codexEntrySections = [...appState.codexEntrySections, section];
    sectionId = section.id;
    position = 0;
  }
  const field = await api.createCodexEntryField(
    sectionId,
    label.trim(),
    fieldType,
    JSON.stringify(fieldType === 'dropdown' ? options : []),
    position,
    null
  );
  appState.codexEntryFields = [...appState.codexEntryFields, field];
  if (codexView.copy && codexView.openId === entryId) codexView.copy.values[field.id] = '';
}

function storeField(next: CodexEntryField): void {
  appState.codexEntryFields = entryFields().map((f) => (f.id === next.id ? next : f));
}

export async function renameEntryField(id: string, label: string): Promise<void> {
  const f = entryFields().find((x) => x.id === id);
  const t = label.trim();
  if (!f || t === '' || t === f.label) return;
  await api.updateCodexEntryField(id, t, f.field_type, f.options);
  storeField({ ...f, label: t });
}

/** Changes a field's type; options survive only for drop-downs. Answers whether its option dialog should open. */
export async function retypeEntryField(id: string, fieldType: string): Promise<boolean> {
  const f = entryFields().find((x) => x.id === id);
  if (!f || f.field_type === fieldType) return false;
  const options = fieldType === 'dropdown' ? f.options : '[]';
  await api.updateCodexEntryField(id, f.label, fieldType, options);
  storeField({ ...f, field_type: fieldType, options });
  let list: unknown = [];
  try {
    list = JSON.parse(options);
  } catch {
    list = [];
  }
  return fieldType === 'dropdown' && (!Array.isArray(list) || list.length === 0);
}

export async function setEntryFieldOptions(id: string, options: string[]): Promise<void> {
  const f = entryFields().find((x) => x.id === id);
  if (!f) return;
  const text = JSON.stringify(options);
  storeField({ ...f, options: text });
  await api.updateCodexEntryField(id, f.label, f.field_type, text);
}

/** Deletes a field (and its group when it was the last one there). */
export async function deleteEntryField(id: string): Promise<void> {
  const f = entryFields().find((x) => x.id === id);
  if (!f) return;
  if (!codexView.deleted.includes(id)) codexView.deleted = [...codexView.deleted, id];
  await api.deleteCodexEntryField(id);
  appState.codexEntryFields = entryFields().filter((x) => x.id !== id);
  if (codexView.copy && id in codexView.copy.values) {
    delete codexView.copy.values[id];
    scheduleSave();
  }
  if (!entryFields().some((x) => x.section_id === f.section_id)) {
    await api.deleteCodexEntrySection(f.section_id);
    appState.codexEntrySections = (appState.codexEntrySections as CodexEntrySection[]).filter((s) => s.id !== f.section_id);
  }
}

export async function renameEntrySection(id: string, title: string): Promise<void> {
  const s = (appState.codexEntrySections as CodexEntrySection[]).find((x) => x.id === id);
  const t = title.trim();
  if (!s || t === s.title) return;
  await api.renameCodexEntrySection(id, t);
  appState.codexEntrySections = (appState.codexEntrySections as CodexEntrySection[]).map((x) => (x.id === id ? { ...x, title: t } : x));
}
