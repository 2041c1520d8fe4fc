'use strict';
// Where the host finds the pages in the engine's SVG, checked against the
// engine itself: the page sizes read from the page fills must be those that
// the engine's plain SVG gives, the plain SVG must not be drawn at all when
// every page has a fill, and each page's byte range must be its own group.
//
// Usage: node host_pages_test.js <source root>
const assert = require('assert');
const path = require('path');

const root = path.resolve(process.argv[2] || path.join(__dirname, '..', '..'));
const hostDir = path.join(root, 'src', 'typst_engine', 'host');
const host = require(path.join(hostDir, 'host.js'));
const { NodeCompiler } = require(path.join(hostDir, 'node_modules', '@myriaddreamin', 'typst-ts-node-compiler'));
const fs = require('fs');

const FONT = '/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf';
const compiler = NodeCompiler.create({ workspace: '/', fontArgs: [{ fontBlobs: [fs.readFileSync(FONT)] }] });

function paragraphs(n) {
  const words = 'the harbour light was burning when she came down to the water'.split(' ');
  let out = '';
  for (let p = 0; p < n; p++) {
    for (let i = 0; i < 80; i++) out += words[(p * 5 + i * 3) % words.length] + ' ';
    out += '\n\n';
  }
  return out;
}

// Each case: the markup, and whether every page has a fill to read.
const cases = [
  // The page sizes of the trim sizes that are not whole points, and a fill
  // that is not white; text over several pages, a page with a footnote.
  ['#set page(width: 6.14in, height: 9.21in, fill: rgb("FFFFFF"))\n' + paragraphs(12), true],
  ['#set page(width: 148mm, height: 210mm, fill: rgb("F5F0E1"))\n' + paragraphs(8), true],
  ['#set page(width: 8.27in, height: 11.69in, fill: white)\nA#footnote[note]\n#pagebreak()\nB', true],
  // Text beyond ASCII on every page: the pages are cut from the SVG's bytes.
  ['#set page(width: 5in, height: 8in, fill: white)\nÜber — naïve “quoted” ❧\n#pagebreak()\nzweite Seite ½\n#pagebreak()\nend', true],
  ['#set page(width: 100.2pt, height: 200.7pt, fill: white)\nA\n#pagebreak()\n#set page(width: 5.06in, height: 7.81in)\nB', true],
  // Pages without a fill: the engine's default, none, and a page-sized
  // background rectangle in place of a fill.
  ['#set page(width: 419.5296pt, height: 595.2744pt)\nA\n#pagebreak()\n#set page(fill: white)\nB', false],
  ['#set page(width: 3in, height: 100.25pt, fill: none)\nA', false],
  ['#set page(width: 5in, height: 8in, fill: none, background: rect(width: 100%, height: 100%, fill: blue))\nA', false],
  // A page-sized rectangle at the corner of a page without a fill.
  ['#set page(width: 5in, height: 8in, margin: 0pt, fill: none)\n#rect(width: 100%, height: 100%, fill: white)', false],
];

let failures = 0;
for (const [markup, filled] of cases) {
  const label = markup.slice(0, 60).replace(/\n/g, ' ');
  try {
    const doc = compiler.compile({ mainFileContent: '#set document(date: none)\n' + markup }).result;
    assert.ok(doc, 'compiles');
    const pages = doc.numOfPages;
    const svg = compiler.svg(doc);
    const plainSizes = host.plainPageSizes(compiler.plainSvg(doc), pages);
    assert.ok(plainSizes, 'the plain SVG gives the page sizes');
    const fromPlain = host.svgPageCut(svg, pages, plainSizes);
    let drawn = 0;
    const fromFills = host.svgPageCut(svg, pages, () => {
      drawn += 1;
      return plainSizes;
    });
    assert.strictEqual(fromFills.pages.length, pages);
    assert.deepStrictEqual(fromFills, fromPlain);
    assert.strictEqual(drawn, filled ? 0 : 1, 'plain SVG drawn');
    // Each page's range holds the engine's own group of that page, after its
    // opening tag; the shared part runs from the root tag to the first page.
    const bytes = Buffer.from(svg, 'utf8');
    const text = (from, to) => bytes.subarray(from, to).toString('utf8');
    const marks = [];
    for (let at = svg.indexOf('<g class="typst-page"'); at >= 0; at = svg.indexOf('<g class="typst-page"', at + 1)) marks.push(at);
    assert.strictEqual(marks.length, pages);
    assert.strictEqual(text(...fromFills.shared), svg.slice(svg.indexOf('>', svg.indexOf('<svg')) + 1, marks[0]));
    for (let i = 0; i < pages; i++) {
      const page = fromFills.pages[i];
      const from = svg.indexOf('>', marks[i]) + 1;
      const to = i + 1 < pages ? marks[i + 1] : svg.lastIndexOf('</svg>');
      assert.strictEqual(text(page.from, page.to), svg.slice(from, to), 'page ' + (i + 1) + ' holds its group');
      assert.strictEqual(page.head, svg.slice(marks[i], from).replace(/ transform="[^"]*"/, ''));
      assert.ok(/^\d+(\.\d+)?$/.test(page.width) && /^\d+(\.\d+)?$/.test(page.height), page.width + ' ' + page.height);
    }
  } catch (e) {
    failures += 1;
    process.stderr.write('FAIL ' + label + ': ' + e.message + '\n');
  }
}

if (failures) {
  process.stderr.write(failures + ' case(s) failed\n');
  process.exit(1);
}
process.stdout.write('host pages: ' + cases.length + ' documents, pages found alike\n');
