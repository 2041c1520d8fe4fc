// Draws the program's mark, a pen nib, into the PNG files the page uses:
// "/logo-light.png" (dark ink, for light themes; also "/app-icon.png") and
// "/logo-dark.png" (light ink, for dark themes), written into static/ by the
// interface build. Drawn from shapes here, so no picture is committed.
//
//   node tools/logos.mjs
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PNG } from 'pngjs';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const STATIC_DIR = join(ui, 'static');
export const LOGO_SIZE = 128;
export const INKS = { light: [0x3a, 0x24, 0x14], dark: [0xf2, 0xe6, 0xd6] };

const length = (x, y) => Math.hypot(x, y);

/** Signed distance (in pixels) from the nib's outline: negative inside. */
export function nibDistance(px, py, size = LOGO_SIZE) {
  const k = size / 128;
  const x = px / k - 64;
  const y = py / k - 64;
  // the body: two circles' intersection, a lens pointed at top and bottom
  const r = 62;
  const off = 34;
  const lens = Math.max(length(x - off, y) - r, length(x + off, y) - r);
  // the shoulders: the upper part cut flat
  const body = Math.max(lens, -(y + 38));
  // the breather hole and the slit from it to the point
  const hole = length(x, y + 6) - 9;
  const slit = Math.max(Math.abs(x) - 2.5, Math.max(-(y + 6), y - 60));
  return Math.max(body, -hole, -slit) * k;
}

/** The mark in one ink on a clear ground, anti-aliased by coverage. */
export function drawLogo(ink, size = LOGO_SIZE) {
  const png = new PNG({ width: size, height: size });
  const samples = [0.25, 0.75];
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let cover = 0;
      for (const sy of samples) for (const sx of samples) if (nibDistance(x + sx, y + sy, size) < 0) cover++;
      const i = (y * size + x) * 4;
      png.data[i] = ink[0];
      png.data[i + 1] = ink[1];
      png.data[i + 2] = ink[2];
      png.data[i + 3] = Math.round((cover / (samples.length * samples.length)) * 255);
    }
  }
  return PNG.sync.write(png);
}

function writeIfChanged(path, body) {
  if (existsSync(path) && Buffer.compare(readFileSync(path), body) === 0) return;
  writeFileSync(path, body);
}

export function writeLogos(dir = STATIC_DIR) {
  mkdirSync(dir, { recursive: true });
  const light = drawLogo(INKS.light);
  writeIfChanged(join(dir, 'logo-light.png'), light);
  writeIfChanged(join(dir, 'app-icon.png'), light);
  writeIfChanged(join(dir, 'logo-dark.png'), drawLogo(INKS.dark));
}

export function logosPlugin() {
  return {
    name: 'parvel-logos',
    apply: 'build',
    buildStart() {
      writeLogos();
    }
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  writeLogos();
  console.log(`[logos] written into ${STATIC_DIR}`);
}
