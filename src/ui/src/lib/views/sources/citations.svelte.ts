// The project's reference library in this window: the shared store of
// citation sources, the rules for their ids and labels, searching them,
// and the source types and fields of the source form.

import { invoke } from '../../client/transport';

export interface CitationSource {
  id: string;
  source_type: string;
  title: string;
  authors: string[];
  editors: string[];
  translators: string[];
  year: string;
  container_title: string;
  publisher: string;
  publisher_place: string;
  volume: string;
  issue: string;
  pages: string;
  edition: string;
  doi: string;
  isbn: string;
  url: string;
  accessed: string;
  genre: string;
  organization: string;
  note: string;
  include_uncited: boolean;
}

/** What the citation popover hands its editor on confirming. */
export interface CitationChoice {
  sourceId: string;
  locator: string;
  label: string;
}

export type SourceField = Exclude<keyof CitationSource, 'id' | 'source_type' | 'include_uncited'>;
export const NAME_FIELDS = new Set<SourceField>(['authors', 'editors', 'translators']);

export function newSource(): CitationSource {
  return {
    id: '',
    source_type: 'book',
    title: '',
    authors: [],
    editors: [],
    translators: [],
    year: '',
    container_title: '',
    publisher: '',
    publisher_place: '',
    volume: '',
    issue: '',
    pages: '',
    edition: '',
    doi: '',
    isbn: '',
    url: '',
    accessed: '',
    genre: '',
    organization: '',
    note: '',
    include_uncited: false
  };
}

export const SOURCE_TYPES: [string, string][] = [
  ['book', 'Book'],
  ['article-journal', 'Journal article'],
  ['chapter', 'Book chapter'],
  ['webpage', 'Website'],
  ['thesis', 'Thesis / dissertation'],
  ['report', 'Report'],
  ['article-newspaper', 'Newspaper / magazine'],
  ['paper-conference', 'Conference paper'],
  ['interview', 'Interview'],
  ['video', 'Film / video']
];

const FIRST_FIELDS: Record<string, SourceField[]> = {
  book: ['authors', 'title', 'year', 'publisher', 'publisher_place', 'edition', 'isbn'],
  'article-journal': ['authors', 'title', 'year', 'container_title', 'volume', 'issue', 'pages', 'doi'],
  chapter: ['authors', 'title', 'year', 'container_title', 'editors', 'publisher', 'pages'],
  webpage: ['authors', 'title', 'year', 'container_title', 'url', 'accessed'],
  thesis: ['authors', 'title', 'year', 'genre', 'organization', 'publisher_place'],
  report: ['authors', 'title', 'year', 'organization', 'genre', 'url'],
  'article-newspaper': ['authors', 'title', 'year', 'container_title', 'pages', 'url'],
  'paper-conference': ['authors', 'title', 'year', 'container_title', 'publisher_place', 'pages'],
  interview: ['authors', 'title', 'year', 'note'],
  video: ['authors', 'title', 'year', 'publisher', 'url']
};

const MORE_FIELDS: SourceField[] = [
  'editors',
  'translators',
  'container_title',
  'publisher',
  'publisher_place',
  'volume',
  'issue',
  'pages',
  'edition',
  'doi',
  'isbn',
  'url',
  'accessed',
  'genre',
  'organization',
  'note'
];

export const FIELD_LABELS: Record<SourceField, string> = {
  authors: 'Author(s)',
  editors: 'Editor(s)',
  translators: 'Translator(s)',
  title: 'Title',
  year: 'Year',
  container_title: 'Journal / book / site',
  publisher: 'Publisher',
  publisher_place: 'Place',
  volume: 'Volume',
  issue: 'Issue',
  pages: 'Pages',
  edition: 'Edition',
  doi: 'DOI',
  isbn: 'ISBN',
  url: 'URL',
  accessed: 'Accessed',
  genre: 'Type',
  organization: 'Institution',
  note: 'Note'
};

/** The fields a type shows first, and the further ones shown on request. */
export function fieldsFor(type: string): { first: SourceField[]; more: SourceField[] } {
  const first = FIRST_FIELDS[type] ?? FIRST_FIELDS.book;
  return { first, more: MORE_FIELDS.filter((f) => !first.includes(f)) };
}

// ---------------------------------------------------------------------------
// Ids and labels

function surname(source: Pick<CitationSource, 'authors' | 'editors'>): string {
  const name = source.authors?.[0] ?? source.editors?.[0] ?? '';
  return name.split(',')[0].trim();
}

/** A new source's id: surname (or first title word) and year, made unique among the others. */
export function sourceKey(source: CitationSource, others: readonly CitationSource[], now: () => number = Date.now): string {
  const first = source.authors?.[0]
    ? source.authors[0].split(',')[0]
    : (source.title ?? '').trim().split(/\s+/)[0] || 'source';
  let head = first.toLowerCase().replace(/[^a-z0-9]/g, '');
  if (!head) head = 'source';
  const year = /\d{4}/.exec(source.year ?? '')?.[0] ?? 'nd';
  const base = head + year;
  const taken = new Set(others.filter((o) => o !== source).map((o) => o.id));
  if (!taken.has(base)) return base;
  for (let i = 2; i <= 9999; i++) if (!taken.has(`${base}-${i}`)) return `${base}-${i}`;
  return `${base}-${now()}`;
}

/** "Surname — Title (Year)", the name or the year left out when missing. */
export function sourceListLabel(source: CitationSource): string {
  const name = surname(source);
  const title = source.title || '(untitled)';
  const year = source.year ? ` (${source.year})` : '';
  return name ? `${name} — ${title}${year}` : `${title}${year}`;
}

/** "Surname Year", else the title, else "(untitled)"; a locator follows after a comma. */
export function citationLabel(source: CitationSource, locator = ''): string {
  const parts = [surname(source), (source.year ?? '').trim()].filter((p) => p !== '');
  let label = parts.length > 0 ? parts.join(' ') : source.title || '(untitled)';
  const loc = locator.trim();
  if (loc) label += `, ${loc}`;
  return label;
}

export function filterSources(sources: readonly CitationSource[], query: string): CitationSource[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...sources];
  return sources.filter((s) =>
    [s.title, s.year, s.container_title, s.publisher, ...(s.authors ?? []), ...(s.editors ?? [])]
      .join(' ')
      .toLowerCase()
      .includes(q)
  );
}

/** A blank source is refused: it needs a title or an author. */
export function sourceProblem(source: CitationSource): string | null {
  if ((source.title ?? '').trim() === '' && (source.authors ?? []).length === 0) {
    return 'Give the source at least a title or an author.';
  }
  return null;
}

// ---------------------------------------------------------------------------
// The store

export const citationSources = $state({
  sources: [] as CitationSource[],
  loaded: false,
  saving: false
});

function plain(sources: readonly CitationSource[]): CitationSource[] {
  return JSON.parse(JSON.stringify(sources));
}

export async function loadCitationSources(): Promise<void> {
  try {
    const answer = await invoke<CitationSource[] | null>('get_citation_sources');
    citationSources.sources = Array.isArray(answer) ? answer : [];
  } catch (err) {
    console.error('loadCitationSources:', err);
    citationSources.sources = [];
  }
  citationSources.loaded = true;
}

export async function saveCitationSources(): Promise<void> {
  citationSources.saving = true;
  try {
    await invoke('save_citation_sources', { sources: plain(citationSources.sources) });
  } catch (err) {
    console.error('saveCitationSources:', err);
  } finally {
    citationSources.saving = false;
  }
}

/**
 * Applies one change to the stored list as it stands now, so a source
 * another window added in the meantime is kept, and saves it.
 */
async function changeStored(change: (list: CitationSource[]) => CitationSource[]): Promise<void> {
  citationSources.saving = true;
  try {
    let stored: CitationSource[] = plain(citationSources.sources);
    try {
      const answer = await invoke<CitationSource[] | null>('get_citation_sources');
      if (Array.isArray(answer)) stored = answer;
    } catch (err) {
      console.error('loadCitationSources:', err);
    }
    const next = change(stored);
    citationSources.sources = next;
    try {
      await invoke('save_citation_sources', { sources: plain(next) });
    } catch (err) {
      console.error('saveCitationSources:', err);
    }
  } finally {
    citationSources.saving = false;
  }
}

export function upsertCitationSource(source: CitationSource): Promise<void> {
  const copy = plain([source])[0];
  const local = citationSources.sources;
  const at = local.findIndex((s) => s.id === copy.id);
  citationSources.sources = at >= 0 ? local.map((s, i) => (i === at ? copy : s)) : [...local, copy];
  return changeStored((list) => {
    const i = list.findIndex((s) => s.id === copy.id);
    return i >= 0 ? list.map((s, j) => (j === i ? copy : s)) : [...list, copy];
  });
}

export function removeCitationSource(id: string): Promise<void> {
  citationSources.sources = citationSources.sources.filter((s) => s.id !== id);
  return changeStored((list) => list.filter((s) => s.id !== id));
}

/** Merges a reference file into the library; answers how many sources were added and updated. */
export async function importCitationFile(path: string): Promise<{ added: number; updated: number }> {
  const before = new Map(citationSources.sources.map((s) => [s.id, JSON.stringify(s)]));
  const answer = await invoke<CitationSource[]>('import_citation_file', { path });
  const list = Array.isArray(answer) ? answer : [];
  let added = 0;
  let updated = 0;
  for (const s of list) {
    const was = before.get(s.id);
    if (was === undefined) added++;
    else if (was !== JSON.stringify(s)) updated++;
  }
  citationSources.sources = list;
  await saveCitationSources();
  return { added, updated };
}

/** "Added 3 sources, updated 1." or "Your library is already up to date." */
export function importNotice(added: number, updated: number): string {
  const parts: string[] = [];
  if (added) parts.push(`added ${added} ${added === 1 ? 'source' : 'sources'}`);
  if (updated) parts.push(`updated ${updated}`);
  if (parts.length === 0) return 'Your library is already up to date.';
  const text = parts.join(', ');
  return `${text[0].toUpperCase()}${text.slice(1)}.`;
}
