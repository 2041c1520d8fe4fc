// Literal text inside a regular expression.

/**
 * Escapes every character that has a meaning in a pattern, in the form a
 * `u`-flag pattern accepts: outside a character class only the syntax
 * characters and "/" may be escaped there ("\-" is a syntax error), and "-"
 * means itself anyway.
 */
export function escapeRegExp(text: string): string {
  return text.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&');
}
