// The kinds of manuscript a book can be brought in from, in one list: the
// file picker's filter is made from it, and so is every sentence that names
// what the picker takes, so the two cannot tell different stories.

import type { DialogFilter } from './shell';

export interface ManuscriptKind {
  /** As a sentence names it ("Word", "a Scrivener project saved as a .zip"). */
  prose: string;
  /** As the filter's name lists it ("DOCX"). */
  label: string;
  extensions: string[];
}

export const MANUSCRIPT_KINDS: readonly ManuscriptKind[] = [
  { prose: 'Word', label: 'DOCX', extensions: ['docx'] },
  { prose: 'EPUB', label: 'EPUB', extensions: ['epub'] },
  { prose: 'Markdown', label: 'Markdown', extensions: ['md', 'markdown'] },
  { prose: 'a Scrivener project saved as a .zip', label: '.scriv ZIP', extensions: ['zip'] }
];

/** The picker's filters: the manuscript kinds together, then every file. */
export function manuscriptFilters(kinds: readonly ManuscriptKind[] = MANUSCRIPT_KINDS): DialogFilter[] {
  return [
    { name: `Manuscript Files (${kinds.map((k) => k.label).join(', ')})`, extensions: kinds.flatMap((k) => k.extensions) },
    { name: 'All Files', extensions: ['*'] }
  ];
}

/** "Word, EPUB, Markdown, or a Scrivener project saved as a .zip". */
export function manuscriptKindsText(kinds: readonly ManuscriptKind[] = MANUSCRIPT_KINDS): string {
  const names = kinds.map((k) => k.prose);
  if (names.length <= 2) return names.join(' or ');
  return `${names.slice(0, -1).join(', ')}, or ${names[names.length - 1]}`;
}
