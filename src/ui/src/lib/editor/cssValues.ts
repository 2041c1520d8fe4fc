// Checks that keep stored style values (a book style, a preset, a template
// or a theme from someone else) inside the one declaration they belong to:
// the same rules the EPUB writer applies to its style sheet.

/**
 * A colour as stored when it is "#" with 3, 4, 6 or 8 hex digits, a name of
 * ASCII letters, or rgb(/rgba(/hsl(/hsla( with digits, ".", ",", "%", "/"
 * and spaces up to the closing ")"; otherwise the fallback.
 */
export function cssColourOr(colour: unknown, fallback: string): string {
  if (typeof colour !== 'string' || colour === '') return fallback;
  if (/^#([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(colour)) return colour;
  if (/^[a-z]+$/i.test(colour)) return colour;
  if (/^(rgba?|hsla?)\([0-9.,%/ ]*\)$/i.test(colour)) return colour;
  return fallback;
}

/** A keyword as stored when it is made only of ASCII letters and "-"; otherwise the fallback. */
export function cssKeywordOr(keyword: unknown, fallback: string): string {
  return typeof keyword === 'string' && /^[a-z-]+$/i.test(keyword) ? keyword : fallback;
}

/**
 * Text for a CSS quoted string: quotes, backslash, angle brackets, "&",
 * braces, ";", "," and control characters as CSS escapes ("\27 ", "\7d "),
 * so the string ends where it should whatever the text holds.
 */
export function cssStringText(text: string): string {
  return text.replace(/['"\\<>&{};,\u0000-\u001f\u007f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
}

/** A quoted CSS string of any text. */
export function cssString(text: string): string {
  return `"${cssStringText(text)}"`;
}

/** A finite number from a stored number or numeric text; otherwise the fallback. */
export function cssNumber(v: unknown, fallback: number): number {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
}
