// Changing codex entries from any screen: the store's copy first (with the
// time of the change), then the backend.
import { api } from '../client/api';
import { appState } from '../stores/app.svelte';
import { entryFields } from './matcher';

type Entry = {
  id: string;
  name: string;
  aliases: string;
  portrait_path: string | null;
  fields: string;
  template_id?: string | null;
  updated_at?: string | null;
};

/** Merges a change into the stored entry, stamps it and sends it. */
export async function updateCodexEntryRecord(id: string, change: Partial<Entry>): Promise<void> {
  const list = appState.codexEntries as Entry[];
  const at = list.findIndex((e) => e.id === id);
  if (at < 0) return;
  const next = { ...list[at], ...change, updated_at: new Date().toISOString() };
  appState.codexEntries = list.map((e, i) => (i === at ? next : e));
  await api.updateCodexEntry(next.id, next.name, next.aliases, next.portrait_path || null, next.fields, next.template_id ?? null);
}

/** Writes some field values of an entry; nothing when every one already holds its value. */
export async function setCodexEntryValues(id: string, values: Record<string, string>): Promise<void> {
  const entry = (appState.codexEntries as Entry[]).find((e) => e.id === id);
  if (!entry) return;
  const fields = entryFields(entry);
  if (Object.entries(values).every(([k, v]) => (fields[k] ?? '') === v)) return;
  await updateCodexEntryRecord(id, { fields: JSON.stringify({ ...fields, ...values }) });
}
