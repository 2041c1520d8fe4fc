// Short tours of one view each (timeline, codex, inspector), started from a
// view title bar's help button or from the offer banner a view shows the
// first time it opens. Steps find their elements by `data-tour` names that
// the views carry; a step whose element is missing is left out.
//
// Names a view should carry for its tour:
//   timeline: "timeline-board", "timeline-empty", "timeline-lane-head"
//     (holding an input.lane-name), "timeline-event", "timeline-track",
//     "timeline-fit", "timeline-view-switch" (its buttons carry
//     data-value="time" …, the active one aria-pressed="true"),
//     "timeline-undo", "timeline-settings"; the bar's overflow button is
//     [data-vtb-more].
//   codex: "codex-sidebar", "codex-search", "codex-home-cards",
//     "codex-home-switch", "codex-empty", "codex-entry-header",
//     "codex-mentions", "codex-infobox", "codex-detail-toolbar"; hooks
//     `codexTourHooks.goHome` and `codexTourHooks.openFirstEntry`.
//   inspector: the inspector's own names below.

import { driver, type Driver } from 'driver.js';
import 'driver.js/dist/driver.css';
import { appState } from '../stores/app.svelte';
import { tourState } from '../workspace/tour.svelte';

export type ViewTourId = 'timeline' | 'codex' | 'inspector';

export interface ViewTourStep {
  element: string | (() => Element | null);
  /** When given, decides whether the step is kept (its element may then appear later). */
  needs?: () => boolean;
  setup?: () => void | Promise<void>;
  title: string;
  description: string;
  side?: 'top' | 'right' | 'bottom' | 'left';
  align?: 'start' | 'center' | 'end';
}

export const VIEW_TOUR_LABELS: Record<ViewTourId, string> = {
  timeline: 'Timeline',
  codex: 'Codex',
  inspector: 'Inspector'
};

/** Filled in by the codex view: back to its home page, open its first entry. */
export const codexTourHooks: { goHome?: () => void | Promise<void>; openFirstEntry?: () => void | Promise<void> } = {};

const at = (name: string) => `[data-tour="${name}"]`;
const q = (sel: string) => () => document.querySelector(sel);

/** The first event bar or marker wholly inside the visible board, else the first one. */
function firstVisibleEvent(): Element | null {
  const board = document.querySelector(at('timeline-board'));
  const events = Array.from(document.querySelectorAll(at('timeline-event')));
  if (board) {
    const b = board.getBoundingClientRect();
    const inside = events.find((e) => {
      const r = e.getBoundingClientRect();
      return r.left >= b.left && r.right <= b.right && r.top >= b.top && r.bottom <= b.bottom;
    });
    if (inside) return inside;
  }
  const first = events[0] ?? null;
  (first as HTMLElement | null)?.scrollIntoView?.({ block: 'center', inline: 'center' });
  return first;
}

const more = '[data-vtb-more]';

export const VIEW_TOURS: Record<ViewTourId, ViewTourStep[]> = {
  timeline: [
    {
      element: at('timeline-board'),
      needs: () => document.querySelectorAll(`${at('timeline-event')}, ${at('timeline-marker')}`).length > 0,
      title: 'Your story, in the order it happens',
      description:
        'Each row is a <b>plotline</b> and each mark an <b>event</b>. The ruler counts days, weeks or years, or real dates; named <b>periods</b> run along it.'
    },
    {
      element: at('timeline-empty'),
      title: 'Your story, in the order it happens',
      description: 'Nothing here yet. <b>Add a plotline</b>, <b>double-click</b> a row to add an event, or use <b>Add from chapters</b>.'
    },
    {
      element: at('timeline-lane-head'),
      needs: () => !!document.querySelector(`${at('timeline-lane-head')} input`),
      title: 'A plotline',
      description:
        'Rename it here. <b>+</b> adds an event, <b>⋯</b> holds its colour, the chapters not yet on the timeline and delete. Drag the lower edge to make it taller.'
    },
    {
      element: firstVisibleEvent,
      title: 'An event',
      description: '<b>Click</b> to open it in the inspector; <b>drag</b> to move it or its ends to resize. <b>Ctrl+Z</b> undoes a move.'
    },
    {
      element: at('timeline-track'),
      title: 'Adding an event',
      description: '<b>Double-click</b> an empty stretch of a row to add an event there; hover an event for its card.'
    },
    {
      element: () => document.querySelector(at('timeline-fit')) ?? document.querySelector(more),
      title: 'Zoom and Fit',
      description: 'Zoom in and out, or <b>Fit</b> the whole story. <b>Ctrl</b> or <b>⌘</b> with the wheel zooms too.'
    },
    {
      element: at('timeline-view-switch'),
      title: 'Two ways to look at it',
      description: '<b>Timeline</b> places events in story time; <b>Story order</b> lists them as the reader meets them. <b>Lanes</b> and <b>filters</b> narrow it down.'
    },
    {
      element: () => document.querySelector(at('timeline-undo')) ?? document.querySelector(more),
      title: 'Reading order and clashes',
      description: 'Numbers show the <b>reading order</b>; the <b>clash count</b> tells where the two orders disagree. <b>Undo</b> takes back the last change.'
    },
    {
      element: at('timeline-settings'),
      title: 'Settings and export',
      description:
        'Density, background, the <b>unit</b>, <b>calendar dates</b>, periods, moving a run of events, ages, and export as a <b>picture</b>, <b>PDF</b> or <b>Word outline</b>. The <b>?</b> brings this tour back.'
    }
  ],
  codex: [
    { element: at('codex-sidebar'), title: 'Your cast, places and things', description: 'Every <b>entry</b> of the Codex, by section.' },
    { element: at('codex-search'), title: 'Finding an entry', description: 'Type to find an entry; <b>Ctrl+K</b> opens quick open from anywhere.' },
    {
      element: at('codex-home-cards'),
      needs: () => appState.codexEntries.length > 0,
      setup: () => codexTourHooks.goHome?.(),
      title: 'The overview',
      description: 'The <b>home page</b> shows every entry at a glance.'
    },
    {
      element: at('codex-home-switch'),
      needs: () => !!document.querySelector(at('codex-home-switch')),
      setup: () => codexTourHooks.goHome?.(),
      title: 'Cards or a list',
      description: 'Switch between <b>cards</b> and a <b>list</b>.'
    },
    {
      element: at('codex-empty'),
      needs: () => appState.codexEntries.length === 0,
      title: 'Nothing here yet',
      description: 'Add your first entry, or type <b>@</b> in the text to add someone as you write.'
    },
    {
      element: at('codex-entry-header'),
      needs: () => appState.codexEntries.length > 0,
      setup: () => codexTourHooks.openFirstEntry?.(),
      title: 'An entry',
      description: 'Its <b>name</b>, <b>role</b> and <b>portrait</b>.'
    },
    { element: at('codex-mentions'), title: 'Where it’s named', description: 'How often the entry is <b>named</b> in each chapter.' },
    { element: at('codex-infobox'), title: 'Facts, in groups you shape', description: '<b>Fields</b> in <b>sections</b> you arrange yourself.' },
    { element: at('codex-detail-toolbar'), title: 'Using it while you write', description: 'Tag chapters, find mentions and open the entry beside your text.' }
  ],
  inspector: [
    { element: at('inspector-mode-toggle'), title: 'Three views of this document', description: '<b>Properties</b>, a page <b>Preview</b>, and who from the <b>Codex</b> is in it.', side: 'left' },
    { element: at('inspector-draft-stats'), title: 'The whole draft', description: 'Words written <b>today</b> and in the <b>whole draft</b>.', side: 'left' },
    { element: at('inspector-counts'), title: 'This document', description: 'Its <b>words</b>, and a <b>target</b> you can set.', side: 'left' },
    { element: at('inspector-label-status'), title: 'Label and status', description: 'Colour-code it with a <b>label</b> and track its <b>status</b>.', side: 'left' },
    { element: at('inspector-tabs'), title: 'Synopsis, notes, comments, versions', description: 'A <b>synopsis</b>, private <b>notes</b>, <b>comments</b> and saved <b>versions</b>.', side: 'left' },
    { element: at('inspector-codex-tags'), title: 'Who is in it', description: 'Tag the <b>Codex entries</b> this document is about.', side: 'left' },
    {
      element: at('inspector-device'),
      needs: () => true,
      setup: () => {
        appState.showInspector = true;
        appState.inspectorSection = 'preview';
      },
      title: 'The preview, and everything inside',
      description:
        'See the pages on a <b>device</b>. <b>With everything inside</b> previews a whole Part; a long one shows about its first 30,000 words.',
      side: 'left'
    }
  ]
};

const PREPARE: Record<ViewTourId, () => void> = {
  timeline: () => {
    const time = document.querySelector<HTMLElement>(`${at('timeline-view-switch')} [data-value="time"]`);
    if (time && time.getAttribute('aria-pressed') !== 'true' && !time.classList.contains('active')) time.click();
  },
  codex: () => {},
  inspector: () => {
    appState.showInspector = true;
    appState.inspectorSection = 'meta';
  }
};

export const viewTourState = $state({ running: null as ViewTourId | null });
let active: Driver | null = null;

const frame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const twoFrames = async () => {
  await frame();
  await frame();
};

export const offeredKey = (id: string) => `parvel.viewTour.${id}.offered`;

export function markOffered(id: ViewTourId): void {
  try {
    localStorage.setItem(offeredKey(id), '1');
  } catch {
    // storage is optional
  }
}

/** Unreadable storage counts as offered. */
export function wasOffered(id: ViewTourId): boolean {
  try {
    return localStorage.getItem(offeredKey(id)) === '1';
  } catch {
    return true;
  }
}

/** Whether a view opening now should show the offer banner; marks it offered when so. */
export function takeTourOffer(id: ViewTourId): boolean {
  if (tourState.running || wasOffered(id)) return false;
  markOffered(id);
  return true;
}

function stepElement(step: ViewTourStep): Element | null {
  return typeof step.element === 'string' ? document.querySelector(step.element) : step.element();
}

/** Keeps the steps whose condition holds, or (without one) whose element is on the page. */
export function keptSteps(steps: ViewTourStep[]): ViewTourStep[] {
  return steps.filter((s) => (s.needs ? s.needs() : !!stepElement(s)));
}

export function endViewTour(): void {
  const d = active;
  active = null;
  d?.destroy();
  viewTourState.running = null;
}

export async function startViewTour(id: ViewTourId): Promise<void> {
  if (tourState.running) return;
  if (active) endViewTour();
  markOffered(id);
  PREPARE[id]();
  await twoFrames();
  const steps = keptSteps(VIEW_TOURS[id]);
  if (steps.length === 0) return;

  const show = async (index: number, d: Driver) => {
    await steps[index].setup?.();
    await twoFrames();
    d.drive(index);
  };
  const d = driver({
    steps: steps.map((s) => ({
      element: () => stepElement(s) as Element,
      popover: { title: s.title, description: s.description, side: s.side ?? 'bottom', align: s.align ?? 'center' }
    })),
    showProgress: true,
    progressText: '{{current}} of {{total}}',
    nextBtnText: 'Next',
    prevBtnText: 'Back',
    doneBtnText: 'Done',
    showButtons: ['next', 'previous', 'close'],
    allowClose: true,
    allowKeyboardControl: true,
    disableActiveInteraction: true,
    animate: true,
    smoothScroll: true,
    overlayColor: 'rgba(0, 0, 0, 0.72)',
    overlayOpacity: 1,
    stagePadding: 6,
    stageRadius: 10,
    popoverOffset: 12,
    popoverClass: 'parvel-tour-popover parvel-view-tour',
    onPopoverRender: (popover) => {
      popover.closeButton.innerHTML = '×';
      popover.closeButton.setAttribute('aria-label', 'Close tour');
      popover.closeButton.title = 'Close tour (Esc)';
    },
    onNextClick: () => {
      const i = d.getActiveIndex() ?? 0;
      if (i + 1 >= steps.length) return endViewTour();
      void show(i + 1, d);
    },
    onPrevClick: () => {
      const i = d.getActiveIndex() ?? 0;
      if (i > 0) void show(i - 1, d);
    },
    onDestroyed: () => {
      if (active === d) {
        active = null;
        viewTourState.running = null;
      }
    }
  });
  active = d;
  viewTourState.running = id;
  await show(0, d);
}
