// The templates manager's working copy of one template: edits stay local
// until Update sends them, in a fixed order, and rereads the lists.

import { api } from '../../client/api';
import { appState } from '../../stores/app.svelte';
import type { CodexTemplateField, CodexTemplateSection } from './templates';

export interface TemplateDraft {
  templateId: string;
  sections: CodexTemplateSection[];
  fields: CodexTemplateField[];
  newSections: string[];
  newFields: string[];
  deletedSections: string[];
  deletedFields: string[];
}

const byPosition = <T extends { position: number }>(a: T, b: T) => a.position - b.position;

export function draftOf(templateId: string): TemplateDraft {
  return {
    templateId,
    sections: (appState.codexTemplateSections as CodexTemplateSection[])
      .filter((s) => s.template_id === templateId)
      .map((s) => ({ ...s }))
      .sort(byPosition),
    fields: (appState.codexTemplateFields as CodexTemplateField[])
      .filter((f) => f.template_id === templateId)
      .map((f) => ({ ...f }))
      .sort(byPosition),
    newSections: [],
    newFields: [],
    deletedSections: [],
    deletedFields: []
  };
}

export function newId(): string {
  return typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : `tmp-${Math.random().toString(36).slice(2)}`;
}

export function addDraftSection(d: TemplateDraft): CodexTemplateSection {
  const last = d.sections[d.sections.length - 1];
  const s = { id: newId(), template_id: d.templateId, title: '', position: last ? last.position + 1 : 0 };
  d.sections.push(s);
  d.newSections.push(s.id);
  return s;
}

export function sectionFields(d: TemplateDraft, sectionId: string): CodexTemplateField[] {
  return d.fields.filter((f) => f.section_id === sectionId).sort(byPosition);
}

export function addDraftField(d: TemplateDraft, sectionId: string): CodexTemplateField {
  const own = sectionFields(d, sectionId);
  const last = own[own.length - 1];
  const f = {
    id: newId(),
    template_id: d.templateId,
    section_id: sectionId,
    label: 'New Field',
    field_type: 'text',
    options: '[]',
    position: last ? last.position + 1 : 0
  };
  d.fields.push(f);
  d.newFields.push(f.id);
  return f;
}

/** Moves an item one place among its sorted siblings by the midpoint rule. */
export function moveBy<T extends { id: string; position: number }>(sorted: T[], id: string, dir: -1 | 1): boolean {
  const at = sorted.findIndex((x) => x.id === id);
  const n = sorted[at + dir];
  if (at < 0 || !n) return false;
  const b = sorted[at + 2 * dir];
  sorted[at].position = b ? (n.position + b.position) / 2 : n.position + dir;
  return true;
}

export function removeDraftSection(d: TemplateDraft, id: string): void {
  d.sections = d.sections.filter((s) => s.id !== id);
  const gone = new Set(d.fields.filter((x) => x.section_id === id).map((f) => f.id));
  d.fields = d.fields.filter((f) => !gone.has(f.id));
  d.newFields = d.newFields.filter((x) => !gone.has(x));
  if (d.newSections.includes(id)) d.newSections = d.newSections.filter((x) => x !== id);
  else d.deletedSections.push(id);
}

export function removeDraftField(d: TemplateDraft, id: string): void {
  d.fields = d.fields.filter((f) => f.id !== id);
  if (d.newFields.includes(id)) d.newFields = d.newFields.filter((x) => x !== id);
  else d.deletedFields.push(id);
}

/** Sends the working copy's changes, then rereads the template and entry lists. */
export async function applyDraft(d: TemplateDraft): Promise<void> {
  const storedSections = new Map((appState.codexTemplateSections as CodexTemplateSection[]).map((s) => [s.id, s]));
  const storedFields = new Map((appState.codexTemplateFields as CodexTemplateField[]).map((f) => [f.id, f]));
  for (const id of d.deletedFields) await api.deleteCodexTemplateField(id);
  for (const id of d.deletedSections) await api.deleteCodexTemplateSection(id);
  const ids = new Map<string, string>();
  for (const s of [...d.sections].sort(byPosition)) {
    if (d.newSections.includes(s.id)) {
      const made = await api.createCodexTemplateSection(d.templateId, s.title, s.position);
      ids.set(s.id, made.id);
    } else if (storedSections.get(s.id)?.title !== s.title) {
      await api.renameCodexTemplateSection(s.id, s.title);
    }
  }
  for (const f of d.fields) {
    if (!f.section_id) continue;
    if (d.newFields.includes(f.id)) {
      await api.createCodexTemplateField(d.templateId, f.label, f.field_type, f.position, ids.get(f.section_id) ?? f.section_id, f.options);
    } else {
      const old = storedFields.get(f.id);
      if (old && (old.label !== f.label || old.field_type !== f.field_type || old.options !== f.options)) {
        await api.updateCodexTemplateField(f.id, f.label, f.field_type, f.options);
      }
    }
  }
  for (const s of d.sections) {
    const old = storedSections.get(s.id);
    if (old && old.position !== s.position) await api.moveCodexTemplateSection(s.id, s.position);
  }
  for (const f of d.fields) {
    const old = storedFields.get(f.id);
    if (old && old.position !== f.position) await api.moveCodexTemplateField(f.id, f.position);
  }
  const [templates, sections, fields, entrySections, entryFields] = await Promise.all([
    api.getCodexTemplates(),
    api.getCodexTemplateSections(),
    api.getCodexTemplateFields(),
    api.getCodexEntrySections(),
    api.getCodexEntryFields()
  ]);
  appState.codexTemplates = templates;
  appState.codexTemplateSections = sections;
  appState.codexTemplateFields = fields;
  appState.codexEntrySections = entrySections;
  appState.codexEntryFields = entryFields;
}

/** A new template starts with one untitled section holding a "Category" drop-down. */
export async function createTemplate(name: string): Promise<string> {
  const template = await api.createCodexTemplate(name.trim());
  appState.codexTemplates = [...appState.codexTemplates, template];
  const section = await api.createCodexTemplateSection(template.id, '', 0);
  appState.codexTemplateSections = [...appState.codexTemplateSections, section];
  const field = await api.createCodexTemplateField(template.id, 'Category', 'dropdown', 0, section.id);
  appState.codexTemplateFields = [...appState.codexTemplateFields, field];
  return template.id;
}

export async function deleteTemplate(id: string): Promise<void> {
  appState.codexTemplates = appState.codexTemplates.filter((t: { id: string }) => t.id !== id);
  appState.codexTemplateSections = (appState.codexTemplateSections as CodexTemplateSection[]).filter((s) => s.template_id !== id);
  appState.codexTemplateFields = (appState.codexTemplateFields as CodexTemplateField[]).filter((f) => f.template_id !== id);
  await api.deleteCodexTemplate(id);
  const [entrySections, entryFields] = await Promise.all([api.getCodexEntrySections(), api.getCodexEntryFields()]);
  appState.codexEntrySections = entrySections;
  appState.codexEntryFields = entryFields;
}

export async function renameTemplate(id: string, name: string): Promise<void> {
  const t = name.trim();
  if (!t) return;
  appState.codexTemplates = appState.codexTemplates.map((x: { id: string }) => (x.id === id ? { ...x, name: t } : x));
  await api.renameCodexTemplate(id, t);
}
