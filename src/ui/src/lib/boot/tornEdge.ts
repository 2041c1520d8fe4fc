// The torn-edge paper sheet: the clip paths of one cut edge, drawn from a
// seed so that a sheet looks the same on every load.

/** How far any cut reaches into the sheet, in px (the CSS variable "--parvel-reach"). */
export const REACH_PX = 22;
export const MIN_INSET_PX = 0.5;
const EDGE_UNITS = 900;
const MODULUS = 2147483647;

/** Park–Miller generator: numbers in [0, 1), the same sequence for the same seed. */
export function parkMiller(seed: number): () => number {
  let state = Math.trunc(seed) % MODULUS;
  if (state <= 0) state += MODULUS - 1;
  return () => {
    state = (state * 16807) % MODULUS;
    return (state - 1) / (MODULUS - 1);
  };
}

export type TornStyle = 'formed' | 'torn';
export type TornSide = 'right' | 'left';

export interface EdgeLayer {
  /** Inset of the cut in px at each sample, paired with its place along the edge (0..900). */
  points: { at: number; inset: number }[];
  opacity: number;
  clipPath: string;
}

const between = (rand: () => number, lo: number, hi: number) => lo + (hi - lo) * rand();
const clampInset = (v: number) => Math.min(REACH_PX, Math.max(MIN_INSET_PX, v));

function layerRandom(seed: number, layer: number): () => number {
  return parkMiller(seed * 7919 + 104729 + layer * 7307);
}

function formedLayer(seed: number, layer: number): EdgeLayer['points'] {
  const base = [13, 10, 7.5, 5][layer];
  const jitter = [2.6, 2, 1.4, 0.9][layer];
  const rand = layerRandom(seed, layer);
  const waves = [
    { length: between(rand, 180, 300), amp: between(rand, 2.6, 3.8), phase: between(rand, 0, Math.PI * 2) },
    { length: between(rand, 70, 120), amp: between(rand, 1.4, 2.2), phase: between(rand, 0, Math.PI * 2) },
    { length: between(rand, 28, 46), amp: between(rand, 0.7, 1.2), phase: between(rand, 0, Math.PI * 2) }
  ];
  const points: EdgeLayer['points'] = [];
  let state = 0;
  for (let at = 0; ; at += between(rand, 1.5, 3.5)) {
    const place = Math.min(at, EDGE_UNITS);
    state = state * 0.55 + (rand() - 0.5) * jitter;
    if (rand() < 0.035) state += between(rand, 0.6, 1.2) * jitter * 1.6;
    let wave = 0;
    for (const w of waves) wave += Math.sin((place / w.length) * Math.PI * 2 + w.phase) * w.amp;
    points.push({ at: place, inset: clampInset(base + wave * (jitter / 2.6) + state) });
    if (place >= EDGE_UNITS) break;
  }
  return points;
}

function tornLayer(seed: number, layer: number): EdgeLayer['points'] {
  const base = [9, 6][layer];
  const roughness = [7, 4.5][layer];
  const rand = layerRandom(seed, layer);
  const points: EdgeLayer['points'] = [];
  let drift = 0;
  for (let at = 0; ; at += between(rand, 2, 6)) {
    const place = Math.min(at, EDGE_UNITS);
    drift = drift * 0.92 + (rand() - 0.5) * roughness * 0.45;
    let tear = 0;
    if (rand() < 0.08) tear = between(rand, 0.4, 1) * roughness;
    points.push({ at: place, inset: clampInset(base + drift + tear) });
    if (place >= EDGE_UNITS) break;
  }
  return points;
}

const fixed = (n: number) => Number(n.toFixed(2));

/** The clip path that cuts one side along the points; the other sides stay whole. */
export function clipPathFor(points: EdgeLayer['points'], side: TornSide): string {
  const edge = points.map(({ at, inset }) => {
    const y = `${fixed((at / EDGE_UNITS) * 100)}%`;
    return side === 'right' ? `calc(100% - ${fixed(inset)}px) ${y}` : `${fixed(inset)}px ${y}`;
  });
  const corners = side === 'right' ? ['0 100%', '0 0'] : ['100% 100%', '100% 0'];
  return `polygon(${[...edge, ...corners].join(', ')})`;
}

/**
 * The layers of one torn edge, back to front: "formed" has four (lighter rims
 * behind, the last cuts the sheet), "torn" two.
 */
export function tornEdgeLayers(seed: number, style: TornStyle = 'formed', side: TornSide = 'right'): EdgeLayer[] {
  if (style === 'torn') {
    return [0.5, 1].map((opacity, i) => {
      const points = tornLayer(seed, i);
      return { points, opacity, clipPath: clipPathFor(points, side) };
    });
  }
  return [0.22, 0.4, 0.65, 1].map((opacity, i) => {
    const points = formedLayer(seed, i);
    return { points, opacity, clipPath: clipPathFor(points, side) };
  });
}
