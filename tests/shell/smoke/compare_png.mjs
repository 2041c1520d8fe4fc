// Compares the part of a screenshot at X, Y (WIDTH x HEIGHT) with its
// reference picture.
//
//   node compare_png.mjs SHOT.png REFERENCE.png X Y WIDTH HEIGHT
//
// With PARVEL_UPDATE_SCREENSHOTS=1 that part is written as the new reference. Prints the number of differing pixels and
// exits 1 when more than 0.5 % of them differ.
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = join(dirname(fileURLToPath(import.meta.url)), '../../../src/ui/');
const require = createRequire(join(ui, 'package.json'));
const { PNG } = require('pngjs');
const pixelmatch = (await import(join(ui, 'node_modules/pixelmatch/index.js'))).default;

const [shotPath, refPath, ...box] = process.argv.slice(2);
const [x, y, w, h] = box.map(Number);
const shot = PNG.sync.read(readFileSync(shotPath));

if (x + w > shot.width || y + h > shot.height) {
  console.log(`the shot (${shot.width}x${shot.height}) does not hold ${w}x${h} at ${x},${y}`);
  process.exit(1);
}
const part = new PNG({ width: w, height: h });
for (let row = 0; row < h; row++) shot.data.copy(part.data, row * w * 4, ((y + row) * shot.width + x) * 4, ((y + row) * shot.width + x + w) * 4);

if (process.env.PARVEL_UPDATE_SCREENSHOTS === '1') {
  writeFileSync(refPath, PNG.sync.write(part));
  console.log(`written ${refPath} ${w}x${h}`);
  process.exit(0);
}
const ref = PNG.sync.read(readFileSync(refPath));
if (ref.width !== w || ref.height !== h) {
  console.log(`the reference is ${ref.width}x${ref.height}, the part ${w}x${h}`);
  process.exit(1);
}
const diff = pixelmatch(part.data, ref.data, undefined, ref.width, ref.height, { threshold: 0.1 });
console.log(`${diff} of ${ref.width * ref.height} pixels differ`);
process.exit(diff > ref.width * ref.height * 0.005 ? 1 : 0);
