// The guided tour's state as the rail sees it: whether it runs, was paused
// or completed, the project to return to, and the tour's own project.

import { tourRunners } from '../boot/tourLink';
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

export const tourActions = {
  async start(): Promise<void> {
    await tourRunners.startTour();
  },
  async resume(): Promise<void> {
    if (!isTourProject(appState.projectPath) && appState.projectPath) {
      tourState.previousProjectPath = appState.projectPath;
    }
    await tourRunners.startTour();
  },
  /** Closes the tour project and reopens the one that was open before. */
  async closeTourProject(): Promise<void> {
    const previous = tourState.previousProjectPath;
    await closeProject();
    if (previous) await openProjectSafely(previous);
  }
};
