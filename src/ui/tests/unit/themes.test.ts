// Custom themes from seeds, their contrast, and the theme list edits.
import { describe, expect, it } from 'vitest';
import {
  STARTING_POINTS,
  buildCustomThemeVars,
  contrast,
  contrastReport,
  hct,
  normalizeCustomTheme,
  THEME_VARIABLES,
  paletteOf,
  tone
} from '../../src/lib/themes/customTheme';
import { freeThemeName, removeTheme, upsertTheme } from '../../src/lib/settings/options';
import { builderFormFor, producedTheme } from '../../src/lib/settings/builder';

const toneAndChroma = (c: string) => {
  const h = hct(c);
  return [h.tone, h.chroma];
};

describe('custom theme variables', () => {
  it('derives neutral surfaces and a tone-80 accent from one dark seed', () => {
    const v = buildCustomThemeVars({ seed: '#6750a4', mode: 'dark' });
    expect(Object.keys(v)).toEqual([...THEME_VARIABLES]);
    // chrome steps S0..S4 and the page (not explicit, dark: S2)
    const surfaces: Array<[string, number]> = [
      ['--bg-raised', 4],
      ['--bg-panel', 10],
      ['--bg-app', 12],
      ['--chrome-bg', 17],
      ['--bg-chrome-hover', 22],
      ['--editor-bg', 12]
    ];
    for (const [name, tone] of surfaces) {
      const [t, c] = toneAndChroma(v[name]);
      expect(Math.abs(t - tone), name).toBeLessThanOrEqual(1);
      expect(Math.abs(c - 6), name).toBeLessThanOrEqual(1.5);
    }
    expect(Math.abs(hct(v['--accent']).tone - 80)).toBeLessThanOrEqual(1);
  });

  it('lifts an accent too dark for a dark chrome to 3:1, in steps of 2 tones', () => {
    const v = buildCustomThemeVars({ seed: '#202020', mode: 'dark', accent: '#3a1d6e' });
    const ratio = contrast(v['--accent'], v['--chrome-bg']);
    expect(ratio).toBeGreaterThanOrEqual(3);
    // the first tone, 2, 4, 6 … above the accent's own, that reaches 3:1
    const start = Math.round(hct('#3a1d6e').tone);
    let expected = '';
    for (let t = start + 2; t <= 100 && !expected; t += 2) {
      const c = tone(paletteOf('#3a1d6e'), t);
      if (contrast(c, v['--chrome-bg']) >= 3) expected = c;
    }
    expect(v['--accent']).toBe(expected);
  });

  it('darkens the interface text when a light sidebar is set in a dark theme', () => {
    const plain = buildCustomThemeVars({ seed: '#6750a4', mode: 'dark' });
    const v = buildCustomThemeVars({ seed: '#6750a4', mode: 'dark', overrides: { sidebarBg: '#f0f0f0' } });
    expect(v['--bg-panel']).toBe('#f0f0f0');
    expect(hct(v['--text-primary']).tone).toBeLessThan(hct(plain['--text-primary']).tone);
    expect(contrast(v['--text-primary'], '#f0f0f0')).toBeGreaterThanOrEqual(7);
    expect(contrast(v['--text-muted'], '#f0f0f0')).toBeGreaterThanOrEqual(4.5);
    expect(contrast(v['--text-faint'], '#f0f0f0')).toBeGreaterThanOrEqual(3);
  });

  it('every pairing of the six starting points is at least "ok"', () => {
    for (const point of STARTING_POINTS) {
      const report = contrastReport(buildCustomThemeVars({ id: '', name: point.label, ...point }));
      expect(report).toHaveLength(9);
      expect(report.filter((p) => p.level === 'poor').map((p) => `${point.label}: ${p.label}`)).toEqual([]);
    }
  });

  it('replaces invalid stored values by the defaults', () => {
    const n = normalizeCustomTheme({
      id: 'x',
      name: 'x',
      seed: 'purple',
      mode: 'dim' as never,
      chrome: { seed: '#fff', mode: 'light' },
      overrides: { sidebarBg: '#123456', nothing: '#ffffff', accent: 'red' }
    });
    expect(n.seed).toBe('#6750a4');
    expect(n.mode).toBe('dark');
    expect(n.chrome).toEqual({ seed: '#6750a4', mode: 'light' });
    expect(n.chromeExplicit).toBe(false);
    expect(n.overrides).toEqual({ sidebarBg: '#123456' });
  });
});

describe('the theme builder and the theme list', () => {
  it('an untouched older theme keeps its seed and gains no surfaces', () => {
    const old = { id: 't', name: 'Old', seed: '#336699', mode: 'light' as const, accent: '#aa3300' };
    const form = builderFormFor(old);
    expect(form.touched).toBe(false);
    form.name = ' Renamed ';
    const theme = producedTheme(form, old);
    expect(theme).toEqual({ id: 't', name: 'Renamed', seed: '#336699', mode: 'light', accent: '#aa3300' });
    form.touched = true;
    expect(producedTheme(form, old).chrome).toEqual({ seed: form.chrome.seed, mode: 'light' });
  });

  it('names an import after the first free number', () => {
    const themes = [
      { id: 'a', name: 'Dusk' },
      { id: 'b', name: 'Dusk (2)' }
    ];
    expect(freeThemeName('Dawn', themes)).toBe('Dawn');
    expect(freeThemeName('Dusk', themes)).toBe('Dusk (3)');
    expect(freeThemeName('Dusk', themes.slice(0, 1))).toBe('Dusk (2)');
  });

  it('saving replaces by id; deleting the current theme falls back to manuscript-dark', () => {
    const list = [{ id: 'a', name: 'A' }];
    expect(upsertTheme(list, { id: 'a', name: 'A2' })).toEqual([{ id: 'a', name: 'A2' }]);
    expect(upsertTheme(list, { id: 'b', name: 'B' })).toHaveLength(2);
    expect(removeTheme(list, 'a', 'custom:a')).toEqual({ themes: [], theme: 'manuscript-dark' });
    expect(removeTheme(list, 'a', 'studio').theme).toBe('studio');
  });
});
