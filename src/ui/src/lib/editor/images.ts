// Image sources of the manuscript: project image file names, the legacy
// image scheme of old documents, and the address an image is shown from.

import { assetUrl } from '../client/transport';
import { getImagesDir } from '../stores/app.svelte';

/** A project image file: a UUID or 64 hexadecimal digits, a dot and an extension. */
export const PROJECT_IMAGE_NAME =
  /^(?:[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|[0-9a-f]{64})\.[a-z0-9]+$/i;

const LEGACY_PREFIXES = ['tessaloom-img://localhost/', 'tessaloom-img://'];
const ASSET_PREFIXES = ['asset://localhost/', 'http://asset.localhost/', 'https://asset.localhost/'];

/** Decodes percent escapes; a malformed escape leaves the text as it is. */
function decodeLeniently(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** The stored `src` for an image source met in loaded or pasted content. */
export function imageFileNameFromSrc(src: string): string {
  for (const prefix of LEGACY_PREFIXES) {
    if (src.startsWith(prefix)) return src.slice(prefix.length);
  }
  const pathLike =
    ASSET_PREFIXES.some((p) => src.startsWith(p)) || src.startsWith('http') || /[\\/]/.test(src);
  if (!pathLike) return src;
  const last = decodeLeniently(src).split(/[\\/]/).pop() ?? '';
  return PROJECT_IMAGE_NAME.test(last) ? last : src;
}

/** The address an image is drawn from: project files through the asset protocol. */
export function imageDisplayUrl(src: string | null | undefined): string {
  if (!src) return '';
  const dir = getImagesDir();
  if (dir && PROJECT_IMAGE_NAME.test(src)) return assetUrl(`${dir.replace(/[\\/]+$/, '')}/${src}`);
  return src;
}

/** The extension for a picture's MIME type ("image/jpeg" → "jpg", "image/svg+xml" → "svg"). */
export function extensionForMime(mime: string | null | undefined): string {
  let sub = (mime ?? '').split('/')[1]?.split(';')[0]?.trim().toLowerCase() ?? '';
  sub = sub.split('+')[0];
  if (sub === 'jpeg') return 'jpg';
  return sub || 'png';
}
