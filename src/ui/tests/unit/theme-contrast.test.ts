// Every built-in theme's text and icons stand out from what they are drawn
// on: 4.5:1 for text, 3:1 for icons, computed from the theme variables.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { THEME_MEETINGS, contrastRatio, parseColour } from '../../src/lib/themes/contrast';

const CSS = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../src/lib/styles/themes.css'), 'utf8');

/** Each built-in theme's variables, gathered over every rule that names the theme. */
function themeVariables(): Map<string, Map<string, string>> {
  const themes = new Map<string, Map<string, string>>();
  for (const m of CSS.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    const names = [...m[1].matchAll(/data-theme='([a-z-]+)'/g)].map((n) => n[1]).filter((n) => n !== 'custom');
    for (const name of names) {
      const vars = themes.get(name) ?? new Map<string, string>();
      for (const d of m[2].matchAll(/(--[a-z0-9-]+)\s*:\s*([^;]+);/g)) vars.set(d[1], d[2].trim());
      themes.set(name, vars);
    }
  }
  return themes;
}

const THEMES = themeVariables();

describe('theme contrast', () => {
  it('reads the nine built-in themes', () => {
    expect([...THEMES.keys()].sort()).toEqual(
      ['atelier', 'ink-quill', 'library', 'manuscript-dark', 'manuscript-light', 'midnight', 'sanctuary', 'slate', 'studio']
    );
  });

  it.each([...THEMES.keys()])('%s: text 4.5:1 and icons 3:1 wherever they meet', (name) => {
    const vars = THEMES.get(name)!;
    const short: string[] = [];
    for (const { fg, on, min } of THEME_MEETINGS) {
      const f = parseColour(vars.get(fg) ?? '');
      expect(f, `${name} ${fg}`).not.toBeNull();
      for (const bg of on) {
        const b = parseColour(vars.get(bg) ?? '');
        expect(b, `${name} ${bg}`).not.toBeNull();
        const ratio = contrastRatio(f!, b!);
        if (ratio < min) short.push(`${fg} on ${bg}: ${ratio.toFixed(2)} < ${min}`);
      }
    }
    expect(short.join('; ')).toBe('');
  });
});

describe('contrast arithmetic', () => {
  it.each([
    ['#000000', '#ffffff', 21],
    ['#777777', '#ffffff', 4.48],
    ['rgb(255, 255, 255)', '#fff', 1]
  ])('%s on %s is %f:1', (a, b, ratio) => {
    expect(contrastRatio(parseColour(a)!, parseColour(b)!)).toBeCloseTo(ratio, 2);
  });
});
