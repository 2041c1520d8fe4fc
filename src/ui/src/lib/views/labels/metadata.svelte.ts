// Labels and statuses: the manager's checks, texts and store changes.

import { api } from '../../client/api';
import { appState, patchDocs } from '../../stores/app.svelte';

export type TagKind = 'label' | 'status';

export interface Tag {
  id: string;
  name: string;
  color: string;
  position?: number;
}

export const DEFAULT_COLOR: Record<TagKind, string> = { label: '#6b9fd4', status: '#8a8578' };

const Kind: Record<TagKind, string> = { label: 'Label', status: 'Status' };

export function tagList(kind: TagKind): Tag[] {
  const list = kind === 'label' ? appState.labels : appState.statuses;
  return Array.isArray(list) ? (list as Tag[]) : [];
}

function setTagList(kind: TagKind, list: Tag[]): void {
  if (kind === 'label') appState.labels = list;
  else appState.statuses = list;
}

export function usageCount(kind: TagKind, id: string): number {
  const key = kind === 'label' ? 'label_id' : 'status_id';
  return appState.documents.filter((d) => d[key] === id).length;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function usageBadge(n: number): string {
  return plural(n, 'doc');
}

export function usageTitle(n: number): string {
  return `Used by ${plural(n, 'document')}`;
}

export function deleteText(kind: TagKind, name: string, used: number): string {
  const head = `"${name}" will be permanently deleted.`;
  if (used === 0) return head;
  const verb = used === 1 ? `${used} document is` : `${used} documents are`;
  return `${head} ${verb} currently using this ${kind}; their ${kind} will be cleared (set to none).`;
}

/** The validation error of a new name, or null when it may be added. */
export function addError(kind: TagKind, name: string): string | null {
  const trimmed = name.trim();
  if (!trimmed) return `${Kind[kind]} name cannot be empty.`;
  const lower = trimmed.toLowerCase();
  if (tagList(kind).some((t) => t.name.toLowerCase() === lower)) return `A ${kind} with that name already exists.`;
  return null;
}

export async function addTag(kind: TagKind, name: string, color: string): Promise<Tag> {
  const trimmed = name.trim();
  const row = (kind === 'label' ? await api.createLabel(trimmed, color) : await api.createStatus(trimmed, color)) as Tag;
  setTagList(kind, [...tagList(kind), row]);
  return row;
}

export function recolorTag(kind: TagKind, id: string, color: string): void {
  const tag = tagList(kind).find((t) => t.id === id);
  if (tag) tag.color = color;
  const sent = kind === 'label' ? api.updateLabelColor(id, color) : api.updateStatusColor(id, color);
  sent.catch((err) => console.error(`[labels] update ${kind} colour:`, err));
}

export function renameTag(kind: TagKind, id: string, name: string): void {
  const trimmed = name.trim();
  if (!trimmed) return;
  const tag = tagList(kind).find((t) => t.id === id);
  if (tag) tag.name = trimmed;
  const sent = kind === 'label' ? api.renameLabel(id, trimmed) : api.renameStatus(id, trimmed);
  sent.catch((err) => console.error(`[labels] rename ${kind}:`, err));
}

export async function deleteTag(kind: TagKind, id: string): Promise<void> {
  if (kind === 'label') await api.deleteLabel(id);
  else await api.deleteStatus(id);
  const key = kind === 'label' ? 'label_id' : 'status_id';
  patchDocs(
    appState.documents.filter((d) => d[key] === id).map((d) => d.id),
    () => ({ [key]: null })
  );
  setTagList(
    kind,
    tagList(kind).filter((t) => t.id !== id)
  );
}

/** The manager's opener: the inspector's pills (and tests) set it, the binder shows the dialog. */
export const metadataManagerState = $state({ open: false, tab: 'labels' as 'labels' | 'statuses' });

export function openMetadataManager(tab: 'labels' | 'statuses' = 'labels'): void {
  metadataManagerState.tab = tab;
  metadataManagerState.open = true;
}
