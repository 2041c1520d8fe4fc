// The guided tour's state as the rail sees it: whether it runs, was paused
// or completed, the project to return to, and the tour's own project.

import { TOUR_STARTED_KEY } from '../boot/tourLink';
import { prepareTourProject } from './tourProject';
import { appState, closeProject, openProjectSafely } from '../stores/app.svelte';

export const tourState = $state({
  lastStep: 0,
  running: false,
  paused: false,
  completed: false,
  previousProjectPath: null as string | null,
  /** The tour project's file once it was prepared. */
  projectPath: null as string | null
});

export function resetTourState(): void {
  Object.assign(tourState, {
    lastStep: 0,
    running: false,
    paused: false,
    completed: false,
    previousProjectPath: null,
    projectPath: null
  });
}

/** The tour's project lives in a folder of this name in the application data folder. */
export const TOUR_PROJECT_NAME = 'Parvel Tour';

export function isTourProject(path: string | null | undefined): boolean {
  if (!path) return false;
  if (tourState.projectPath) return path === tourState.projectPath;
  return path.endsWith(`/${TOUR_PROJECT_NAME}/${TOUR_PROJECT_NAME}.parvel`);
}

function markStarted(): void {
  try {
    localStorage.setItem(TOUR_STARTED_KEY, '1');
  } catch {
    // storage is optional
  }
}

function rememberPrevious(): void {
  if (appState.projectPath && !isTourProject(appState.projectPath)) {
    tourState.previousProjectPath = appState.projectPath;
  }
}

export const tourActions = {
  /** From the first step: the tour's book is prepared and opened. */
  async start(): Promise<void> {
    markStarted();
    rememberPrevious();
    await prepareTourProject();
    tourState.lastStep = 0;
    tourState.paused = false;
    tourState.completed = false;
  },
  /** From the step shown last when the tour was paused, else from the first. */
  async resume(): Promise<void> {
    markStarted();
    rememberPrevious();
    await prepareTourProject();
    if (!tourState.paused) tourState.lastStep = 0;
  },
  /** Closes the tour project and reopens the one that was open before. */
  async closeTourProject(): Promise<void> {
    const previous = tourState.previousProjectPath;
    await closeProject();
    if (previous) await openProjectSafely(previous);
  }
};
