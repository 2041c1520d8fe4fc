// The codex's rules as pure functions over its records: categories and their
// values with colours, sorting, search and snippets, the mention strip, moves
// by midpoints, drags, the working copy of an entry, file names and the books
// sent to the exporters. Nothing here touches the page or the store.

import { entryAliases, entryFields, type CodexEntryLike } from '../../codex/matcher';

export { entryAliases, entryFields };

export interface CodexSection {
  id: string;
  name: string;
  icon?: string | null;
  position: number;
}

export interface CodexEntry extends CodexEntryLike {
  id: string;
  entry_type: string;
  name: string;
  aliases: string;
  portrait_path: string | null;
  fields: string;
  position: number;
  created_at?: string | null;
  updated_at?: string | null;
  template_id?: string | null;
}

export interface CodexEntrySection {
  id: string;
  entry_id: string;
  title: string;
  position: number;
  template_section_id?: string | null;
}

export interface CodexEntryField {
  id: string;
  section_id: string;
  label: string;
  field_type: string;
  options: string;
  position: number;
  template_field_id?: string | null;
}

export interface CodexTypeOption {
  id: string;
  category: string;
  name: string;
  color: string;
}

export type TypeOptions = Record<string, CodexTypeOption[]>;

export const BUILTIN_CATEGORIES = ['character', 'location', 'item'] as const;

export const BUILTIN_VALUES: Record<string, Record<string, string>> = {
  character_role: { Protagonist: '#5a8c6e', Antagonist: '#b45050', Supporting: '#5a7aa0', Minor: '#8a7a63' },
  location_type: {
    City: '#5a7a94',
    Building: '#8a7a63',
    Room: '#b06840',
    Country: '#5a8c6e',
    Wilderness: '#5a8c6e',
    Other: '#8b7db8'
  },
  item_type: {
    Object: '#8a7a63',
    Weapon: '#b45050',
    Artifact: '#8b7db8',
    Spell: '#5a7aa0',
    Relic: '#d4a853',
    Other: '#8a7a63'
  }
};

/** The seven colours user options take in turn. */
export const OPTION_COLORS = ['#8a7a63', '#d4a853', '#c9566b', '#5a8c6e', '#5a7a94', '#8b7db8', '#b06840'];

export const TILE_COLORS = ['#d9825b', '#6fae86', '#d2a453', '#7f9bd6', '#b98ad8', '#d07f9c', '#5fb0b4'];

export const ICON_KEYS = [
  'book-user',
  'map-pin',
  'gem',
  'sparkles',
  'users',
  'scroll',
  'crown',
  'swords',
  'building-2',
  'landmark',
  'wand',
  'skull',
  'flame',
  'mountain',
  'heart',
  'shield'
] as const;

export function iconKey(key: string | null | undefined): string {
  return key && (ICON_KEYS as readonly string[]).includes(key) ? key : 'sparkles';
}

const VALUE_KEYS: Record<string, string> = { character: 'role', location: 'loc_type', item: 'item_type' };
const LIST_NAMES: Record<string, string> = { character: 'character_role', location: 'location_type', item: 'item_type' };

/** The fields key holding an entry's category value. */
export function valueKey(category: string): string {
  return VALUE_KEYS[category] ?? 'category';
}

/** The option list of a category's values. */
export function optionList(category: string): string {
  return LIST_NAMES[category] ?? `custom_category:${category}`;
}

export function isBuiltinCategory(id: string): boolean {
  return (BUILTIN_CATEGORIES as readonly string[]).includes(id);
}

/** The colour of a value in a list: built-in first, then the user option of that name. */
export function valueColor(list: string, value: string, options: TypeOptions): string {
  const builtin = BUILTIN_VALUES[list]?.[value];
  if (builtin) return builtin;
  return (options[list] ?? []).find((o) => o.name === value)?.color ?? '';
}

/** An entry's category value and its colour; null without a value. */
export function entryRole(entry: CodexEntry | CodexEntryLike, options: TypeOptions): { text: string; color: string } | null {
  const category = entry.entry_type ?? '';
  const text = entryFields(entry)[valueKey(category)];
  if (typeof text !== 'string' || text === '') return null;
  return { text, color: valueColor(optionList(category), text, options) };
}

export function roleChipStyle(color: string): string {
  return color ? `background:${color}33; color:${color};` : '';
}

export function typeLabel(category: string, sections: readonly CodexSection[]): string {
  const builtin: Record<string, string> = { character: 'Character', location: 'Location', item: 'Item' };
  return builtin[category] ?? sections.find((s) => s.id === category)?.name ?? 'Entry';
}

export const RESERVED_LABELS: Record<string, string> = {
  notes: 'Description',
  summary: 'Summary',
  role: 'Role',
  loc_type: 'Type',
  item_type: 'Type',
  category: 'Category',
  age: 'Age'
};

export function namePlaceholder(category: string): string {
  return ({ character: 'Character name', location: 'Location name', item: 'Item name' } as Record<string, string>)[category] ?? 'Entry name';
}

export function optionListTitle(category: string, sections: readonly CodexSection[]): string {
  const builtin: Record<string, string> = { character: 'Character Roles', location: 'Location Types', item: 'Item Types' };
  if (builtin[category]) return builtin[category];
  const s = sections.find((x) => x.id === category);
  return s ? `${s.name} Categories` : 'Categories';
}

export function sortedSections(sections: readonly CodexSection[]): CodexSection[] {
  return [...sections].sort((a, b) => a.position - b.position);
}

export function tileColor(category: string, sections: readonly CodexSection[]): string {
  const fixed: Record<string, number> = { character: 0, location: 1, item: 2, custom: 3 };
  if (category in fixed) return TILE_COLORS[fixed[category]];
  const at = sortedSections(sections).findIndex((s) => s.id === category);
  return TILE_COLORS[Math.max(0, at) % 7];
}

const collator = new Intl.Collator();

export function entriesOf(category: string, entries: readonly CodexEntry[]): CodexEntry[] {
  return entries
    .filter((e) => e.entry_type === category)
    .sort((a, b) => a.position - b.position || collator.compare(a.name, b.name));
}

export function uncategorized(entries: readonly CodexEntry[], sections: readonly CodexSection[]): CodexEntry[] {
  const ids = new Set(sections.map((s) => s.id));
  return entries.filter((e) => !ids.has(e.entry_type)).sort((a, b) => collator.compare(a.name, b.name));
}

/** White space collapsed; beyond the limit cut at a word end with "…". */
export function excerpt(text: string, limit: number): string {
  const t = text.replace(/\s+/g, ' ').trim();
  if (t.length <= limit) return t;
  const cut = t.slice(0, limit);
  const at = cut.lastIndexOf(' ');
  return (at > 0 ? cut.slice(0, at) : cut).trimEnd() + '…';
}

/** Up to six entries edited after they were made, newest first. */
export function recentlyEdited(entries: readonly CodexEntry[]): CodexEntry[] {
  return entries
    .filter((e) => e.updated_at && e.updated_at !== e.created_at)
    .sort((a, b) => String(b.updated_at).localeCompare(String(a.updated_at)))
    .slice(0, 6);
}

// ---------------------------------------------------------------------------
// Search

export function entryMatches(entry: CodexEntry, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (q === '') return true;
  if (entry.name.toLowerCase().includes(q)) return true;
  if (entryAliases(entry).some((a) => a.toLowerCase().includes(q))) return true;
  return Object.values(entryFields(entry)).some((v) => typeof v === 'string' && v.toLowerCase().includes(q));
}

export interface Snippet {
  place: string;
  before: string;
  match: string;
  after: string;
}

function cutAround(text: string, at: number, length: number): Omit<Snippet, 'place'> {
  const startCut = Math.max(0, at - 28);
  const endCut = Math.min(text.length, at + length + 40);
  const squash = (t: string) => t.replace(/\s+/g, ' ');
  return {
    before: (startCut > 0 ? '…' : '') + squash(text.slice(startCut, at)),
    match: squash(text.slice(at, at + length)),
    after: squash(text.slice(at + length, endCut)) + (endCut < text.length ? '…' : '')
  };
}

/** Where a search found an entry whose name does not hold the text; null otherwise. */
export function searchSnippet(entry: CodexEntry, query: string, fieldLabels: Record<string, string>): Snippet | null {
  const q = query.trim().toLowerCase();
  if (q === '' || entry.name.toLowerCase().includes(q)) return null;
  for (const alias of entryAliases(entry)) {
    const at = alias.toLowerCase().indexOf(q);
    if (at >= 0) return { place: 'Also called', ...cutAround(alias, at, q.length) };
  }
  for (const [key, value] of Object.entries(entryFields(entry))) {
    if (key === 'media' || key === 'match_case' || typeof value !== 'string') continue;
    const at = value.toLowerCase().indexOf(q);
    if (at < 0) continue;
    const place = key === 'not_names' ? 'Not this entry' : (RESERVED_LABELS[key] ?? fieldLabels[key]);
    if (!place) continue;
    return { place, ...cutAround(value, at, q.length) };
  }
  return null;
}

// ---------------------------------------------------------------------------
// Mention strip

export interface StripCell {
  label: string;
  count: number;
  firstWithCount: string | null;
}

export function stripCellCount(stripWidth: number, totalWidth: number): number {
  const room = Math.max(0, stripWidth - totalWidth - 12);
  return Math.max(1, Math.floor((room + 3) / 5));
}

export function stripCells(docs: readonly { id: string; name: string; count: number }[], cells: number): StripCell[] {
  const one = (d: { id: string; name: string; count: number }): StripCell => ({
    label: d.name,
    count: d.count,
    firstWithCount: d.count > 0 ? d.id : null
  });
  if (docs.length <= cells) return docs.map(one);
  const out: StripCell[] = [];
  const n = docs.length;
  for (let i = 0; i < cells; i++) {
    const slice = docs.slice(Math.floor((i * n) / cells), Math.floor(((i + 1) * n) / cells));
    if (slice.length === 0) continue;
    const label = slice.length > 1 ? `${slice[0].name} – ${slice[slice.length - 1].name}` : slice[0].name;
    out.push({
      label,
      count: slice.reduce((s, d) => s + d.count, 0),
      firstWithCount: slice.find((d) => d.count > 0)?.id ?? null
    });
  }
  return out;
}

// ---------------------------------------------------------------------------
// Moves

/** The new position of an item moved one place: the midpoint of the neighbour and the one beyond, or the neighbour ± 1. */
export function midpointMove<T extends { id: string; position: number }>(sorted: readonly T[], id: string, dir: -1 | 1): number | null {
  const at = sorted.findIndex((x) => x.id === id);
  const n = sorted[at + dir];
  if (at < 0 || !n) return null;
  const b = sorted[at + 2 * dir];
  return b ? (n.position + b.position) / 2 : n.position + dir;
}

export interface DropTarget {
  category: string;
  entryId: string | null;
  after: boolean;
}

/** The category's new order after dropping an entry; null when nothing would change. */
export function planEntryDrop(
  entries: readonly CodexEntry[],
  dragged: CodexEntry,
  target: DropTarget
): { order: CodexEntry[]; index: number } | null {
  const list = entriesOf(target.category, entries).filter((e) => e.id !== dragged.id);
  let index = list.length;
  if (target.entryId) {
    const at = list.findIndex((e) => e.id === target.entryId);
    if (at < 0) return null;
    index = at + (target.after ? 1 : 0);
  }
  index = Math.max(0, Math.min(index, list.length));
  const order = [...list];
  order.splice(index, 0, dragged);
  if (dragged.entry_type === target.category) {
    const before = entriesOf(target.category, entries).map((e) => e.id);
    if (before.join('\n') === order.map((e) => e.id).join('\n')) return null;
  }
  return { order, index };
}

// ---------------------------------------------------------------------------
// Working copy

export interface WorkingCopy {
  name: string;
  aliases: string[];
  values: Record<string, string>;
}

export function workingCopyOf(entry: CodexEntry, fieldIds: readonly string[]): WorkingCopy {
  const values: Record<string, string> = { notes: '', summary: '', category: '' };
  for (const id of fieldIds) values[id] = '';
  Object.assign(values, entryFields(entry));
  return { name: entry.name, aliases: entryAliases(entry), values };
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : v == null ? '' : String(v);
}

export function workingCopyChanged(entry: CodexEntry, copy: WorkingCopy): boolean {
  if (entry.name !== copy.name) return true;
  if (JSON.stringify(entryAliases(entry)) !== JSON.stringify(copy.aliases)) return true;
  const stored = entryFields(entry);
  for (const k of new Set([...Object.keys(stored), ...Object.keys(copy.values)])) {
    if (text(stored[k]) !== text(copy.values[k])) return true;
  }
  return false;
}

/** The stored fields with the working values over them, deleted fields removed. */
export function mergedFields(entry: CodexEntry, copy: WorkingCopy, deleted: Iterable<string>): Record<string, string> {
  const out: Record<string, string> = { ...entryFields(entry), ...copy.values };
  for (const id of deleted) delete out[id];
  return out;
}

export function mediaList(value: unknown): string[] {
  if (typeof value === 'string') {
    try {
      const parsed = JSON.parse(value);
      if (Array.isArray(parsed)) return parsed.filter((x): x is string => typeof x === 'string' && x !== '');
      if (typeof parsed === 'string') return parsed ? [parsed] : [];
    } catch {
      return value ? [value] : [];
    }
  }
  if (Array.isArray(value)) return value.filter((x): x is string => typeof x === 'string' && x !== '');
  return [];
}

export function parseOptions(text: unknown): string[] {
  if (typeof text !== 'string') return [];
  try {
    const v = JSON.parse(text);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

/** An entry's groups by position, each with its fields by position. */
export function entryGroups(
  entryId: string,
  sections: readonly CodexEntrySection[],
  fields: readonly CodexEntryField[]
): { section: CodexEntrySection; fields: CodexEntryField[] }[] {
  return sections
    .filter((s) => s.entry_id === entryId)
    .sort((a, b) => a.position - b.position)
    .map((section) => ({
      section,
      fields: fields.filter((f) => f.section_id === section.id).sort((a, b) => a.position - b.position)
    }));
}

export function isLongGroup(fields: readonly CodexEntryField[]): boolean {
  return fields.length > 0 && fields.every((f) => f.field_type === 'textarea');
}

// ---------------------------------------------------------------------------
// Layout

export function sidebarWidth(stored: unknown, windowWidth: number): number {
  const n = Number(stored);
  const start = Number.isFinite(n) && n > 0 ? n : Math.min(340, Math.max(240, Math.round(0.22 * windowWidth)));
  return clampSidebar(start, windowWidth);
}

export function clampSidebar(width: number, windowWidth: number): number {
  return Math.min(Math.max(200, Math.round(0.5 * windowWidth)), Math.max(200, width));
}

// ---------------------------------------------------------------------------
// Exports

const UNSAFE = /[\\/:*?"<>|]/g;

/** A name the file system takes: no path or reserved characters, one space between words, at most 80 characters. */
export function safeFileName(name: string): string {
  const clean = name.replace(UNSAFE, '').replace(/\s+/g, ' ').trim();
  // Cut between code points: half of a surrogate pair cannot be written as UTF-8.
  const cut = [...clean].slice(0, 80).join('').trim();
  return cut || 'Codex Entry';
}

export interface Appearance {
  name: string;
  count: number;
}

export interface SheetEntry {
  name: string;
  section: string;
  role: string;
  role_color: string;
  summary: string;
  description: string;
  aliases: string[];
  portrait: string | null;
  identity: { label: string; value: string; long: boolean }[];
  groups: { title: string; fields: { label: string; value: string; long: boolean }[] }[];
  gallery: string[];
  appears_in: Appearance[];
}

export interface CodexBook {
  title: string;
  subtitle: string;
  front_matter: boolean;
  entries: SheetEntry[];
}

export function sheetEntry(
  entry: CodexEntry,
  sections: readonly CodexSection[],
  options: TypeOptions,
  groups: { section: CodexEntrySection; fields: CodexEntryField[] }[],
  appearances: Appearance[]
): SheetEntry {
  const values = entryFields(entry);
  const role = entryRole(entry, options);
  const roleText = role?.text ?? '';
  const identity: SheetEntry['identity'] = [];
  for (const [key, label] of [
    ['age', 'Age'],
    ['category', 'Category']
  ]) {
    const v = values[key];
    if (typeof v === 'string' && v !== '' && v !== roleText) identity.push({ label, value: v, long: false });
  }
  return {
    name: entry.name,
    section: sections.find((s) => s.id === entry.entry_type)?.name ?? typeLabel(entry.entry_type, sections),
    role: roleText,
    role_color: role?.color ?? '',
    summary: text(values.summary),
    description: text(values.notes),
    aliases: entryAliases(entry),
    portrait: entry.portrait_path || null,
    identity,
    groups: groups
      .map((g) => ({
        title: g.section.title ?? '',
        fields: g.fields
          .map((f) => ({ label: f.label, value: text(values[f.id]), long: f.field_type === 'textarea' }))
          .filter((f) => f.value !== '')
      }))
      .filter((g) => g.fields.length > 0),
    gallery: mediaList(values.media),
    appears_in: appearances
  };
}

// ---------------------------------------------------------------------------
// Import

export interface ImportPreviewEntry {
  id: string;
  name: string;
  section: string;
  detail: string;
  already_here: boolean;
}

export function importFilter(entries: readonly ImportPreviewEntry[], query: string): ImportPreviewEntry[] {
  const q = query.trim().toLowerCase();
  if (q === '') return [...entries];
  return entries.filter((e) => `${e.name} ${e.detail}`.toLowerCase().includes(q));
}

export function importGroups(entries: readonly ImportPreviewEntry[]): { section: string; entries: ImportPreviewEntry[] }[] {
  const out: { section: string; entries: ImportPreviewEntry[] }[] = [];
  for (const e of entries) {
    let g = out.find((x) => x.section === e.section);
    if (!g) out.push((g = { section: e.section, entries: [] }));
    g.entries.push(e);
  }
  return out;
}

export function importToast(added: number, updated: number, book: string): string {
  const parts: string[] = [];
  if (added > 0) parts.push(`added ${added} ${added === 1 ? 'entry' : 'entries'}`);
  if (updated > 0) parts.push(`updated ${updated}`);
  const joined = parts.join(', ');
  return joined.charAt(0).toUpperCase() + joined.slice(1) + ` from ${book}.`;
}

export function plural(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}
