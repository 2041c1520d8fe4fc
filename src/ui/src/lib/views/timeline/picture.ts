// The timeline's exports: file names, the subtitle, and the picture of the
// board drawn as SVG and rendered to PNG bytes.

import { daysPerStep, formatKeyAsDate, granularityForStep, type TimelineCalendar } from '../../stores/calendar';
import { round, type Axis } from './layout';

export function exportBaseName(title: string | null | undefined): string {
  const base = (title && title.trim()) || 'Timeline';
  return `${base.replace(/[\\/:*?"<>|]/g, '-')} Timeline`;
}

export function exportSubtitle(plotlineName: string | null, entryName: string | null): string {
  const parts: string[] = [];
  if (plotlineName !== null) parts.push(`Plotline: ${plotlineName}`);
  if (entryName !== null) parts.push(`With ${entryName}`);
  return parts.join(' · ');
}

export interface PictureTheme {
  bg: string;
  text: string;
  muted: string;
  faint: string;
  border: string;
  gridline: string;
}

export interface Picture {
  title: string;
  subtitle: string;
  laneHeaderWidth: number;
  trackWidth: number;
  rulerHeight: number;
  markerTickTop: number;
  laneRowH: number;
  lanePadTop: number;
  ticks: { x: number; label: string }[];
  markers: { label: string; labelX: number; row: number; startPx: number; widthPx: number | null; color: string }[];
  lanes: {
    name: string;
    color: string;
    height: number;
    items: { title: string; x: number; row: number; width: number | null }[];
    gaps: { row: number; x: number; text: string }[];
  }[];
  theme: PictureTheme;
}

const THEME_VARS: [keyof PictureTheme, string, string][] = [
  ['bg', '--bg-panel', '#1a1a1a'],
  ['text', '--text-primary', '#eeeeee'],
  ['muted', '--text-muted', '#aaaaaa'],
  ['faint', '--text-faint', '#777777'],
  ['border', '--border-strong', '#444444'],
  ['gridline', '--border-default', '#2a2a2a']
];

export function pageTheme(root: Element | null = typeof document !== 'undefined' ? document.documentElement : null): PictureTheme {
  const out = {} as PictureTheme;
  const style = root ? getComputedStyle(root) : null;
  for (const [key, prop, fallback] of THEME_VARS) out[key] = style?.getPropertyValue(prop).trim() || fallback;
  return out;
}

const PICTURE_STEPS = [1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000, 10000, 20000, 50000];

/** The picture's own ticks over the axis. */
export function pictureTicks(axis: Axis, px: number, calendar: TimelineCalendar, unitLabel: string): { x: number; label: string }[] {
  const step = PICTURE_STEPS.find((s) => s >= 90 / px) ?? 50000;
  const gran = granularityForStep(daysPerStep(step, calendar));
  const out: { x: number; label: string }[] = [];
  for (let k = Math.ceil(axis.start / step) * step; k <= axis.end && out.length < 800; k += step) {
    const key = round(k, 3) + 0;
    const date = formatKeyAsDate(key, calendar, gran);
    out.push({ x: (key - axis.start) * px, label: date ?? `${unitLabel.trim() || 'Day'} ${key}` });
  }
  return out;
}

export function escapeXml(text: string): string {
  return String(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

/** Cuts a text to the room at a fixed width per character, ending in "…". */
export function fitText(text: string, room: number | null | undefined, perChar: number): string {
  if (room === null || room === undefined || !(room > 0)) return '';
  const n = Math.floor(room / perChar);
  if (n <= 1) return '';
  if (text.length <= n) return text;
  return `${text.slice(0, n - 1)}…`;
}

const FONT = 'Inter, Segoe UI, Helvetica, Arial, sans-serif';
const r2 = (n: number) => String(round(n, 2));

export function pictureSize(p: Picture): { width: number; height: number } {
  const lanes = p.lanes.reduce((s, l) => s + l.height, 0);
  return { width: p.laneHeaderWidth + p.trackWidth + 40, height: 44 + p.rulerHeight + lanes + 40 };
}

export function drawPicture(p: Picture): string {
  const { width, height } = pictureSize(p);
  const t = p.theme;
  const trackX = 20 + p.laneHeaderWidth;
  const out: string[] = [];
  const text = (x: number, y: number, size: number, body: string, attrs = '') =>
    out.push(`<text x="${r2(x)}" y="${r2(y)}" font-size="${size}"${attrs}>${escapeXml(body)}</text>`);
  out.push(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${r2(width)}" height="${r2(height)}" viewBox="0 0 ${r2(width)} ${r2(height)}" font-family="${FONT}">`
  );
  out.push(`<rect x="0" y="0" width="${r2(width)}" height="${r2(height)}" fill="${escapeXml(t.bg)}"/>`);
  text(20, 24, 17, p.title, ` font-weight="700" fill="${escapeXml(t.text)}"`);
  if (p.subtitle) text(20, 40, 11, p.subtitle, ` fill="${escapeXml(t.muted)}"`);
  for (const m of p.markers) {
    if (m.widthPx !== null) {
      out.push(
        `<rect x="${r2(trackX + m.startPx)}" y="${r2(44 + p.markerTickTop - 6)}" width="${r2(m.widthPx)}" height="4" fill="${escapeXml(m.color)}" opacity="0.55"/>`
      );
    }
    text(trackX + m.labelX, 44 + 12 + 34 * m.row + 12, 11, m.label, ` font-weight="600" text-anchor="middle" fill="${escapeXml(m.color)}"`);
  }
  for (const tick of p.ticks) {
    if (tick.x >= 16) text(trackX + tick.x, 44 + p.markerTickTop + 11, 11, tick.label, ` font-weight="600" text-anchor="middle" fill="${escapeXml(t.muted)}"`);
    const y0 = 44 + p.markerTickTop + 17;
    out.push(`<line x1="${r2(trackX + tick.x)}" y1="${r2(y0)}" x2="${r2(trackX + tick.x)}" y2="${r2(y0 + 8)}" stroke="${escapeXml(t.muted)}"/>`);
  }
  let y = 44 + p.rulerHeight;
  for (const lane of p.lanes) {
    for (const tick of p.ticks) {
      out.push(`<line x1="${r2(trackX + tick.x)}" y1="${r2(y)}" x2="${r2(trackX + tick.x)}" y2="${r2(y + lane.height)}" stroke="${escapeXml(t.gridline)}"/>`);
    }
    for (const m of p.markers) {
      if (m.widthPx === null) continue;
      out.push(`<rect x="${r2(trackX + m.startPx)}" y="${r2(y)}" width="${r2(m.widthPx)}" height="${r2(lane.height)}" fill="${escapeXml(m.color)}" opacity="0.07"/>`);
    }
    out.push(`<line x1="20" y1="${r2(y)}" x2="${r2(width - 20)}" y2="${r2(y)}" stroke="${escapeXml(t.border)}"/>`);
    out.push(`<circle cx="28" cy="${r2(y + 18)}" r="5" fill="${escapeXml(lane.color)}"/>`);
    text(40, y + 22, 12, fitText(lane.name, p.laneHeaderWidth - 26, 6.6), ` font-weight="700" fill="${escapeXml(t.text)}"`);
    const centre = y + 12 + p.laneRowH / 2;
    out.push(
      `<line x1="${r2(trackX)}" y1="${r2(centre)}" x2="${r2(trackX + p.trackWidth)}" y2="${r2(centre)}" stroke="${escapeXml(lane.color)}" opacity="0.6"/>`
    );
    for (const g of lane.gaps) {
      text(trackX + g.x, y + 12 + g.row * p.laneRowH - 4, 9.5, g.text, ` text-anchor="middle" fill="${escapeXml(t.faint)}"`);
    }
    const rows = new Map<number, typeof lane.items>();
    for (const it of lane.items) {
      if (!rows.has(it.row)) rows.set(it.row, []);
      rows.get(it.row)!.push(it);
    }
    for (const list of rows.values()) list.sort((a, b) => a.x - b.x);
    for (const it of lane.items) {
      const top = y + 12 + it.row * p.laneRowH + 6;
      if (it.width !== null) {
        out.push(`<rect x="${r2(trackX + it.x)}" y="${r2(top - 5)}" width="${r2(it.width)}" height="10" rx="5" fill="${escapeXml(lane.color)}"/>`);
      } else {
        out.push(`<circle cx="${r2(trackX + it.x)}" cy="${r2(top)}" r="5.5" fill="${escapeXml(lane.color)}"/>`);
      }
      const list = rows.get(it.row)!;
      const next = list[list.indexOf(it) + 1];
      const end = it.x + (it.width ?? 0);
      const room = next ? Math.min(200, next.x - end - 14) : 200;
      if (room >= 18) text(trackX + it.x + 9, top + 4, 11, fitText(it.title, room, 6.2), ` fill="${escapeXml(t.text)}"`);
    }
    y += lane.height;
  }
  out.push(`<line x1="20" y1="${r2(y)}" x2="${r2(width - 20)}" y2="${r2(y)}" stroke="${escapeXml(t.border)}"/>`);
  out.push('</svg>');
  return out.join('\n');
}

export const RENDER_FAILED = 'Could not render the timeline image.';

/** Draws the SVG on a canvas at twice its size and answers the PNG bytes. */
export async function renderPng(svg: string, width: number, height: number): Promise<Uint8Array> {
  try {
    const url = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
    const img = new Image();
    await new Promise<void>((ok, fail) => {
      img.onload = () => ok();
      img.onerror = () => fail(new Error('load'));
      img.src = url;
    });
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.round(width * 2));
    canvas.height = Math.max(1, Math.round(height * 2));
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('no canvas');
    ctx.drawImage(img, 0, 0, canvas.width, canvas.height);
    const blob = await new Promise<Blob | null>((ok) => canvas.toBlob(ok, 'image/png'));
    if (!blob) throw new Error('no png');
    return new Uint8Array(await blob.arrayBuffer());
  } catch {
    throw new Error(RENDER_FAILED);
  }
}
