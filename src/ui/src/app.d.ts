// See https://svelte.dev/docs/kit/types#app.d.ts
import type { ParvelShim } from '$lib/client/transport';

declare global {
  namespace App {}
  interface Window {
    __PARVEL__?: ParvelShim;
  }
}

export {};
