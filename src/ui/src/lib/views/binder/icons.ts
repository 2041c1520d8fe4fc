// Icon names of binder rows by document type (the artwork is a small set of
// SVG paths drawn by BinderIcon.svelte).

import type { DocumentRow } from '../../stores/app.svelte';

const DRAFT_ICONS: Record<string, string> = {
  chapter: 'chapter',
  part: 'part',
  full_page_image: 'image',
  title_page: 'title',
  copyright: 'copyright',
  dedication: 'dedication',
  epigraph: 'epigraph',
  foreword: 'preface',
  preface: 'preface',
  toc: 'toc',
  about_author: 'person',
  acknowledgments: 'thanks',
  also_by: 'books',
  glossary: 'glossary',
  references: 'references',
  index: 'index',
  teaser: 'teaser',
  book_club: 'teaser',
  note: 'note'
};

export function draftIcon(doc: DocumentRow, open: boolean): string {
  if (doc.doc_type === 'folder') return open ? 'folder-open' : 'folder';
  return DRAFT_ICONS[doc.doc_type] ?? 'page';
}

const RESEARCH_ICONS: Record<string, string> = {
  note: 'note',
  chapter: 'note',
  scene: 'note',
  part: 'part',
  title_page: 'title',
  glossary: 'title',
  copyright: 'copyright',
  dedication: 'dedication',
  epigraph: 'epigraph',
  foreword: 'preface',
  preface: 'preface',
  toc: 'toc',
  about_author: 'person',
  acknowledgments: 'thanks',
  teaser: 'thanks',
  book_club: 'thanks',
  also_by: 'books'
};

const FILE_ICONS: Record<string, string> = { image: 'image', pdf: 'pdf', text: 'text', docx: 'docx' };

export function researchIcon(doc: DocumentRow, open: boolean): string {
  if (doc.doc_type === 'folder') return open ? 'folder-open' : 'folder';
  const byType = RESEARCH_ICONS[doc.doc_type];
  if (byType) return byType;
  return FILE_ICONS[String(doc.file_type ?? '')] ?? 'file';
}

export function trashIcon(doc: DocumentRow): string {
  if (doc.doc_type === 'folder') return 'folder';
  if (doc.doc_type === 'chapter' || doc.doc_type === 'part' || doc.doc_type === 'note') return doc.doc_type;
  return 'page';
}

/** 14 px artwork, one path (or several) per icon name. */
export const ICON_PATHS: Record<string, string> = {
  folder: 'M1.5 3.5h4l1.5 1.5h5.5v6.5h-11z',
  'folder-open': 'M1.5 3.5h4l1.5 1.5h5v1.5M1.5 3.5v8h10l1.5-5h-10l-1.5 5',
  chapter: 'M3 1.5h6l2.5 2.5v8.5h-8.5zM5 6h4.5M5 8h4.5M5 10h3',
  part: 'M2.5 2h9v10h-9zM2.5 5h9',
  image: 'M1.5 2.5h11v9h-11zM3 10l3-3.5 2 2 1.5-1.5 2 3',
  title: 'M3 1.5h8v11h-8zM5 5h4M6 7h2',
  copyright: 'M7 1.5a5.5 5.5 0 1 0 0.01 0M9 5.2a2.5 2.5 0 1 0 0 3.6',
  dedication: 'M7 12s-5-3-5-6.5a2.5 2.5 0 0 1 5-0.5 2.5 2.5 0 0 1 5 0.5c0 3.5-5 6.5-5 6.5z',
  epigraph: 'M3 4.5h3v3h-2l-1 2.5M8 4.5h3v3h-2l-1 2.5',
  preface: 'M3 1.5h8v11h-8zM5 4h4M5 6h4M5 8h4',
  toc: 'M2 3h1M5 3h7M2 6h1M5 6h7M2 9h1M5 9h7M2 12h1M5 12h7',
  person: 'M7 2a2.5 2.5 0 1 0 0.01 0M2.5 12.5c0-3 2-4.5 4.5-4.5s4.5 1.5 4.5 4.5',
  thanks: 'M7 12s-5-3-5-6.5a2.5 2.5 0 0 1 5-0.5 2.5 2.5 0 0 1 5 0.5c0 3.5-5 6.5-5 6.5z',
  books: 'M2 2h3v10h-3zM6 2h3v10h-3zM10 3l2 0.5-1.5 8.5-2-0.5',
  glossary: 'M3 1.5h8v11h-8zM5 4h2M5 6h4M5 8h2M5 10h4',
  references: 'M3 1.5h8v11h-8zM5 4h4M5 6h4M4.5 9h1M6.5 9h3',
  index: 'M3 1.5h8v11h-8zM5 4h1M7 4h2M5 7h1M7 7h2M5 10h1M7 10h2',
  teaser: 'M2 3h10v7h-6l-3 2.5v-2.5h-1z',
  note: 'M2.5 2.5h9v6l-3 3h-6zM8.5 11.5v-3h3',
  page: 'M3 1.5h5.5l2.5 2.5v8.5h-8zM8.5 1.5v2.5h2.5',
  pdf: 'M3 1.5h5.5l2.5 2.5v8.5h-8zM4.5 9.5h5M4.5 7.5h5',
  text: 'M3 1.5h5.5l2.5 2.5v8.5h-8zM5 6h4M5 8h4M5 10h2',
  docx: 'M3 1.5h5.5l2.5 2.5v8.5h-8zM4.5 6l1 4 1.5-3 1.5 3 1-4',
  file: 'M3 1.5h5.5l2.5 2.5v8.5h-8z'
};
