'use strict';
// The yardstick of the preview benchmark: the typesetting engine alone, in a
// Node process of its own, compiling a markup file and drawing the engine's
// SVG of the whole document, nothing else.
//
// Usage: node bare_engine.js HOST_DIR FONT_LIST
//   HOST_DIR: the engine host's folder (its node_modules hold the engine);
//   FONT_LIST: a file naming one font file per line.
// Then, per line on standard input, the path of a markup file; the answer is
// one line: the number of pages and the SVG's length in characters.
const fs = require('fs');
const path = require('path');
const readline = require('readline');

const [hostDir, fontList] = process.argv.slice(2);
process.env.FONTCONFIG_FILE = path.join(hostDir, 'no-system-fonts.conf');
const { NodeCompiler } = require(path.join(hostDir, 'node_modules', '@myriaddreamin', 'typst-ts-node-compiler'));

const fonts = fs
  .readFileSync(fontList, 'utf8')
  .split('\n')
  .filter((l) => l.length)
  .map((p) => fs.readFileSync(p));
const compiler = NodeCompiler.create({ workspace: '/', fontArgs: [{ fontBlobs: fonts }] });

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (file) => {
  // The host adds the same first line to every source it compiles.
  const source = '#set document(date: none)\n' + fs.readFileSync(file, 'utf8');
  const result = compiler.compile({ mainFileContent: source, resetRead: true });
  const doc = result.result;
  if (!doc) {
    process.stdout.write('error\n');
    return;
  }
  const svg = compiler.svg(doc);
  process.stdout.write(doc.numOfPages + ' ' + svg.length + '\n');
});
