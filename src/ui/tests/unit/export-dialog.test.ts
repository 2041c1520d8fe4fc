import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport } from '../../src/lib/client/transport';
import { appState, resetAppState, type DocumentRow } from '../../src/lib/stores/app.svelte';
import { defaultStyleConfig, styleState } from '../../src/lib/stores/style.svelte';
import {
  draftRows,
  fullPagePictureCount,
  hasStruckText,
  initialTicks,
  markdownSuccessText,
  needsBleedReason,
  readStoredChoices,
  rowIsMixed,
  shareCheck,
  toggleTicks
} from '../../src/lib/views/export/exportLogic';
import { besideBook } from '../../src/lib/client/savePlace';
import {
  buildCompileRequest,
  exportState,
  loadExportSettings,
  openExportDialog,
  resetExportState,
  runExport,
  runPreflight,
  saveReadersCopy,
  shareChapterCount
} from '../../src/lib/views/export/exportState.svelte';
import { FakeTransport } from './fake-transport';

const doc = (id: string, parent: string | null, doc_type = 'chapter', extra: Partial<DocumentRow> = {}): DocumentRow => ({
  id,
  parent_id: parent,
  name: id,
  doc_type,
  ...extra
});

/** A small book: the Draft holds a title page, a copyright page, a part with two chapters, a dedication. */
function fixtureDocs(): DocumentRow[] {
  return [
    doc('draft', null, 'folder'),
    doc('notes', null, 'folder'),
    doc('title', 'draft', 'title_page', { position: 0 }),
    doc('copy', 'draft', 'copyright', { position: 1 }),
    doc('part', 'draft', 'part', { position: 2 }),
    doc('ch2', 'part', 'chapter', { position: 1 }),
    doc('ch1', 'part', 'chapter', { position: 0 }),
    doc('sc1', 'ch1', 'scene', { position: 0 }),
    doc('note1', 'ch1', 'note', { position: 1 }),
    doc('ded', 'draft', 'dedication', { position: 3 }),
    doc('n1', 'notes', 'note')
  ];
}

let fake: FakeTransport;

beforeEach(() => {
  resetAppState();
  resetExportState();
  fake = new FakeTransport();
  setTransport(fake);
  appState.documents = fixtureDocs();
  appState.draftId = 'draft';
  appState.notesId = 'notes';
  appState.projectOpen = true;
  appState.projectPath = '/books/Tide.parvel';
  styleState.config = defaultStyleConfig();
  styleState.loaded = true;
});

afterEach(() => setTransport(null));

describe('Draft rows', () => {
  it('walks the Draft by position without notes, blocking below an excluded document', () => {
    const docs = fixtureDocs().map((d) => (d.id === 'ch1' ? { ...d, excluded_from_compile: true } : d));
    const rows = draftRows(docs, 'draft', { ch1: [1200, 0] });
    expect(rows.map((r) => [r.doc.id, r.depth, r.blocked])).toEqual([
      ['title', 0, false],
      ['copy', 0, false],
      ['part', 0, false],
      ['ch1', 1, true],
      ['sc1', 2, true],
      ['ch2', 1, false],
      ['ded', 0, false]
    ]);
    expect(rows[3].words).toBe(1200);
  });

  it.each([
    // ticked ids, expected mixed for the part
    ['every unblocked child ticked', ['part', 'ch2'], false],
    ['another unblocked child unticked', ['part'], true],
    ['part unticked', ['ch2'], false]
  ])('a folder with an excluded child: %s', (_name, ticked, mixed) => {
    const docs = fixtureDocs().map((d) => (d.id === 'ch1' ? { ...d, excluded_from_compile: true } : d));
    const rows = draftRows(docs, 'draft', {});
    const part = rows.findIndex((r) => r.doc.id === 'part');
    expect(rowIsMixed(rows, part, new Set(ticked))).toBe(mixed);
  });

  it('ticks and unticks with descendants by the tree, keeping tick order', () => {
    const docs = fixtureDocs();
    let ticked = toggleTicks(['ded'], docs, 'part', true);
    expect(ticked).toEqual(['ded', 'part', 'ch2', 'ch1', 'sc1', 'note1']);
    ticked = toggleTicks(ticked, docs, 'ch1', false);
    expect(ticked).toEqual(['ded', 'part', 'ch2']);
  });

  it('Standard Manuscript Format leaves the pages added once a book is sold unticked', () => {
    const types = ['title_page', 'copyright', 'dedication', 'foreword', 'toc', 'acknowledgments', 'about_author', 'also_by', 'teaser', 'book_club', 'epigraph', 'chapter'];
    const docs = [doc('draft', null, 'folder'), ...types.map((t, i) => doc(t, 'draft', t, { position: i }))];
    const rows = draftRows(docs, 'draft', {});
    expect(initialTicks(rows, true)).toEqual(['epigraph', 'chapter']);
    expect(initialTicks(rows, false)).toHaveLength(types.length);
  });
});

describe('stored choices', () => {
  const ids = new Set(['ch1', 'ch2']);
  it.each([
    ['nothing stored', null, { format: 'epub', target: 'generic', docxVariant: 'word', exportWholeDraft: true, paper_size: null, include_toc: true }],
    ['unreadable text', '{oops', { format: 'epub', exportWholeDraft: true }],
    ['unknown values', '{"format":"rtf","target":"nook","docxVariant":"x","options":{"include_toc":"no","paper_size":"a5"}}', { format: 'epub', target: 'generic', docxVariant: 'word', include_toc: true, paper_size: null }],
    ['scope of deleted documents', '{"scope":{"wholeDraft":false,"selected":["gone","also-gone"]}}', { exportWholeDraft: true, selectedDocIds: [] }],
    ['scope partly kept', '{"format":"pdfa","options":{"paper_size":"letter","manuscript_format":true},"scope":{"wholeDraft":false,"selected":["gone","ch2",3]}}', { format: 'pdfa', paper_size: 'letter', manuscript_format: true, exportWholeDraft: false, selectedDocIds: ['ch2'] }]
  ])('%s', (_name, text, expected) => {
    expect(readStoredChoices(text, ids)).toMatchObject(expected);
  });

  it('writes the stored style names over the default map', () => {
    const map = readStoredChoices('{"indesignStyleMap":{"body":"Text","extra":"X","verse":7}}', ids).indesignStyleMap;
    expect(map).toMatchObject({ body: 'Text', extra: 'X', verse: 'Verse', heading3: 'Subheading 3' });
  });

  it('opens with the whole Draft when the stored ticks name deleted documents, and asks the paper size', async () => {
    fake.on('get_export_settings', JSON.stringify({ format: 'docx', scope: { wholeDraft: false, selected: ['deleted-1'] } }));
    fake.on('default_paper_size', 'letter');
    await loadExportSettings();
    expect(exportState).toMatchObject({ format: 'docx', exportWholeDraft: true, selectedDocIds: [], settingsLoaded: true });
    expect(exportState.options.paper_size).toBe('letter');
  });
});

describe('the request', () => {
  it('for the fixture project equals the golden request', () => {
    appState.projectMode = 'nonfiction';
    styleState.config.book_metadata.title = 'Tide';
    styleState.config.book_metadata.author = 'A. Writer';
    delete styleState.config.verse_style;
    delete styleState.config.print_specs.bleed_size_in;
    exportState.format = 'pdf';
    const req = buildCompileRequest('/out/Tide.pdf') as Record<string, any>;
    expect(Object.keys(req)).toEqual([
      'format', 'target', 'theme_id', 'output_path', 'metadata', 'options', 'overrides',
      'theme_config', 'project_images_dir', 'docx_variant', 'indesign_style_map', 'include_ids'
    ]);
    const { theme_config, ...rest } = req;
    expect(rest).toEqual({
      format: 'pdf',
      target: 'generic',
      theme_id: 'active',
      output_path: '/out/Tide.pdf',
      metadata: {
        title: 'Tide', subtitle: '', author: 'A. Writer', publisher: '', language: 'en', year: '',
        is_fiction: true, author_photo_path: '', contact_info: ''
      },
      options: {
        scenes_on_new_page: false, include_toc: true, project_mode: 'nonfiction',
        manuscript_format: false, paper_size: 'a4', omit_struck_text: false
      },
      overrides: {},
      project_images_dir: null,
      docx_variant: 'word',
      indesign_style_map: null,
      include_ids: null
    });
    expect(theme_config.verse_style).toEqual({ indent_em: 2, line_height: 1.6, centered: true, block_spacing_em: 1 });
    expect(theme_config.print_specs).toMatchObject({ bleed_size_in: 0.125, page_size: 'us6x9' });
  });

  it("sends the book's own title when the details leave the title blank", () => {
    appState.projectOpen = true;
    appState.projectPath = '/b/Harbour/Harbour.parvel';
    appState.storedProjectTitle = 'The Harbour Lights';
    styleState.config.book_metadata.title = '  ';
    expect((buildCompileRequest('/out/x.pdf') as Record<string, any>).metadata.title).toBe('The Harbour Lights');
    styleState.config.book_metadata.title = 'Tide';
    expect((buildCompileRequest('/out/x.pdf') as Record<string, any>).metadata.title).toBe('Tide');
  });

  it('for readers is a Word file of the story only, without contents', () => {
    exportState.format = 'pdf';
    exportState.docxVariant = 'indesign';
    exportState.exportWholeDraft = false;
    exportState.selectedDocIds = ['title', 'part', 'ch1', 'sc1'];
    const req = buildCompileRequest('', true) as Record<string, any>;
    expect(req).toMatchObject({ format: 'docx', docx_variant: 'word', indesign_style_map: null, output_path: '' });
    expect(req.options).toMatchObject({ include_toc: false, manuscript_format: false });
    expect(req.include_ids).toEqual(['part', 'ch1', 'sc1']);
    expect(shareChapterCount()).toBe(1);
  });

  it.each([
    ['201 chapters', 201, /holds up to 200 chapters.*201\. Tick part of the book in Contents and share that\.$/],
    ['200 chapters', 200, null],
    ['only a title page', 0, /^Nothing to share: the Draft has no chapters for readers yet\.$/]
  ])('share check: %s', (_name, n, message) => {
    const docs = [doc('draft', null, 'folder'), doc('t', 'draft', 'title_page')];
    for (let i = 0; i < n; i++) docs.push(doc(`c${i}`, 'draft', 'chapter'));
    const list = docs.filter((d) => d.parent_id === 'draft' && d.doc_type === 'chapter');
    const problem = shareCheck(list);
    if (message) expect(problem).toMatch(message);
    else expect(problem).toBeNull();
  });

  it('refuses a reader copy of a Draft with only a title page before asking for a file', async () => {
    appState.documents = [doc('draft', null, 'folder'), doc('t', 'draft', 'title_page')];
    await saveReadersCopy();
    expect(exportState.lastError).toBe('Nothing to share: the Draft has no chapters for readers yet.');
    expect(fake.calls.map((c) => c.cmd)).not.toContain('plugin:dialog|save');
  });

  it('Academia PDF saves with ".pdf" and sends format "pdfa"', async () => {
    exportState.format = 'pdfa';
    fake.on('plugin:dialog|save', (args: any) => {
      // A blank title in the details: the file is named after the book, and offered beside it.
      expect(args.options).toEqual({ defaultPath: '/books/Tide.pdf', filters: [{ name: 'PDF', extensions: ['pdf'] }] });
      return '/out/thesis.pdf';
    });
    fake.on('compile_document', [{ kind: 'image', message: 'bad', doc_id: null }]);
    await runExport();
    const compile = fake.calls.find((c) => c.cmd === 'compile_document')!;
    expect((compile.args as any).request.format).toBe('pdfa');
    expect(exportState).toMatchObject({ lastSuccess: 'Exported: thesis.pdf (1 warning below)', compiling: false });
    expect(exportState.exportWarnings).toHaveLength(1);
  });

  it.each([
    ['/books/Tide/Tide.parvel', 'Tide.epub', '/books/Tide/Tide.epub'],
    ['C:\\Books\\Tide\\Tide.parvel', 'Tide.epub', 'C:\\Books\\Tide\\Tide.epub'],
    [null, 'Tide.epub', 'Tide.epub'],
    ['Tide.parvel', 'Tide.epub', 'Tide.epub'],
    // a title with a slash names one file, not a folder and a file
    ['/books/Tide/Tide.parvel', 'Either/Or.epub', '/books/Tide/Either-Or.epub']
  ])('offers the file of %s as %s beside it: %s', (book, name, offered) => {
    expect(besideBook(name, book)).toBe(offered);
  });

  it.each([
    ['a book in the program data folder', '/home/w/.local/share/parvel/Parvel Tour/Parvel Tour.parvel', '/home/w/Documents', '/home/w/Documents/Parvel Tour.pdf'],
    ['the same without a Documents folder', '/home/w/.local/share/parvel/Parvel Tour/Parvel Tour.parvel', '', 'Parvel Tour.pdf'],
    ['a book beside the data folder', '/home/w/.local/share/parvel-books/Tide/Tide.parvel', '/home/w/Documents', '/home/w/.local/share/parvel-books/Tide/Tide.pdf']
  ])('offers the export of %s where the writer finds it', async (_what, book, documents, offered) => {
    appState.projectPath = book;
    exportState.format = 'pdf';
    fake.on('get_app_data_dir', '/home/w/.local/share/parvel');
    fake.on('plugin:path|resolve_directory', documents);
    let asked: unknown = null;
    fake.on('plugin:dialog|save', (args: any) => {
      asked = args.options.defaultPath;
      return null;
    });
    await runExport();
    expect(asked).toBe(offered);
  });

  it.each([
    ['a book of the writer', '/home/w/Books/Tide/Tide.parvel', '/home/w/Books/Tide'],
    ['the sample book', '/home/w/.local/share/parvel/Parvel Tour/Parvel Tour.parvel', '/home/w/Documents']
  ])('asks for the folder of a whole-book Markdown export starting in the folder of %s', async (_what, book, folder) => {
    appState.projectPath = book;
    exportState.format = 'markdown';
    exportState.markdownWholeProject = true;
    fake.on('get_app_data_dir', '/home/w/.local/share/parvel');
    fake.on('plugin:path|resolve_directory', '/home/w/Documents');
    fake.on('plugin:dialog|open', null);
    await runExport();
    expect((fake.argsOf('plugin:dialog|open')[0] as any).options).toMatchObject({ directory: true, defaultPath: folder });
    expect(fake.commands()).not.toContain('export_project_markdown');
  });

  it('shows a failed export as its error text', async () => {
    fake.on('plugin:dialog|save', '/out/b.epub');
    fake.fail('compile_document', 'disk full');
    await runExport();
    expect(exportState).toMatchObject({ lastError: 'disk full', lastSuccess: null, exportWarnings: null, compiling: false });
  });
});

describe('preflight', () => {
  it('repairs external pictures and checks again, listing only what is left', async () => {
    const first = [
      { kind: 'external_url', document: 'Ch 1', src: 'https://x/a.png' },
      { kind: 'missing_file', document: 'Ch 2', src: 'b.png' }
    ];
    let checks = 0;
    let release!: () => void;
    fake.on('preflight_check', () => (checks++ === 0 ? first : [first[1]]));
    fake.on('repair_external_images_cmd', () => new Promise((r) => (release = () => r([]))));
    const run = runPreflight();
    await new Promise((r) => setTimeout(r, 0));
    expect(exportState).toMatchObject({ repairingImages: true, preflightChecked: false });
    release();
    await run;
    expect(exportState.preflight).toEqual([first[1]]);
    expect(exportState).toMatchObject({ repairWarnings: null, repairingImages: false, preflightChecked: true });
    expect(fake.calls.map((c) => c.cmd)).toEqual(['preflight_check', 'repair_external_images_cmd', 'preflight_check']);
  });

  it('a failing check still lets the export go on', async () => {
    fake.fail('preflight_check', 'no project');
    await runPreflight();
    expect(exportState).toMatchObject({ preflight: null, preflightChecked: true, repairingImages: false });
  });

  it('opening resets the scope and status and copies the project mode', () => {
    exportState.exportWholeDraft = false;
    exportState.selectedDocIds = ['ch1'];
    exportState.lastError = 'x';
    appState.projectMode = 'nonfiction';
    openExportDialog('metadata');
    expect(exportState).toMatchObject({ open: true, initialTab: 'metadata', exportWholeDraft: true, selectedDocIds: [], lastError: null });
    expect(exportState.options.project_mode).toBe('nonfiction');
  });
});

describe('pictures and bleed', () => {
  const fpi = (id: string, content: string | null) => doc(id, 'draft', 'full_page_image', { title_image_path: 'p.png', content });
  it('counts full-page pictures that ask for bleed', () => {
    const docs = [
      doc('draft', null, 'folder'),
      fpi('a', null),
      fpi('b', '{"fullPageImage":{"span":"page","bleed":false}}'),
      fpi('c', '{"fullPageImage":{"span":"spread","bleed":false}}'),
      fpi('d', 'not json'),
      doc('e', 'draft', 'chapter', {
        content: JSON.stringify({ type: 'doc', content: [{ type: 'image', attrs: { src: 'x', sizeVariant: 'fpb' } }] })
      }),
      doc('f', 'notes', 'full_page_image', { title_image_path: 'p.png' })
    ];
    expect(fullPagePictureCount(docs, 'draft')).toBe(4);
  });

  it.each([
    ['page background', (s: any) => (s.page_background.image = 'bg.png'), 'a page background'],
    ['fore-edge art', (s: any) => (s.forced_edge.image = 'edge.png'), 'fore-edge art'],
    ['coloured page printed in colour', (s: any) => ((s.print_specs.print_in_colour = true), (s.colors.bg = '#EEE8D5')), 'a page colour'],
    ['white page printed in colour', (s: any) => ((s.print_specs.print_in_colour = true), (s.colors.bg = 'FFF'), (s.special_pages.title_page.image_fit = 'margins')), null],
    ['title page picture', () => {}, 'a title page image'],
    ['title page picture in margins', (s: any) => (s.special_pages.title_page.image_fit = 'margins'), null]
  ])('bleed reason: %s', (_name, change, reason) => {
    const style = defaultStyleConfig();
    change(style);
    const docs = [doc('draft', null, 'folder'), doc('t', 'draft', 'title_page', { title_image_path: 't.png' })];
    expect(needsBleedReason(style, docs, 'draft')).toBe(reason);
  });
});

describe('texts', () => {
  it.each([
    [{ folder: '/home/u/Out/Tide/', documents: 1, files: 0, images: 0, missing: [] }, 'Exported 1 document to "Tide"'],
    [{ folder: '/o/B', documents: 12, files: 1, images: 3, missing: ['x', 'y'] }, 'Exported 12 documents, 1 research file, 3 images to "B" (2 missing from the project and skipped)']
  ])('markdown summary %#', (summary, text) => {
    expect(markdownSuccessText(summary)).toBe(text);
  });

  it.each([
    ['{"type":"text","marks":[{"type":"strike"}]}', true],
    ['{\\"type\\":\\"strike\\"}', true],
    ['{"type":"text","text":"strike"}', false]
  ])('struck text in %s', (content, found) => {
    expect(hasStruckText(content)).toBe(found);
  });
});
