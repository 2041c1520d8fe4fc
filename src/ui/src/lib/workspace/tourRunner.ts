// Runs the guided tour on the highlight library: puts the workspace into
// each step's state, keeps the highlighted element in view and the popover
// off it while the page settles, handles the keys, and ends as completed or
// paused. Also runs the short single-topic tours of What's new.

import { driver, type Config, type DriveStep, type Driver, type PopoverDOM } from 'driver.js';
import 'driver.js/dist/driver.css';
import { setTourRunners, type TopicTourSpec } from '../boot/tourLink';
import { appState, enterStylerView, exitStylerView, focusWritingText, showInspectorPreview } from '../stores/app.svelte';
import { menubarState, openSettings } from './menu.svelte';
import { movedPopover, typingTarget, visibleFraction, type Box } from './tourPlacement';
import { sectionStarts, TOUR_SECTIONS, TOUR_STEPS, type TourStep, type TourWorkspaceState } from './tourSteps';
import { tourActions, tourState } from './tour.svelte';

/**
 * What other screens let the tour set: the book designer's mode and page,
 * the export dialog's tab. Screens that are not built leave them unset.
 */
export const tourHooks: {
  getDesignerMode?: () => string;
  setDesignerMode?: (mode: string) => void;
  setExportTab?: (tab: string) => void;
  openDesignerPage?: (category: string | undefined, page: string | undefined) => Promise<void> | void;
} = {};

export const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));
const settle = async () => {
  await Promise.resolve();
  await nextFrame();
  await nextFrame();
};
const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function press(selector: string): boolean {
  const el = document.querySelector<HTMLElement>(selector);
  if (!el) return false;
  el.click();
  return true;
}

/** Puts the workspace into a step's state, closing unwanted overlays first. */
export async function applyTourState(state: TourWorkspaceState): Promise<void> {
  if (state.overlay !== 'settings' && menubarState.settingsTab !== null) {
    if (!press('[data-tour="settings-close-btn"]')) menubarState.settingsTab = null;
  }
  if (state.overlay !== 'compile') menubarState.exportOpen = false;
  if (state.overlay !== 'file') {
    menubarState.fileMenuOpen = false;
    menubarState.recentOpen = false;
  }

  const view = state.view ?? 'editor';
  if (view === 'styler') enterStylerView();
  else if (appState.activeViewMode === 'styler') {
    exitStylerView();
    appState.activeViewMode = view;
  } else appState.activeViewMode = view;
  if (state.styler) tourHooks.setDesignerMode?.(state.styler);
  if (state.statsTab) appState.statsActiveTab = state.statsTab;

  const inspector = state.inspector ?? 'meta';
  if (inspector === 'preview') showInspectorPreview();
  else appState.inspectorSection = inspector;
  if (state.tab) appState.showInspector = true;

  const wantOpen = (state.draft ?? 'open') === 'open';
  const draftRow = document.querySelector<HTMLElement>('[data-tour="draft-row"][aria-expanded]');
  if (draftRow && (draftRow.getAttribute('aria-expanded') === 'true') !== wantOpen) press('[data-tour="draft-row"]');

  if (state.tab) press(`[data-inspector-tab="${state.tab}"]`);

  if (state.overlay === 'file' && !menubarState.fileMenuOpen) {
    if (!press('[data-tour="menubar-file-btn"]')) menubarState.fileMenuOpen = true;
  } else if (state.overlay === 'compile') {
    menubarState.exportOpen = true;
    tourHooks.setExportTab?.(state.compileTab ?? 'format');
  } else if (state.overlay === 'settings' && menubarState.settingsTab === null) {
    openSettings('appearance');
  }
}

function elementOf(step: TourStep | DriveStep | undefined): HTMLElement | null {
  const el = step?.element;
  if (!el) return null;
  if (typeof el === 'string') return document.querySelector<HTMLElement>(el);
  if (typeof el === 'function') return (el() as HTMLElement | null) ?? null;
  return el as HTMLElement;
}

const boxOf = (r: DOMRect): Box => ({ left: r.left, top: r.top, width: r.width, height: r.height });

/** The boxes that clip an element: its scrolling ancestors and the window. */
function clipBoxes(el: HTMLElement): Box[] {
  const clips: Box[] = [{ left: 0, top: 0, width: window.innerWidth, height: window.innerHeight }];
  for (let p = el.parentElement; p; p = p.parentElement) {
    const style = getComputedStyle(p);
    if (/(auto|scroll|hidden)/.test(style.overflow + style.overflowX + style.overflowY)) clips.push(boxOf(p.getBoundingClientRect()));
  }
  return clips;
}

function scrollToElement(el: HTMLElement, side: string | undefined): void {
  el.scrollIntoView?.({ block: side === 'top' ? 'end' : 'center', inline: 'nearest' });
}

/**
 * For `ms` after a step appears, on every frame: bring the element back
 * into view when less than 98 % of it shows, refresh the highlight when
 * its box moved, and move the popover off it when it covers it.
 */
function watchStep(d: Driver, el: HTMLElement | null, side: string | undefined, ms: number, alive: () => boolean): void {
  if (!el) return;
  const until = performance.now() + ms;
  let last = '';
  const frame = () => {
    if (!alive() || !d.isActive() || performance.now() > until) return;
    if (visibleFraction(boxOf(el.getBoundingClientRect()), clipBoxes(el)) < 0.98) scrollToElement(el, side);
    const r = el.getBoundingClientRect();
    const key = `${r.left},${r.top},${r.width},${r.height}`;
    if (key !== last) {
      if (last) d.refresh();
      last = key;
    }
    const pop = (d.getState('popover') as PopoverDOM | undefined)?.wrapper;
    if (pop) {
      const moved = movedPopover(boxOf(r), boxOf(pop.getBoundingClientRect()), {
        width: window.innerWidth,
        height: window.innerHeight
      });
      if (moved) {
        pop.style.left = `${moved.left}px`;
        pop.style.top = `${moved.top}px`;
        pop.style.right = 'auto';
        pop.style.bottom = 'auto';
        pop.dataset.moved = 'true';
        const arrow = (d.getState('popover') as PopoverDOM).arrow;
        if (arrow) arrow.style.display = 'none';
      }
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
}

// ---------------------------------------------------------------------------
// The main tour

let active: Driver | null = null;
let activeRun = 0;
let removeKeys: (() => void) | null = null;
let remembered: { designer?: string; statsTab: string } | null = null;

function end(completed: boolean, shown: number): void {
  if (!tourState.running) return;
  tourState.running = false;
  if (completed) {
    tourState.completed = true;
    tourState.paused = false;
    tourState.lastStep = 0;
  } else {
    tourState.paused = true;
    tourState.lastStep = shown;
  }
  removeKeys?.();
  removeKeys = null;
  const d = active;
  active = null;
  activeRun++;
  d?.destroy();
  if (remembered) {
    if (remembered.designer !== undefined) tourHooks.setDesignerMode?.(remembered.designer);
    appState.statsActiveTab = remembered.statsTab;
    remembered = null;
  }
  menubarState.fileMenuOpen = false;
  menubarState.recentOpen = false;
  menubarState.exportOpen = false;
  if (menubarState.settingsTab !== null && !press('[data-tour="settings-close-btn"]')) menubarState.settingsTab = null;
  // Back at the chapter the tour went through: its text has the caret.
  const open = appState.activeViewMode === 'editor' ? appState.panes[appState.focusedPaneIndex]?.activeDocId : null;
  if (open) focusWritingText(open);
}

/** Stops the main tour as paused at the step shown. */
export function pauseTour(): void {
  end(false, active?.getActiveIndex() ?? tourState.lastStep);
}

function decoratePopover(popover: PopoverDOM, index: number, total: number, go: (i: number) => void): void {
  const current = TOUR_STEPS[index]?.section;
  const row = document.createElement('div');
  row.className = 'tour-sections';
  const starts = sectionStarts();
  for (const section of TOUR_SECTIONS) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = section;
    b.className = 'tour-section';
    if (section === current) {
      b.classList.add('current');
      b.setAttribute('aria-current', 'step');
    }
    b.addEventListener('click', () => go(starts.get(section) ?? 0));
    row.appendChild(b);
  }
  popover.wrapper.insertBefore(row, popover.wrapper.firstChild);

  popover.previousButton.textContent = 'Back';
  popover.previousButton.title = 'Back (←)';
  const last = index === total - 1;
  popover.nextButton.textContent = last ? 'Done' : 'Next';
  popover.nextButton.title = last ? 'Done' : 'Next (→)';

  const close = document.createElement('button');
  close.type = 'button';
  close.className = 'tour-close';
  close.textContent = '×';
  close.setAttribute('aria-label', 'Close tour');
  close.title = 'Close tour (Esc)';
  close.addEventListener('click', () => pauseTour());
  popover.wrapper.appendChild(close);
}

/** Runs the main tour from step `from`. */
export async function runMainTour(from = 0): Promise<void> {
  if (active) {
    const old = active;
    active = null;
    activeRun++;
    old.destroy();
    removeKeys?.();
  }
  remembered = { designer: tourHooks.getDesignerMode?.(), statsTab: appState.statsActiveTab };
  tourState.running = true;
  tourState.paused = false;
  tourState.completed = false;
  const run = ++activeRun;
  const alive = () => run === activeRun;
  const total = TOUR_STEPS.length;

  const steps: DriveStep[] = TOUR_STEPS.map((s) => ({
    element: s.element as DriveStep['element'],
    popover: { title: s.popover.title, description: s.popover.description, side: s.popover.side, align: s.popover.align }
  }));

  const go = async (i: number) => {
    if (!alive() || i < 0) return;
    if (i >= total) return end(true, total - 1);
    const step = TOUR_STEPS[i];
    await applyTourState(step);
    await settle();
    if (!alive()) return;
    const el = elementOf(step);
    if (el) scrollToElement(el, step.popover.side);
    tourState.lastStep = i;
    if (d.isActive()) d.moveTo(i);
    else d.drive(i);
  };

  const config: Config = {
    steps,
    overlayColor: 'rgb(0, 0, 0)',
    overlayOpacity: 0.82,
    stagePadding: 6,
    stageRadius: 10,
    popoverOffset: 12,
    showProgress: true,
    progressText: '{{current}} of {{total}}',
    showButtons: ['previous', 'next'],
    allowClose: false,
    allowKeyboardControl: false,
    popoverClass: 'parvel-tour',
    onPopoverRender: (popover, { state }) => decoratePopover(popover, state.activeIndex ?? 0, total, (i) => void go(i)),
    onHighlighted: (el, step) => watchStep(d, (el as HTMLElement) ?? null, step.popover?.side, 1800, alive),
    onNextClick: () => void go((d.getActiveIndex() ?? 0) + 1),
    onPrevClick: () => {
      const i = d.getActiveIndex() ?? 0;
      if (i > 0) void go(i - 1);
    }
  };
  const d = driver(config);
  active = d;

  const onKey = (e: KeyboardEvent) => {
    if (!alive()) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      pauseTour();
      return;
    }
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    if (typingTarget(e.target) || typingTarget(document.activeElement)) return;
    e.preventDefault();
    e.stopPropagation();
    const i = d.getActiveIndex() ?? 0;
    if (e.key === 'ArrowRight') void go(i + 1);
    else if (i > 0) void go(i - 1);
  };
  window.addEventListener('keydown', onKey, true);
  removeKeys = () => window.removeEventListener('keydown', onKey, true);

  await go(Math.max(0, Math.min(from, total - 1)));
}

/** The running tour's driver, for tests and the rail. */
export function activeTourIndex(): number | null {
  return active?.getActiveIndex() ?? null;
}

// ---------------------------------------------------------------------------
// Single-topic tours

interface TopicStep extends TourWorkspaceState {
  element?: string;
  title?: string;
  body?: string;
  side?: 'top' | 'right' | 'bottom' | 'left';
  align?: 'start' | 'center' | 'end';
  designCategory?: string;
  designPage?: string;
}

async function waitFor(selector: string, ms: number): Promise<HTMLElement | null> {
  const until = performance.now() + ms;
  for (;;) {
    const el = document.querySelector<HTMLElement>(selector);
    if (el) return el;
    if (performance.now() >= until) return null;
    await sleep(50);
  }
}

/** The first of the " || " alternatives on the page, waiting as the tour allows. */
async function findTopicElement(selector: string): Promise<HTMLElement | null> {
  const alternatives = selector.split(' || ').map((s) => s.trim()).filter(Boolean);
  const any = alternatives.join(', ');
  const first = alternatives.length > 1 ? 1500 : 4000;
  let el = await waitFor(any, first);
  if (el) return el;
  if (press('[data-tour="toolbar-overflow"]')) {
    el = await waitFor(any, 4000);
    if (el) return el;
  }
  for (const alt of alternatives) {
    el = await waitFor(alt, 2500);
    if (el) return el;
  }
  return null;
}

const sameState = (a: TourWorkspaceState, b: TourWorkspaceState) =>
  (['view', 'styler', 'statsTab', 'inspector', 'tab', 'overlay', 'compileTab', 'draft'] as const).every((k) => a[k] === b[k]);

/** Runs a single-topic tour; resolves when it ends. */
export async function runTopicTour(spec: TopicTourSpec, _title?: string): Promise<void> {
  const raw = spec as TopicStep & { steps?: TopicStep[] };
  const list: TopicStep[] = Array.isArray(raw.steps) && raw.steps.length > 0 ? raw.steps : [raw];
  await applyTourState(list[0]);
  await settle();
  if (list[0].designCategory || list[0].designPage) await tourHooks.openDesignerPage?.(list[0].designCategory, list[0].designPage);
  const found: (HTMLElement | null)[] = [];
  for (const s of list) found.push(s.element ? await findTopicElement(s.element) : null);
  if (!found[0]) return;

  const many = list.length > 1;
  const started = performance.now();
  await new Promise<void>((resolve) => {
    const d = driver({
      steps: list.map((s, i) => ({
        element: found[i] ?? undefined,
        popover: { title: s.title ?? 'Here it is', description: s.body ?? '', side: s.side ?? 'bottom', align: s.align ?? 'center' }
      })),
      overlayColor: 'rgb(0, 0, 0)',
      overlayOpacity: 0.72,
      allowClose: true,
      allowKeyboardControl: true,
      disableActiveInteraction: true,
      showProgress: many,
      progressText: '{{current}} of {{total}}',
      showButtons: many ? ['previous', 'next', 'close'] : ['close'],
      prevBtnText: 'Back',
      nextBtnText: 'Next',
      doneBtnText: 'Done',
      onPopoverRender: (popover) => {
        if (!many) {
          popover.closeButton.setAttribute('aria-label', 'Close');
          popover.closeButton.title = 'Close (Esc)';
        }
      },
      onHighlighted: (el) => {
        if (!(el instanceof HTMLElement)) return;
        const keep = () => {
          if (!d.isActive() || performance.now() - started > 1200) return;
          const r = el.getBoundingClientRect();
          if (r.top < 80) window.scrollBy(0, r.top - 80);
          else if (r.bottom > window.innerHeight - 40) window.scrollBy(0, r.bottom - (window.innerHeight - 40));
          requestAnimationFrame(keep);
        };
        requestAnimationFrame(keep);
      },
      onNextClick: async () => {
        const i = d.getActiveIndex() ?? 0;
        if (i + 1 >= list.length) return d.destroy();
        if (!sameState(list[i], list[i + 1])) {
          await applyTourState(list[i + 1]);
          await settle();
        }
        d.moveNext();
      },
      onPrevClick: async () => {
        const i = d.getActiveIndex() ?? 0;
        if (i === 0) return;
        if (!sameState(list[i], list[i - 1])) {
          await applyTourState(list[i - 1]);
          await settle();
        }
        d.movePrevious();
      },
      onDestroyed: () => resolve()
    });
    d.drive(0);
  });
}

// ---------------------------------------------------------------------------
// Wiring: the start screen, the rail and What's new reach the tour here.

export async function startMainTour(): Promise<void> {
  await tourActions.start();
  await settle();
  tourState.lastStep = 0;
  await runMainTour(0);
}

export async function resumeMainTour(): Promise<void> {
  const from = tourState.paused ? tourState.lastStep : 0;
  await tourActions.resume();
  await settle();
  await runMainTour(from);
}

setTourRunners({ startTour: startMainTour, runTopicTour });
