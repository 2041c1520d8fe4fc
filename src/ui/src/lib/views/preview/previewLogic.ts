// The page preview's sizes and texts: the devices and how one fits a
// stage, the page box of the screen devices, the print pages' sizes and
// the style block put into the section's HTML.

import type { DocumentRow } from '../../stores/app.svelte';
import { PAGE_SIZES, type StyleRecord } from '../../stores/bookStyle';

export type DeviceKind = 'ereader' | 'phone' | 'tablet' | 'print';

export interface Device {
  id: string;
  label: string;
  kind: DeviceKind;
  width: number;
  height: number;
  bezel: { top: number; bottom: number; left: number; right: number };
  radius: number;
  bezelColour: string | null;
  screen: string;
}

const bezel = (top: number, bottom: number, left: number, right: number) => ({ top, bottom, left, right });

export const DEVICE_IDS = ['kindle', 'iphone', 'ipad', 'print'] as const;

/** The devices, the print page sized by the style's trim (6 × 9 in when unknown). */
export function devices(style: StyleRecord | null | undefined): Device[] {
  const trim = PAGE_SIZES[style?.print_specs?.page_size] ?? PAGE_SIZES.us6x9;
  return [
    { id: 'kindle', label: 'Kindle', kind: 'ereader', width: 540, height: 720, bezel: bezel(20, 20, 16, 16), radius: 14, bezelColour: '#1c1c1e', screen: '#ffffff' },
    { id: 'iphone', label: 'iPhone', kind: 'phone', width: 390, height: 844, bezel: bezel(12, 12, 10, 10), radius: 55, bezelColour: '#0a0a0a', screen: '#ffffff' },
    { id: 'ipad', label: 'iPad', kind: 'tablet', width: 600, height: 862, bezel: bezel(18, 18, 18, 18), radius: 24, bezelColour: '#1e1e1e', screen: '#ffffff' },
    {
      id: 'print',
      label: 'Print',
      kind: 'print',
      width: 576,
      height: Math.round((576 * trim.height) / trim.width),
      bezel: bezel(0, 0, 0, 0),
      radius: 0,
      bezelColour: null,
      screen: '#ffffff'
    }
  ];
}

export function deviceById(style: StyleRecord | null | undefined, id: string): Device {
  const list = devices(style);
  return list.find((d) => d.id === id) ?? list[0];
}

export interface Fit {
  multiplier: number;
  scale: number;
}

/** The render multiplier (in half steps) and display scale that fit a device on a stage. */
export function fitDevice(device: Device, stageWidth: number, stageHeight: number, padding: number, min: number, max: number): Fit {
  const outerW = device.width + device.bezel.left + device.bezel.right;
  const outerH = device.height + device.bezel.top + device.bezel.bottom;
  const availW = stageWidth - 2 * padding;
  const availH = stageHeight - 2 * padding;
  if (availW <= 0 || availH <= 0) return { multiplier: Math.min(min, max), scale: 1 };
  const b = Math.min(availW / outerW, availH / outerH);
  const multiplier = Math.min(max, Math.max(min, Math.ceil(b * 2) / 2));
  const scale = Math.min(1, availW / (outerW * multiplier), availH / (outerH * multiplier));
  return { multiplier, scale };
}

/** The device's sizes multiplied by the render multiplier. */
export function scaledDevice(device: Device, k: number) {
  const r = (v: number) => Math.round(v * k);
  return {
    width: r(device.width),
    height: r(device.height),
    top: r(device.bezel.top),
    bottom: r(device.bezel.bottom),
    left: r(device.bezel.left),
    right: r(device.bezel.right),
    radius: r(device.radius),
    outerWidth: r(device.width) + r(device.bezel.left) + r(device.bezel.right),
    outerHeight: r(device.height) + r(device.bezel.top) + r(device.bezel.bottom)
  };
}

// ---------------------------------------------------------------------------
// Which document

export function isPreviewable(doc: DocumentRow | undefined, notesId: string | null, docs: readonly DocumentRow[]): boolean {
  if (!doc || doc.doc_type === 'note') return false;
  const byId = new Map(docs.map((d) => [d.id, d]));
  const seen = new Set<string>();
  for (let cur: DocumentRow | undefined = doc; cur && !seen.has(cur.id); cur = byId.get(cur.parent_id ?? '')) {
    seen.add(cur.id);
    if (notesId && cur.id === notesId) return false;
  }
  return true;
}

/** The document's descendants sent with it when nesting is on: no notes, nothing excluded from export. */
export function nestedDescendants(docs: readonly DocumentRow[], id: string): DocumentRow[] {
  const out: DocumentRow[] = [];
  const walk = (parent: string) => {
    for (const d of docs) {
      if (d.parent_id !== parent || d.doc_type === 'note' || d.excluded_from_compile) continue;
      out.push(d);
      walk(d.id);
    }
  };
  walk(id);
  return out;
}

// ---------------------------------------------------------------------------
// The page box of the screen devices

function fullPageAsksBleed(content: unknown): boolean {
  if (typeof content !== 'string') return true;
  try {
    const s = JSON.parse(content)?.fullPageImage;
    if (!s || typeof s !== 'object') return true;
    return s.span === 'spread' || s.bleed !== false;
  } catch {
    return true;
  }
}

export function isFullBleed(doc: DocumentRow | undefined, style: StyleRecord | null | undefined): boolean {
  if (!doc?.title_image_path) return false;
  switch (doc.doc_type) {
    case 'title_page':
    case 'part':
      return true;
    case 'chapter':
      return style?.chapter_header?.chapter_image_position === 'Background Cover';
    case 'full_page_image':
      return fullPageAsksBleed(doc.content);
    default:
      return false;
  }
}

export interface PageBox {
  top: number;
  bottom: number;
  gutter: number;
  textWidth: number;
  textHeight: number;
}

export function pageBox(width: number, height: number, fullBleed: boolean): PageBox {
  if (fullBleed) return { top: 0, bottom: 0, gutter: 0, textWidth: width, textHeight: height };
  const top = Math.round(height * 0.04);
  const bottom = Math.round(height * 0.025);
  const gutter = Math.round(width * 0.05);
  return { top, bottom, gutter, textWidth: Math.max(60, width - 2 * gutter), textHeight: Math.max(height - top - bottom, 60) };
}

// ---------------------------------------------------------------------------
// Print pages

/**
 * Gives a page's root element the scaled content size, whatever unit its
 * first width and height were written in; the view box stays, so the page
 * fills the frame.
 */
export function sizeSvg(svg: string, width: number, height: number): string {
  const open = /<svg\b[^>]*>/i.exec(svg);
  if (!open) return svg;
  let tag = open[0];
  const set = (name: string, value: number) => {
    const attr = new RegExp(`(\\s)${name}\\s*=\\s*("[^"]*"|'[^']*')`, 'i');
    tag = attr.test(tag) ? tag.replace(attr, `$1${name}="${value}"`) : tag.replace(/^<svg\b/i, `<svg ${name}="${value}"`);
  };
  set('width', width);
  set('height', height);
  return svg.slice(0, open.index) + tag + svg.slice(open.index + open[0].length);
}

// ---------------------------------------------------------------------------
// The screen devices' HTML

export interface HtmlSizes {
  body: number;
  h1: number;
  h2: number;
  h3: number;
}

export function htmlSizes(style: StyleRecord | null | undefined, k: number): HtmlSizes {
  const px = (pt: number) => Math.round(((pt * 96) / 72) * k);
  const bodyPt = Number(style?.body_size_pt) || 11;
  const head = Number(style?.header_font_size) || 20;
  return {
    body: px(bodyPt),
    h1: px(head),
    h2: px(head * (Number(style?.heading_scale?.h2_scale) || 0.78)),
    h3: px(head * (Number(style?.heading_scale?.h3_scale) || 0.65))
  };
}

export const COLUMN_GAP = 40;

/** The style block that lays the section out in columns of one text box each. */
export function previewStyleBlock(style: StyleRecord | null | undefined, box: PageBox, sizes: HtmlSizes): string {
  const bg = typeof style?.colors?.bg === 'string' && /^#[0-9a-f]{3,8}$/i.test(style.colors.bg) ? style.colors.bg : 'transparent';
  const w = box.textWidth;
  const h = box.textHeight;
  return `<style data-preview>
html{margin:0;padding:0;background:${bg};width:${w}px;height:${h}px;overflow:hidden;scrollbar-width:none}
html::-webkit-scrollbar{display:none}
body{margin:0;padding:0;font-size:${sizes.body}px;-webkit-font-smoothing:subpixel-antialiased;text-rendering:geometricPrecision;width:${w}px;height:${h}px;column-width:${w}px;column-gap:${COLUMN_GAP}px;column-fill:auto;overflow-y:hidden;overflow-x:visible}
h1:not([style]){font-size:${sizes.h1}px}
h2{font-size:${sizes.h2}px}
h3{font-size:${sizes.h3}px}
img,figure,h1,h2,h3,h4,h5,h6,blockquote{break-inside:avoid}
h1,h2,h3,h4,h5,h6{break-after:avoid}
a{pointer-events:none;cursor:default}
a[role="doc-noteref"]{pointer-events:auto;cursor:pointer}
aside.se-footnote{display:none}
#pe-note-popup{position:fixed;left:50%;bottom:0.8em;transform:translateX(-50%);width:92%;max-height:45%;overflow-y:auto;box-sizing:border-box;padding:0.9em 1em;border-radius:0.5em;background:#fff;color:#222;border:1px solid #ddd;box-shadow:0 4px 18px rgba(0,0,0,.18);font-size:0.82em;line-height:1.45;text-indent:0;z-index:2147483647}
#pe-note-popup *{text-indent:0}
</style>`;
}

/** Puts the style block into the section's head (making a document around bare text). */
export function injectIntoHead(html: string, block: string): string {
  const close = /<\/head\s*>/i.exec(html);
  if (close) return html.slice(0, close.index) + block + html.slice(close.index);
  const open = /<head\b[^>]*>/i.exec(html);
  if (open) return html.slice(0, open.index + open[0].length) + block + html.slice(open.index + open[0].length);
  return `<!DOCTYPE html><html><head>${block}</head><body>${html}</body></html>`;
}

/** Whether an answer is worth showing: at least 100 characters with a body element. */
export function usableHtml(html: unknown): html is string {
  return typeof html === 'string' && html.length >= 100 && /<body\b/i.test(html);
}

export function pageCountOf(scrollWidth: number, pageWidth: number): number {
  return Math.max(1, Math.round((scrollWidth + COLUMN_GAP) / pageWidth));
}

export function fractionOf(index: number, pages: number): number {
  return pages > 1 ? index / (pages - 1) : 0;
}

export function indexAt(fraction: number, pages: number): number {
  return Math.min(Math.round(fraction * (pages - 1)), Math.max(0, pages - 1));
}
