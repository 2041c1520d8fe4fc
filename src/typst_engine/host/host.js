'use strict';
// Typesetting engine host.
//
// The program starts this script as a long-lived child process and speaks a
// framed protocol with it: requests arrive on standard input, replies leave on
// file descriptor 3 (standard output is pointed at standard error by the
// parent, so stray prints of the engine never corrupt a reply).
//
// A frame is a 4-byte big-endian header length, the header (UTF-8 JSON
// object), then the binary blobs whose byte lengths the header lists in
// "blobs". One request is handled at a time; each gets exactly one reply.
//
// Requests ("op"):
//   hello                      -> engine and package versions
//   open_fonts {set, paths, when_needed}
//                              -> builds the font set (files, and blobs in
//                              the places of empty paths)
//   drop_fonts {set}           -> forgets the set and its compilers
//   compile {set, root, pdf, standard, timestamp, svg, evict}
//                              blob 0: the main source (UTF-8); reply
//                              blobs: the PDF, then the engine's SVG of the
//                              whole document, its pages in "svg_pages"
//                              (see svgPageCut)
//   evict {max_age}            -> trims the engine's global cache
//   citeproc                   blob 0: the citation request (JSON, see
//                              renderCitations); reply blob 0: the runs
//   shutdown                   -> replies, then exits

const fs = require('fs');
const path = require('path');

// Shut out system fonts before the engine loads: the engine asks fontconfig's
// configuration for font folders, and this one names no usable folder.
process.env.FONTCONFIG_FILE = path.join(__dirname, 'no-system-fonts.conf');
// The documents never use engine packages, and the engine must not fetch any:
// its downloads go to a proxy address where nothing listens.
for (const name of ['HTTPS_PROXY', 'HTTP_PROXY', 'ALL_PROXY', 'https_proxy', 'http_proxy', 'all_proxy']) {
  process.env[name] = 'http://127.0.0.1:9';
}
delete process.env.NO_PROXY;
delete process.env.no_proxy;

const PACKAGE = '@myriaddreamin/typst-ts-node-compiler';
let engine;
try {
  engine = require(PACKAGE);
} catch (e) {
  process.stderr.write('[typst-host] cannot load the engine: ' + e.message + '\n');
  process.exit(3);
}
const { NodeCompiler } = engine;
const packageVersion = require(PACKAGE + '/package.json').version;

const IN_FD = 0;
const OUT_FD = 3;
const MAX_HEADER = 64 * 1024 * 1024;

// ---- framing -------------------------------------------------------------

function readExact(n) {
  const buf = Buffer.allocUnsafe(n);
  let off = 0;
  while (off < n) {
    let got;
    try {
      got = fs.readSync(IN_FD, buf, off, n - off, null);
    } catch (e) {
      if (e.code === 'EAGAIN' || e.code === 'EINTR') continue;
      throw e;
    }
    if (got === 0) return null;  // parent closed the channel
    off += got;
  }
  return buf;
}

// Writes the buffers one after another, many to a system call.
const IOV_MAX = 1024;

function writeAllv(buffers) {
  let next = 0;  // the first buffer not written whole
  let done = 0;  // bytes of it already written
  while (next < buffers.length) {
    const batch = buffers.slice(next, next + IOV_MAX);
    batch[0] = batch[0].subarray(done);
    let n;
    try {
      n = fs.writevSync(OUT_FD, batch);
    } catch (e) {
      if (e.code === 'EAGAIN' || e.code === 'EINTR') continue;
      throw e;
    }
    for (const b of batch) {
      if (n < b.length) break;
      n -= b.length;
      next += 1;
      done = 0;
    }
    done += n;
  }
}

// A blob is a text, a Buffer, or a list of Buffers sent one after another.
function reply(header, blobs) {
  const bytes = (b) => (Buffer.isBuffer(b) ? b : Buffer.from(b, 'utf8'));
  blobs = (blobs || []).map((b) => (Array.isArray(b) ? b.map(bytes) : [bytes(b)]));
  header.blobs = blobs.map((pieces) => pieces.reduce((n, p) => n + p.length, 0));
  const head = Buffer.from(JSON.stringify(header), 'utf8');
  const len = Buffer.allocUnsafe(4);
  len.writeUInt32BE(head.length, 0);
  const all = [len, head];
  for (const pieces of blobs) for (const p of pieces) if (p.length) all.push(p);
  writeAllv(all);
}

function readRequest() {
  const len = readExact(4);
  if (!len) return null;
  const n = len.readUInt32BE(0);
  if (n > MAX_HEADER) throw new Error('request header too large');
  const head = readExact(n);
  if (!head) return null;
  const header = JSON.parse(head.toString('utf8'));
  const blobs = [];
  for (const size of header.blobs || []) {
    const b = size > 0 ? readExact(size) : Buffer.alloc(0);
    if (!b) return null;
    blobs.push(b);
  }
  return { header, blobs };
}

// ---- font sets and compilers ----------------------------------------------

// The engine keeps its own copy of every face it is given, so the host keeps
// a set's faces only until the set's compiler is made; a compiler needed again
// later (after a panic, or for another root) gets the answer "reopen", and the
// program sends the set once more.
const fontSets = new Map();   // set key -> faces (Buffers) or {paths}, until used
const compilers = new Map();  // set key + NUL + root -> NodeCompiler

// `paths` lists the font files in the order the engine gets them; an empty
// entry stands for the next blob, and the blobs left over follow the files.
// With `when_needed`, a set of files only is handed to the engine as paths:
// it reads a file when it first needs one of its faces.
function openFonts(h, blobs) {
  const faces = [];
  const missing = [];
  const paths = h.paths || [];
  if (h.when_needed && blobs.length === 0 && paths.every((p) => typeof p === 'string' && p !== '')) {
    const found = [];
    for (const p of paths) {
      try {
        if (fs.statSync(p).isFile()) found.push(p);
        else missing.push(p);
      } catch (e) {
        missing.push(p);
      }
    }
    dropFonts(h.set);
    fontSets.set(h.set, { paths: found });
    return { ok: true, fonts: found.length, missing };
  }
  let next = 0;
  for (const p of paths) {
    if (p === '') {
      if (next < blobs.length) faces.push(blobs[next++]);
      continue;
    }
    try {
      faces.push(fs.readFileSync(p));
    } catch (e) {
      missing.push(p);
    }
  }
  for (; next < blobs.length; next++) faces.push(blobs[next]);
  dropFonts(h.set);
  fontSets.set(h.set, faces);
  return { ok: true, fonts: faces.length, missing };
}

function dropFonts(key) {
  fontSets.delete(key);
  for (const k of [...compilers.keys()]) if (k.startsWith(key + '\u0000')) compilers.delete(k);
}

function compilerFor(set, root) {
  const key = set + '\u0000' + root;
  let c = compilers.get(key);
  if (c) return c;
  const faces = fontSets.get(set);
  if (!faces) return null;
  const fontArgs = Array.isArray(faces) ? [{ fontBlobs: faces }] : [{ fontPaths: faces.paths }];
  c = NodeCompiler.create({ workspace: root, fontArgs });
  compilers.set(key, c);
  fontSets.delete(set);
  return c;
}

// ---- diagnostics ----------------------------------------------------------

function isErrorSeverity(s) {
  return s === 1 || s === 'error' || s === 'Error';
}

function errorMessages(err) {
  if (!err) return [];
  let diags = [];
  try {
    diags = err.shortDiagnostics || [];
  } catch (e) {
    return [String(e && e.message ? e.message : e)];
  }
  const errors = diags.filter((d) => d && isErrorSeverity(d.severity));
  return (errors.length ? errors : diags).map((d) => String(d && d.message !== undefined ? d.message : d));
}

function warningMessages(list) {
  let diags = [];
  try {
    diags = list.shortDiagnostics || [];
  } catch (e) {
    return [];
  }
  return diags.map((d) => String(d && d.message !== undefined ? d.message : d));
}

// Export failures arrive as the text of the engine's diagnostic list; pull the
// messages out of it.
function messagesFromText(text) {
  const out = [];
  const re = /message: "((?:[^"\\]|\\.)*)"/g;
  let m;
  while ((m = re.exec(text)) !== null) {
    out.push(m[1].replace(/\\(["\\])/g, '$1').replace(/\\n/g, '\n'));
  }
  return out.length ? out : [text];
}

// ---- SVG pages ------------------------------------------------------------

// Splits the engine's whole-document SVG into top-level element ranges.
function topLevelChildren(svg) {
  const open = svg.indexOf('<svg');
  const rootEnd = tagEnd(svg, open);
  const children = [];
  let depth = 0;
  let start = -1;
  let i = rootEnd + 1;
  while (i < svg.length) {
    const lt = svg.indexOf('<', i);
    if (lt < 0) break;
    const end = tagEnd(svg, lt);
    const tag = svg.slice(lt, end + 1);
    if (tag.startsWith('</')) {
      if (depth === 0) break;  // </svg>
      depth -= 1;
      if (depth === 0) children.push(svg.slice(start, end + 1));
    } else if (tag.startsWith('<!--') || tag.startsWith('<?') || tag.startsWith('<!')) {
      // comments and declarations carry no structure
    } else if (tag.endsWith('/>')) {
      if (depth === 0) children.push(tag);
    } else {
      if (depth === 0) start = lt;
      depth += 1;
    }
    i = end + 1;
  }
  return { rootTag: svg.slice(open, rootEnd + 1), children };
}

function tagEnd(s, lt) {
  if (s.startsWith('<!--', lt)) {
    const e = s.indexOf('-->', lt);
    return e < 0 ? s.length - 1 : e + 2;
  }
  let quote = null;
  for (let i = lt + 1; i < s.length; i++) {
    const ch = s[i];
    if (quote) {
      if (ch === quote) quote = null;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
    } else if (ch === '>') {
      return i;
    }
  }
  return s.length - 1;
}

function attr(tag, name) {
  const m = new RegExp('\\s' + name + '="([^"]*)"').exec(tag);
  return m ? m[1] : null;
}

function num(n) {
  return String(Math.round(n * 10000) / 10000);
}

// One SVG document per page, each with its own view box and only the
// definitions (glyph outlines, clip paths) that the page refers to. The
// engine's SVG holds the shared definitions first and then one group per page
// marked with its size; a page whose fill is left to the engine draws no
// background, so every page is laid on white paper.
const PAGE_MARK = '<g class="typst-page"';

// The exact size of a page in points. The rich SVG rounds its page sizes up
// to whole points, but it draws a page's fill first, as a rectangle from the
// page's corner whose far corner is the page's exact size (as the plain SVG
// writes it). A page without a fill has no such rectangle; its size then
// comes from the plain SVG (below). `at` is where the page's content starts.
const FILL_RECT = new RegExp(
  [
    '<g data-tid="[^"]*" class="typst-group">',
    '<g transform="translate[(]0[.]000,0[.]000[)]" data-tid="[^"]*">',
    '<g data-tid="[^"]*">',
    '<path class="typst-shape" d="M 0 0 L 0 ([0-9]+(?:[.][0-9]+)?) L ([0-9]+(?:[.][0-9]+)?) \\1 L \\2 0 Z "',
  ].join(''),
  'y'
);

function filledPageSize(svg, at, head) {
  FILL_RECT.lastIndex = at;
  const m = FILL_RECT.exec(svg);
  if (!m) return null;
  const width = Number(m[2]);
  const height = Number(m[1]);
  // The rectangle must be the page's: its size rounds up to the page's.
  if (Math.ceil(width) !== Number(attr(head, 'data-page-width'))) return null;
  if (Math.ceil(height) !== Number(attr(head, 'data-page-height'))) return null;
  return { width, height };
}

// The exact size of every page in points, read from the engine's plain SVG
// (the rich SVG rounds its page sizes up to whole points). The plain SVG
// stacks the pages from the top: each page is one top-level group, moved down
// by its offset, after a rectangle of the page's fill when it has one. A page
// without a fill gives its height by the offsets and its width only as the
// document's width (the widest page). Null when the layout is not as expected.
const PAGE_FILL = /^M 0 0v (\d+(?:\.\d+)?) h (\d+(?:\.\d+)?) v -\d+(?:\.\d+)? Z\s*$/;

function plainPageSizes(plain, pageCount) {
  const { rootTag, children } = topLevelChildren(plain);
  const docWidth = Number(attr(rootTag, 'width') ? attr(rootTag, 'width').replace(/pt$/, '') : NaN);
  const docHeight = Number(attr(rootTag, 'height') ? attr(rootTag, 'height').replace(/pt$/, '') : NaN);
  if (!(docWidth > 0) || !(docHeight > 0)) return null;
  const pages = [];
  let fill = null;
  for (const child of children) {
    const head = child.slice(0, tagEnd(child, 0) + 1);
    if (head.startsWith('<path') && attr(head, 'class') === 'typst-shape') {
      const m = PAGE_FILL.exec(attr(head, 'd') || '');
      fill = m ? { width: Number(m[2]), height: Number(m[1]) } : null;
    } else if (head.startsWith('<g')) {
      const t = attr(head, 'transform');
      let y = 0;
      if (t) {
        const m = /^matrix\(1 0 0 1 0 (-?\d+(?:\.\d+)?)\)$/.exec(t);
        if (!m) return null;
        y = Number(m[1]);
      }
      pages.push({ y, fill });
      fill = null;
    }
  }
  if (pages.length !== pageCount) return null;
  return pages.map((p, i) => {
    const next = i + 1 < pages.length ? pages[i + 1].y : docHeight;
    return {
      width: p.fill ? p.fill.width : null,
      height: p.fill ? p.fill.height : next - p.y,
      docWidth,
    };
  });
}

// The page's width and height: the exact ones when known, else the rich
// SVG's whole points (a page without a fill whose rounded width is the
// document's takes the document's exact width).
function pageSize(head, exact) {
  const width = Number(attr(head, 'data-page-width')) || 0;
  const height = Number(attr(head, 'data-page-height')) || 0;
  if (!exact) return { width, height };
  let w = exact.width;
  if (w === null) w = Math.ceil(exact.docWidth - 1e-6) === width ? exact.docWidth : width;
  return { width: w, height: exact.height > 0 ? exact.height : height };
}

// Where each page lies in the engine's SVG, for the program to cut the pages
// out of its bytes (one SVG document per page, each with its own view box and
// only the definitions that the page refers to). `exactSizes`: the pages'
// exact sizes (from `plainPageSizes`), or a function that gives them, called
// only when a page has no fill to read its size from. The answer: the byte
// range of the style sheets and definition lists before the first page, and
// per page its size in points as the page's SVG writes it, the opening tag
// of its group without its move, and the byte range of the group's content.
function svgPageCut(svg, pageCount, exactSizes) {
  const open = svg.indexOf('<svg');
  const rootEnd = tagEnd(svg, open);
  const close = svg.lastIndexOf('</svg>');
  const marks = [];
  for (let i = svg.indexOf(PAGE_MARK, rootEnd); i >= 0; i = svg.indexOf(PAGE_MARK, i + PAGE_MARK.length)) marks.push(i);
  if (marks.length !== pageCount) {
    throw new Error('SVG split found ' + marks.length + ' pages, expected ' + pageCount);
  }
  const heads = marks.map((at) => svg.slice(at, tagEnd(svg, at) + 1));
  let sizes = null;
  if (typeof exactSizes === 'function') {
    const filled = marks.map((at, i) => filledPageSize(svg, at + heads[i].length, heads[i]));
    sizes = filled.every((s) => s !== null) ? filled : exactSizes();
  } else {
    sizes = exactSizes || null;
  }

  // The byte offset of a character offset (asked for in increasing order).
  let charAt = 0;
  let byteAt = 0;
  const byteOffset = (pos) => {
    byteAt += Buffer.byteLength(svg.slice(charAt, pos), 'utf8');
    charAt = pos;
    return byteAt;
  };
  const sharedFrom = byteOffset(rootEnd + 1);
  const shared = [sharedFrom, marks.length ? byteOffset(marks[0]) : sharedFrom];
  const pages = marks.map((at, i) => {
    const { width, height } = pageSize(heads[i], sizes ? sizes[i] : null);
    const end = i + 1 < marks.length ? marks[i + 1] : close;
    return {
      width: num(width),
      height: num(height),
      head: heads[i].replace(/ transform="[^"]*"/, ''),
      from: byteOffset(at + heads[i].length),
      to: byteOffset(end),
    };
  });
  return { shared, pages };
}

// ---- citations ------------------------------------------------------------

// The citation formatter (citeproc-js) is loaded on the first citation
// request, so a host that only typesets never pays for it.
let CSL = null;

// Private markers of the output format below: formatting arrives from the
// formatter as strings, so each wrapper is written as OPEN, a code letter and
// the wrapped text, then CLOSE; a link carries its URL and SEP before the text.
// The texts of the items never hold these characters (text_escape drops them).
const OPEN = '\u000E';
const CLOSE = '\u000F';
const SEP = '\u0010';
const MARKERS = /[\u000E\u000F\u0010]/g;

const ITALIC = 1;
const BOLD = 2;
const SMALL_CAPS = 4;
const UNDERLINE = 8;
const SUPERSCRIPT = 16;
const SUBSCRIPT = 32;

function wrapWith(code) {
  return function (state, str) {
    return OPEN + code + (str === undefined ? '' : str) + CLOSE;
  };
}

function plainText(str) {
  return String(str || '').replace(/\u000EL[^\u0010]*\u0010/g, '').replace(/\u000E[A-Za-z]|\u000F/g, '');
}

function runsFormat() {
  const quotes = (open, close) =>
    function (state, str) {
      if (str === undefined) return state.getTerm(open);
      return state.getTerm(open) + str + state.getTerm(close);
    };
  return {
    text_escape: (text) => (text ? String(text).replace(MARKERS, '') : ''),
    bibstart: '',
    bibend: '',
    '@font-style/italic': wrapWith('i'),
    '@font-style/oblique': wrapWith('i'),
    '@font-style/normal': wrapWith('I'),
    '@font-variant/small-caps': wrapWith('c'),
    '@font-variant/normal': wrapWith('C'),
    '@font-weight/bold': wrapWith('b'),
    '@font-weight/normal': wrapWith('B'),
    '@font-weight/light': wrapWith('B'),
    '@text-decoration/none': wrapWith('U'),
    '@text-decoration/underline': wrapWith('u'),
    '@vertical-align/sup': wrapWith('p'),
    '@vertical-align/sub': wrapWith('d'),
    '@vertical-align/baseline': wrapWith('N'),
    '@passthrough/true': CSL.Output.Formatters.passthrough,
    '@strip-periods/true': CSL.Output.Formatters.passthrough,
    '@strip-periods/false': CSL.Output.Formatters.passthrough,
    '@quotes/true': quotes('open-quote', 'close-quote'),
    '@quotes/inner': function (state, str) {
      if (str === undefined) return '\u2019';
      return state.getTerm('open-inner-quote') + str + state.getTerm('close-inner-quote');
    },
    '@quotes/false': false,
    '@cite/entry': function (state, str) {
      return str;
    },
    '@bibliography/entry': function (state, str) {
      return str;
    },
    // Display modes are dropped, but the first field (the left margin of a
    // numbered style) is kept apart from the entry.
    '@display/block': function (state, str) {
      return str;
    },
    '@display/left-margin': wrapWith('M'),
    '@display/right-inline': function (state, str) {
      return str;
    },
    '@display/indent': function (state, str) {
      return str;
    },
    '@showid/true': function (state, str) {
      return str;
    },
    '@URL/true': function (state, str) {
      return OPEN + 'L' + plainText(str) + SEP + str + CLOSE;
    },
    '@DOI/true': function (state, str) {
      const doi = plainText(str);
      const url = /^https?:\/\//.test(doi) ? doi : 'https://doi.org/' + doi;
      return OPEN + 'L' + url + SEP + str + CLOSE;
    },
  };
}

function loadCiteproc() {
  if (CSL) return CSL;
  CSL = require('citeproc');
  CSL.Output.Formats.parvel = runsFormat();
  return CSL;
}

// Turns one marked string into runs {t, f, l}; runs inside a left-margin
// wrapper go to `label` when one is given.
function parseRuns(text, label) {
  const content = [];
  const stack = [];
  let flags = 0;
  let link = null;
  let margin = 0;
  let buf = '';
  const flush = () => {
    if (!buf) return;
    const run = { t: buf, f: flags };
    if (link !== null) run.l = link;
    (margin > 0 && label ? label : content).push(run);
    buf = '';
  };
  for (let i = 0; i < text.length; i++) {
    const ch = text[i];
    if (ch === OPEN && i + 1 < text.length) {
      flush();
      const code = text[++i];
      stack.push({ flags, link, margin });
      switch (code) {
        case 'i': flags |= ITALIC; break;
        case 'I': flags &= ~ITALIC; break;
        case 'b': flags |= BOLD; break;
        case 'B': flags &= ~BOLD; break;
        case 'c': flags |= SMALL_CAPS; break;
        case 'C': flags &= ~SMALL_CAPS; break;
        case 'u': flags |= UNDERLINE; break;
        case 'U': flags &= ~UNDERLINE; break;
        case 'p': flags = (flags | SUPERSCRIPT) & ~SUBSCRIPT; break;
        case 'd': flags = (flags | SUBSCRIPT) & ~SUPERSCRIPT; break;
        case 'N': flags &= ~(SUPERSCRIPT | SUBSCRIPT); break;
        case 'M': margin += 1; break;
        case 'L': {
          const end = text.indexOf(SEP, i + 1);
          link = text.slice(i + 1, end < 0 ? text.length : end);
          i = end < 0 ? text.length : end;
          break;
        }
        default: break;
      }
    } else if (ch === CLOSE) {
      flush();
      const top = stack.pop();
      if (top) ({ flags, link, margin } = top);
    } else if (ch !== SEP) {
      buf += ch;
    }
  }
  flush();
  return content;
}

// The request: {style, locale, items (CSL-JSON, ids unique), citations
// [{id, locator?, note}] in book order, uncited [ids]}. Each citation is a
// cluster of its own; `note` is its note number (0 for in-text styles).
// The reply: {citations: [runs...] in request order, bibliography: null or
// {entries: [{id, label: runs|null, content: runs}], hanging_indent}}.
function renderCitations(req) {
  const csl = loadCiteproc();
  const items = new Map();
  for (const item of req.items || []) items.set(String(item.id), item);
  const locale = String(req.locale || '');
  const sys = {
    retrieveLocale: (lang) => (lang === 'en-US' ? locale : undefined),
    retrieveItem: (id) => items.get(String(id)),
  };
  const engine = new csl.Engine(sys, String(req.style || ''), 'en-US', true);
  engine.setOutputFormat('parvel');
  // URLs and DOIs come out as links.
  engine.opt.development_extensions.wrap_url_and_doi = true;
  const clusters = (req.citations || []).map((c, n) => {
    const item = { id: String(c.id) };
    if (typeof c.locator === 'string' && c.locator.length) {
      item.locator = c.locator;
      item.label = 'page';
    }
    return {
      citationID: 'c' + n,
      citationItems: [item],
      properties: { noteIndex: typeof c.note === 'number' ? c.note : 0 },
    };
  });
  const rendered = engine.rebuildProcessorState(clusters, 'parvel', (req.uncited || []).map(String));
  engine.setOutputFormat('parvel');
  const byCluster = new Map();
  for (const r of rendered) if (r) byCluster.set(r[0], r[2]);
  const citations = clusters.map((c) => parseRuns(String(byCluster.get(c.citationID) || ''), null));
  let bibliography = null;
  if (engine.bibliography && engine.bibliography.tokens && engine.bibliography.tokens.length) {
    const bib = engine.makeBibliography();
    if (bib) {
      const [params, strings] = bib;
      const entries = strings.map((text, n) => {
        const label = [];
        const content = parseRuns(String(text), label);
        const ids = params.entry_ids && params.entry_ids[n];
        return { id: ids && ids.length ? String(ids[0]) : '', label: label.length ? label : null, content };
      });
      bibliography = { entries, hanging_indent: !!params.hangingindent };
    }
  }
  return { citations, bibliography };
}

function citeproc(h, blobs) {
  const t0 = process.hrtime.bigint();
  let out;
  try {
    const req = JSON.parse(blobs.length ? blobs[0].toString('utf8') : '{}');
    out = renderCitations(req);
  } catch (e) {
    return [{ ok: true, status: 'error', message: String(e && e.message ? e.message : e) }];
  }
  const body = JSON.stringify(out);
  const t1 = process.hrtime.bigint();
  return [{ ok: true, status: 'ok', citeproc_ms: Number(t1 - t0) / 1e6 }, [body]];
}

// ---- requests -------------------------------------------------------------

let engineVersion = null;

function hello() {
  if (engineVersion === null) {
    try {
      const c = NodeCompiler.create({ workspace: '/', fontArgs: [] });
      const q = c.query({ mainFileContent: '#metadata(str(sys.version)) <v>' }, { selector: '<v>', field: 'value' });
      engineVersion = Array.isArray(q) && q.length ? String(q[0]) : 'unknown';
    } catch (e) {
      engineVersion = 'unknown';
    }
  }
  return { ok: true, engine: engineVersion, package: packageVersion, node: process.version, pid: process.pid };
}

function compile(h, blobs) {
  const compiler = compilerFor(h.set, h.root || '/');
  if (!compiler) return [{ ok: false, error: 'font set not open: ' + h.set, reopen: true }];
  return compileWith(compiler, h, blobs);
}

// The cache is trimmed after the reply went out, so the caller does not wait
// for it.
function evictAfter(h) {
  if (h.op !== 'compile' || typeof h.evict !== 'number') return;
  const compiler = compilers.get(h.set + '\u0000' + (h.root || '/'));
  if (compiler) compiler.evictCache(h.evict);
}

function compileWith(compiler, h, blobs) {
  let source = blobs.length ? blobs[0].toString('utf8') : '';
  const standard = typeof h.standard === 'string' && h.standard.length ? h.standard : null;
  // Without a standard the document carries no date, so the same source gives
  // the same bytes. PDF/A needs a date; it comes from the request.
  if (!standard || !standard.startsWith('a-')) source = '#set document(date: none)\n' + source;

  const t0 = process.hrtime.bigint();
  let result;
  try {
    result = compiler.compile({ mainFileContent: source, resetRead: h.reset_read !== false });
  } catch (e) {
    // The engine failed inside; its compiler is not trusted again.
    compilers.delete(h.set + '\u0000' + (h.root || '/'));
    return [{ ok: true, status: 'panic', message: String(e && e.message ? e.message : e) }];
  }
  const doc = result.result;
  const err = result.takeError();
  if (!doc || (err && result.hasError())) {
    return [{ ok: true, status: 'errors', errors: errorMessages(err) }];
  }
  const pages = doc.numOfPages;
  const t1 = process.hrtime.bigint();
  const out = { ok: true, status: 'ok', pages };
  // Warnings of a successful compile (an unknown font family, for example).
  let warnings = null;
  try {
    warnings = typeof result.takeWarnings === 'function' ? result.takeWarnings() : null;
  } catch (e) {
    warnings = null;
  }
  if (warnings) out.warnings = warningMessages(warnings);
  const blobsOut = [];
  if (h.pdf) {
    const opts = {};
    if (standard) opts.pdfStandard = standard;
    if (typeof h.timestamp === 'number') opts.creationTimestamp = h.timestamp;
    let pdf;
    try {
      pdf = compiler.pdf(doc, opts);
    } catch (e) {
      const text = String(e && e.message ? e.message : e);
      if (standard && /deserialize PdfStandard|unknown variant/.test(text)) {
        return [{ ok: true, status: 'standard', message: text }];
      }
      return [{ ok: true, status: 'export', errors: messagesFromText(text) }];
    }
    blobsOut.push(pdf);
  }
  if (h.svg) {
    const whole = compiler.svg(doc);
    out.svg_pages = svgPageCut(whole, pages, () => plainPageSizes(compiler.plainSvg(doc), pages));
    blobsOut.push(Buffer.from(whole, 'utf8'));
  }
  const t2 = process.hrtime.bigint();
  // Milliseconds spent laying out and exporting, for the program's timing lines.
  out.layout_ms = Number(t1 - t0) / 1e6;
  out.export_ms = Number(t2 - t1) / 1e6;
  return [out, blobsOut];
}

function handle(req) {
  const h = req.header;
  switch (h.op) {
    case 'hello':
      return [hello()];
    case 'open_fonts':
      return [openFonts(h, req.blobs)];
    case 'drop_fonts':
      dropFonts(h.set);
      return [{ ok: true }];
    case 'compile':
      return compile(h, req.blobs);
    case 'citeproc':
      return citeproc(h, req.blobs);
    case 'evict':
      for (const c of compilers.values()) {
        c.evictCache(typeof h.max_age === 'number' ? h.max_age : 0);
        break;  // the cache is global: one call trims it for all
      }
      return [{ ok: true }];
    case 'shutdown':
      return [{ ok: true }];
    default:
      return [{ ok: false, error: 'unknown request: ' + h.op }];
  }
}

// Memory: engine results are native objects that JavaScript frees only after
// a collection, and their finalizers run only when the event loop turns. So
// the loop yields after every request, and collects after every book (an
// "evict" of 0) or when the process grew well past its size after the last
// collection.
const GROWTH_BEFORE_GC = 64 * 1024 * 1024;
let sizeAfterGc = 0;

function collectIfDue(h) {
  if (typeof global.gc !== 'function') return;
  const rss = process.memoryUsage.rss();
  if (h.evict === 0 || sizeAfterGc === 0 || rss > sizeAfterGc + GROWTH_BEFORE_GC) {
    global.gc();
    sizeAfterGc = Math.max(process.memoryUsage.rss(), 1);
  }
}

async function main() {
  for (;;) {
    let req;
    try {
      req = readRequest();
    } catch (e) {
      process.stderr.write('[typst-host] bad request: ' + e.message + '\n');
      process.exit(2);
    }
    if (!req) process.exit(0);
    let r;
    try {
      r = handle(req);
    } catch (e) {
      r = [{ ok: false, error: String(e && e.message ? e.message : e) }];
    }
    reply(r[0], r[1]);
    if (req.header.op === 'shutdown') process.exit(0);
    r = null;
    evictAfter(req.header);
    if (req.header.op === 'compile') collectIfDue(req.header);
    req = null;
    await new Promise((resolve) => setImmediate(resolve));
  }
}

if (require.main === module) main();
module.exports = { svgPageCut, plainPageSizes, messagesFromText, renderCitations, parseRuns };
