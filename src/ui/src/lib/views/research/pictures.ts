// Small rules of the picture and research screens.

import { assetUrl } from '../../client/transport';
import { getImagesDir } from '../../stores/app.svelte';

export const IMAGE_PAGE = 48;
export const ZOOM_HEIGHTS = ['200px', '320px', '480px', '640px', '80vh', '100vh'];
export const DEFAULT_ZOOM = 3;

/** The extension an uploaded file is sent with: after the last dot, "png" without one. */
export function uploadExtension(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot >= 0 && dot < fileName.length - 1 ? fileName.slice(dot + 1) : 'png';
}

/** A stored picture's name without its unique prefix (hex digits and dashes up to the first dot) and extension. */
export function altFromFileName(file: string): string {
  const unprefixed = file.replace(/^[0-9a-fA-F-]+\./, '');
  const dot = unprefixed.lastIndexOf('.');
  return dot > 0 ? unprefixed.slice(0, dot) : unprefixed;
}

export function counted(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}

export function pictureUrl(file: string): string {
  const dir = getImagesDir();
  return dir ? assetUrl(`${dir.replace(/[\\/]+$/, '')}/${file}`) : '';
}

/** A local path or an asset address as the address to load. */
export function fileAddress(pathOrUrl: string): string {
  if (/^(asset|https?|blob|data):/i.test(pathOrUrl)) return pathOrUrl;
  return assetUrl(pathOrUrl);
}

/** A typed web address: trimmed, with "https://" in front unless it starts with a scheme of the web. */
export function webAddress(typed: string): string {
  const url = typed.trim();
  return /^https?:\/\//i.test(url) ? url : `https://${url}`;
}

/** The chapter image width from the exact-value field: rounded, within 10..100, 100 when unreadable. */
export function imageSizeEntry(raw: string | number): number {
  const text = String(raw).trim();
  const n = text === '' ? NaN : Number(text);
  if (!Number.isFinite(n)) return 100;
  return Math.min(100, Math.max(10, Math.round(n)));
}

export function sizeWord(n: number): string {
  if (n >= 100) return 'Full width (default)';
  if (n >= 75) return 'Large';
  if (n >= 50) return 'Medium';
  if (n >= 25) return 'Small';
  return 'Thumbnail';
}

export function extensionOf(path: string | null | undefined): string {
  const base = (path ?? '').split(/[\\/]/).pop() ?? '';
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(dot + 1).toLowerCase() : '';
}
