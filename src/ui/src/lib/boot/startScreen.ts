// What the start screen decides without drawing: which recent paths show,
// the name proposed for a chosen file, when the form may be sent, the
// taglines, and the face of the shelf's heading font.

import { invoke } from '../client/transport';

export interface RecentBookInfo {
  path: string;
  title?: string | null;
  author?: string | null;
  cover?: string | null;
  source?: string | null;
}

export type FormSource = 'blank' | 'template' | 'import';

/** Whether `path` is the application data folder or lies inside it (where the tour's sample book lives). */
export function inAppData(path: string, appDataDir: string | null | undefined): boolean {
  const base = (appDataDir ?? '').replace(/[\\/]+$/, '');
  if (base === '') return false;
  return path === base || path.startsWith(`${base}/`) || path.startsWith(`${base}\\`);
}

/** The recent paths without those inside the application data folder (the tour's sample book). */
export function visibleRecentPaths(paths: unknown, appDataDir: string | null): string[] {
  if (!Array.isArray(paths)) return [];
  return paths.filter((p): p is string => typeof p === 'string' && p !== '' && !inAppData(p, appDataDir));
}

/** The last segment of a path. */
export function lastSegment(path: string): string {
  return path.split(/[\\/]/).filter((s) => s !== '').pop() ?? '';
}

/** "Draft.scriv.zip" → "Draft": the file name without a document ending, then without ".scriv". */
export function proposedBookName(path: string, fallback = 'My Book'): string {
  const name = lastSegment(path)
    .replace(/\.(docx|epub|zip|md|markdown)$/i, '')
    .replace(/\.scriv$/i, '');
  return name === '' ? fallback : name;
}

export interface FormState {
  source: FormSource;
  name: string;
  folder: string;
  templateFile: string;
  manuscriptFile: string;
  busy: boolean;
}

/** The primary button is enabled only with a name, a folder, the source's file, and no job running. */
export function canSubmit(form: FormState): boolean {
  if (form.busy) return false;
  if (form.name.trim() === '' || form.folder.trim() === '') return false;
  if (form.source === 'template' && form.templateFile === '') return false;
  if (form.source === 'import' && form.manuscriptFile === '') return false;
  return true;
}

export function submitLabel(form: Pick<FormState, 'source' | 'busy'>): string {
  if (form.source === 'import') return form.busy ? 'Bringing it in…' : 'Import';
  return form.busy ? 'Creating…' : 'Create';
}

/** The success toast after a project was made from a template. */
export function templateToast(answer: unknown): string {
  const info = (answer ?? {}) as Record<string, unknown>;
  const template = (info.template ?? info) as Record<string, unknown>;
  const name = [template.templateName, template.template_name, template.name].find(
    (v): v is string => typeof v === 'string' && v.trim() !== ''
  );
  const creator = [template.creatorName, template.creator_name, template.creator].find(
    (v): v is string => typeof v === 'string' && v.trim() !== ''
  );
  if (!name) return 'Project created from template.';
  return `Created from template “${name}”${creator ? ` by ${creator}` : ''}.`;
}

// ---------------------------------------------------------------------------
// Loading

export interface ShelfLoad {
  paths: string[];
  books: Promise<Record<string, RecentBookInfo>>;
}

/** Reads the recent paths (shown at once) and asks for the books behind them. */
export async function loadShelf(): Promise<ShelfLoad> {
  let dataDir: string | null = null;
  try {
    dataDir = await invoke<string>('get_app_data_dir');
  } catch (err) {
    console.error('Failed to read the app data folder:', err);
  }
  let recent: unknown = [];
  try {
    recent = await invoke<unknown>('get_recent_projects');
  } catch (err) {
    console.error('Failed to read recent projects:', err);
  }
  const paths = visibleRecentPaths(recent, dataDir);
  const books =
    paths.length === 0
      ? Promise.resolve({})
      : invoke<RecentBookInfo[]>('get_recent_books', { paths }).then(
          (list) => {
            const out: Record<string, RecentBookInfo> = {};
            for (const info of Array.isArray(list) ? list : []) {
              if (info && typeof info.path === 'string') out[info.path] = info;
            }
            return out;
          },
          (err: unknown) => {
            console.error('Failed to read recent books:', err);
            return {};
          }
        );
  return { paths, books };
}

export const HERO_FONT_FILES = {
  regular: 'cormorantgaramond-regular.ttf',
  bold: 'cormorantgaramond-bold.ttf',
  italic: 'cormorantgaramond-italic.ttf'
} as const;

/** Where the page finds the built-in faces: the program serves them itself. */
export const HERO_FONT_BASE = '/fonts/';

/** The three "Cormorant Garamond" faces of the headings, served with the page. */
export function heroFontFaceCss(base: string = HERO_FONT_BASE): string {
  const face = (file: string, weight: number, style: string) =>
    `@font-face { font-family: "Cormorant Garamond"; src: url("${base}${file}") format("truetype"); ` +
    `font-weight: ${weight}; font-style: ${style}; font-display: swap; }`;
  return [
    face(HERO_FONT_FILES.regular, 400, 'normal'),
    face(HERO_FONT_FILES.bold, 700, 'normal'),
    face(HERO_FONT_FILES.italic, 400, 'italic')
  ].join('\n');
}

/** Adds the heading font's faces once per page (mending faces a kept start screen brought). */
export function installHeroFont(doc: Document = document): void {
  const css = heroFontFaceCss();
  const kept = doc.getElementById('hero-font-face');
  if (kept) {
    if (kept.textContent !== css) kept.textContent = css;
    return;
  }
  const style = doc.createElement('style');
  style.id = 'hero-font-face';
  style.textContent = css;
  doc.head.appendChild(style);
}

// ---------------------------------------------------------------------------
// Taglines

export interface Tagline {
  text: string;
  by?: string;
}

export const TAGLINES: readonly Tagline[] = [
  { text: 'A page a day is a book a year.' },
  { text: 'Write the sentence in front of you.' },
  { text: 'The first draft is you telling yourself the story.' },
  { text: 'Start badly. Finish well.' },
  { text: 'Every book was once a blank page.' },
  { text: 'You can fix a bad page. You can’t fix a blank one.' },
  { text: 'Small words, written daily, make big books.' },
  { text: 'Your story is waiting where you left it.' },
  { text: 'Today’s words are enough.' },
  { text: 'Write first, judge later.' },
  { text: 'One scene at a time.' },
  { text: 'The middle is where books are won.' },
  { text: 'Keep the pen moving.' },
  { text: 'Finish the chapter; the next one is easier.' },
  { text: 'Write the book only you can write.' },
  { text: 'A messy draft is still a draft.' },
  { text: 'Curiosity is the best outline.' },
  { text: 'Your readers are waiting for this one.' },
  { text: 'Show up. The words follow.' },
  { text: 'Ten minutes still counts.' },
  { text: 'Done is the door to better.' },
  { text: 'Trust the draft. Revise later.' },
  { text: 'Let the characters surprise you.' },
  { text: 'Every chapter starts with one line.' },
  { text: 'Quiet room, open page, good things.' },
  { text: 'Write it true, then write it well.' },
  { text: 'Stories grow in the writing.' },
  { text: 'Make a mess. Make a book.' },
  { text: 'The blank page is a door, not a wall.' },
  { text: 'Words today, polish tomorrow.' },
  { text: 'Read widely, write daily.' },
  { text: 'Endings are found by writing toward them.' },
  { text: 'No one else can tell this story.' },
  { text: 'Be brave on the page.' },
  { text: 'The shelf has room for your book.' },
  { text: 'Slow words are still words.' },
  { text: 'Write the scene you’d love to read.' },
  { text: 'Keep going. You’re further than you think.' },
  { text: 'Give the draft permission to be rough.' },
  { text: 'Every writer was once a beginner.' },
  { text: 'Turn the page, then write the next one.' },
  { text: 'A chapter is just a few good scenes.' },
  { text: 'Doubt is part of the draft.' },
  { text: 'Write what makes you stay up late.' },
  { text: 'Your voice is the point.' },
  { text: 'Find the story by telling it.' },
  { text: 'A writer is someone who writes today.' },
  { text: 'Small steps, long books.' },
  { text: 'Good books are rewritten books.' },
  { text: 'The best time to write is now.' },
  { text: 'Easy reading is damn hard writing.', by: 'Nathaniel Hawthorne' },
  { text: 'Write drunk; edit sober.', by: 'Attributed to Peter De Vries' },
  { text: 'Start writing, no matter what. The water does not flow until the faucet is turned on.', by: 'Louis L’Amour' },
  { text: 'If there’s a book that you want to read, but it hasn’t been written yet, then you must write it.', by: 'Toni Morrison' },
  { text: 'There is no greater agony than bearing an untold story inside you.', by: 'Maya Angelou' },
  { text: 'You can always edit a bad page. You can’t edit a blank page.', by: 'Jodi Picoult' },
  { text: 'The scariest moment is always just before you start.', by: 'Stephen King' },
  { text: 'Fill your paper with the breathings of your heart.', by: 'William Wordsworth' },
  { text: 'Either write something worth reading or do something worth writing.', by: 'Benjamin Franklin' },
  { text: 'One day I will find the right words, and they will be simple.', by: 'Jack Kerouac' }
];

export function randomTaglineIndex(random: () => number = Math.random): number {
  return Math.floor(random() * TAGLINES.length) % TAGLINES.length;
}
