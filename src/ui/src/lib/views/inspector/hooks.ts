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
} = {};
