// The way the start screen and What's new reach the guided tour, which
// installs its runners here when it loads. Without a tour the buttons say so
// in the console and do nothing else.

export interface TopicTourSpec {
  [key: string]: unknown;
}

export interface TourRunners {
  /** Prepares the tour book and starts the full tour from its first step. */
  startTour(): Promise<void>;
  /** Runs one topic's tour; resolves when it ends. */
  runTopicTour(spec: TopicTourSpec, title: string): Promise<void>;
}

const missing = async () => {
  console.warn('[tour] the guided tour is not available');
};

export const tourRunners: TourRunners = { startTour: missing, runTopicTour: missing };

export function setTourRunners(runners: Partial<TourRunners>): void {
  Object.assign(tourRunners, runners);
}

/** Local-storage key: "1" once the tour was started on this machine. */
export const TOUR_STARTED_KEY = 'parvel.tour.started';

export function tourNeverStarted(): boolean {
  try {
    return localStorage.getItem(TOUR_STARTED_KEY) !== '1';
  } catch {
    return true;
  }
}
