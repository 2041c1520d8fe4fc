// Screens that other parts of the interface place inside the inspector.
// Each part sets its entry when it loads; until then the inspector shows a
// short note in its place.

import type { Component } from 'svelte';

export interface PreviewProps {
  docId: string;
  device: string;
  nested: boolean;
  liveSync: boolean;
  onpagelabel: (label: string) => void;
}

export const inspectorHooks: {
  /** The page preview shown in Preview mode. */
  preview?: Component<PreviewProps>;
  /** The timeline event editor shown while the timeline view is open. */
  timelineEventEditor?: Component<Record<string, never>>;
  /** The timeline's date label of an event ("Day 3", a calendar date…). */
  eventDateLabel?: (event: any, calendar: any, unitLabel: string) => string;
  /** Saves an entry's summary and notes (the codex view's entry update). */
  saveCodexEntryFields?: (entryId: string, fields: { summary?: string; notes?: string }) => Promise<void>;
} = {};
