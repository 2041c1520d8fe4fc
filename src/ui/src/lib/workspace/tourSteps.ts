// The main tour's steps: which element each one shows, what its popover
// says, and the workspace state it needs. Elements are found by the
// `data-tour` attributes the screens carry; a step whose element is not on
// the page is shown centred.

export type TourSide = 'top' | 'right' | 'bottom' | 'left';
export type TourAlign = 'start' | 'center' | 'end';

/** The workspace state a step (or a single-topic tour) puts the frame in. */
export interface TourWorkspaceState {
  view?: string;
  styler?: 'simple' | 'advanced';
  statsTab?: string;
  inspector?: string;
  tab?: string;
  overlay?: 'file' | 'compile' | 'settings';
  compileTab?: string;
  draft?: 'open' | 'closed';
}

export interface TourStep extends TourWorkspaceState {
  section: string;
  element?: string | (() => Element | null);
  popover: { title: string; description: string; side?: TourSide; align?: TourAlign };
}

export const TOUR_SECTIONS = [
  'Binder',
  'Editor',
  'Inspector',
  'Menu',
  'Views',
  'Codex',
  'Timeline',
  'Stats',
  'Focus'
] as const;

const at = (name: string) => `[data-tour="${name}"]`;

function step(
  section: string,
  element: TourStep['element'],
  title: string,
  description: string,
  side: TourSide = 'right',
  state: TourWorkspaceState = {},
  align: TourAlign = 'start'
): TourStep {
  return { section, element, popover: { title, description, side, align }, ...state };
}

export const TOUR_STEPS: TourStep[] = [
  // Binder
  step('Binder', at('binder'), 'The Binder',
    'Your whole book lives here: the manuscript in <b>Draft</b>, reference material in <b>Research</b>, and anything you delete in <b>Trash</b>.',
    'right', { draft: 'closed' }),
  step('Binder', at('draft-row'), 'Draft',
    'The <b>Draft</b> is your manuscript. Parts, chapters and scenes are exported in the order you see here; drag to reorder.'),
  step('Binder', at('binder-add'), 'Adding to the book',
    'Add a chapter, a scene, a part or a special page such as a dedication. New items land under the selected one.'),
  step('Binder', at('research-row'), 'Research',
    'Notes, pictures, PDFs and saved web pages. Research is never exported with the book.'),
  step('Binder', at('trash-row'), 'Trash',
    'Deleted items wait here until you empty the Trash, so nothing is lost by accident.'),
  // Editor
  step('Editor', at('editor-toolbar'), 'The toolbar',
    'Formatting, lists, links, footnotes and more. On a narrow window the rest folds into the <b>⋯</b> menu.', 'bottom'),
  step('Editor', at('block-style'), 'Block styles',
    'Turn a paragraph into a subheading, a block quote, verse, a letter or another special block.', 'bottom'),
  step('Editor', at('editor-chapter-header'), 'Title and header image',
    'Click the title to rename the chapter, and drop a picture beside it to head the chapter with an image.', 'bottom'),
  step('Editor', at('editor-body'), 'The page',
    'Write here. Everything saves by itself as you type; typographic quotes and dashes are set for you.', 'left', {}, 'center'),
  // Inspector
  step('Inspector', at('inspector'), 'The Inspector',
    'Facts about the document you are writing: its counts, label, status, synopsis and notes.', 'left'),
  step('Inspector', at('inspector-counts'), 'Word counts',
    'Words and characters of this document and of the whole book, with a target if you set one.', 'left'),
  step('Inspector', at('inspector-label-status'), 'Label and status',
    'Sort your chapters by point of view, setting or anything else, and mark how far each has come.', 'left'),
  step('Inspector', at('inspector-synopsis'), 'Synopsis and notes',
    'A short summary for the outliner’s cards, and private notes that never reach the book.', 'left', { tab: 'synopsis' }),
  step('Inspector', at('inspector-comments'), 'Comments',
    'Select text and add a comment; replies and resolved comments stay with the document.', 'left', { tab: 'comments' }),
  step('Inspector', at('inspector-versions'), 'Snapshots',
    'Take a snapshot before a big rewrite, compare it with today’s text, and restore it if you change your mind.', 'left', { tab: 'versions' }),
  step('Inspector', at('inspector-mode-toggle'), 'Book preview',
    'See the page as it will print, with your book’s design, while you write.', 'left', { inspector: 'preview' }),
  step('Inspector', at('resize-handle'), 'Room to write',
    'Drag the edges to make room, or hide the panels from the rail.', 'left'),
  // Menu
  step('Menu', at('menubar'), 'The rail',
    'Views, panels and tools, always one click away.'),
  step('Menu', at('menubar-file-menu'), 'The File menu',
    'New and recent projects, Save As, backups and exports.', 'right', { overlay: 'file' }),
  step('Menu', at('export-dialog'), 'Export',
    'Print-ready PDF, EPUB for every store, Word, Markdown and text, from one dialog.', 'left', { overlay: 'compile' }),
  step('Menu', at('settings-modal'), 'Settings',
    'Themes, fonts, the editor’s look, spelling dictionaries and backups.', 'left', { overlay: 'settings' }),
  step('Menu', at('menubar-search-btn'), 'Search',
    'Find and replace across the whole project with <b>Ctrl+Shift+F</b>.'),
  // Views
  step('Views', at('outliner-cards'), 'The Outliner',
    'Your chapters as cards or a table: plan, filter and reorder at a glance.', 'bottom', { view: 'outliner' }),
  step('Views', at('scrivenings'), 'Continuous View',
    'Read and edit a whole part or the whole book as one long page.', 'bottom', { view: 'scrivenings' }),
  step('Views', at('styler'), 'Styles',
    'Choose a ready-made design for your book and watch the preview change.', 'right',
    { view: 'styler', styler: 'simple', inspector: 'preview' }),
  step('Views', at('styler'), 'Advanced',
    'Every setting of the design: fonts, chapter openings, headers, margins and special pages.', 'right',
    { view: 'styler', styler: 'advanced', inspector: 'preview' }),
  step('Views', at('split-editor-btn'), 'Split editor',
    'Open up to four documents side by side.'),
  // Codex
  step('Codex', at('codex'), 'The Codex',
    'Characters, places and things, with their details and every page they appear on.', 'bottom', { view: 'codex' },
    'center'),
  // Timeline
  step('Timeline', at('timeline'), 'The Timeline',
    'Story time on plotline lanes: see what happens when, and in which chapter.', 'bottom', { view: 'timeline' },
    'center'),
  // Stats
  step('Stats', at('stats-today'), 'A writing goal',
    'Set a daily or weekly goal and keep a streak going.', 'bottom', { view: 'stats', statsTab: 'today' }),
  step('Stats', at('stats-manuscript'), 'The book’s target',
    'A length for the book and a deadline: the days you write share out what is left.', 'bottom',
    { view: 'stats', statsTab: 'manuscript' }),
  // Focus
  step('Focus', at('focus-mode-btn'), 'Focus mode',
    'Hide everything but the page. Press the button again or Escape to come back.'),
  step('Focus', undefined, 'You’re set',
    'That’s the tour. This sample book is yours to play with; start your own from the File menu whenever you like.')
];

/** The index of each section's first step. */
export function sectionStarts(steps: TourStep[] = TOUR_STEPS): Map<string, number> {
  const starts = new Map<string, number>();
  steps.forEach((s, i) => {
    if (!starts.has(s.section)) starts.set(s.section, i);
  });
  return starts;
}
