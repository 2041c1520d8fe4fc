// The theme builder's form: its start from a new or an existing theme, and
// the theme it produces.

import {
  STARTING_POINTS,
  buildCustomThemeVars,
  isHex,
  normalizeCustomTheme,
  type CustomTheme,
  type ThemeMode
} from '../themes/customTheme';

export interface BuilderForm {
  name: string;
  chrome: { seed: string; mode: ThemeMode };
  page: { seed: string; mode: ThemeMode };
  accent: string;
  overrides: Record<string, string>;
  touched: boolean;
}

export function newBuilderForm(): BuilderForm {
  const studio = STARTING_POINTS[0];
  return {
    name: '',
    chrome: { ...studio.chrome },
    page: { ...studio.page },
    accent: studio.accent,
    overrides: {},
    touched: true
  };
}

/** The form for editing a stored (or imported) theme. */
export function builderFormFor(theme: CustomTheme): BuilderForm {
  const n = normalizeCustomTheme(theme);
  const vars = buildCustomThemeVars(theme);
  return {
    name: typeof theme.name === 'string' ? theme.name : '',
    chrome: { seed: n.chromeExplicit ? n.chrome.seed : vars['--bg-panel'], mode: n.chrome.mode },
    page: { seed: n.pageExplicit ? n.page.seed : vars['--editor-bg'], mode: n.page.mode },
    accent: n.accent,
    overrides: { ...n.overrides },
    touched: n.chromeExplicit || n.pageExplicit
  };
}

/** The theme the form stands for; `base` is the theme being edited, if any. */
export function producedTheme(form: BuilderForm, base: CustomTheme | null): CustomTheme {
  const theme: CustomTheme = {
    id: base?.id ?? '',
    name: form.name.trim() || 'Untitled',
    seed: form.touched || !base ? form.chrome.seed : (base.seed ?? form.chrome.seed),
    mode: form.touched || !base ? form.chrome.mode : (base.mode ?? form.chrome.mode),
    accent: form.accent
  };
  if (form.touched) {
    theme.chrome = { ...form.chrome };
    theme.page = { ...form.page };
  }
  const overrides = Object.fromEntries(Object.entries(form.overrides).filter(([, v]) => isHex(v)));
  if (Object.keys(overrides).length > 0) theme.overrides = overrides;
  return theme;
}
