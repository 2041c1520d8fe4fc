// The interface's copy of the application settings (`config.json`), and
// applying them to the page.

import { assetUrl, invoke } from '../client/transport';
import { setWebviewZoom } from '../client/shell';
import { THEME_VARIABLES, buildCustomThemeVars, type CustomTheme, type ThemeVars } from '../themes/customTheme';

export type Config = Record<string, unknown> & {
  theme: string;
  setup_done?: boolean;
  show_invisibles: boolean;
  editor_font: string;
  writing_font: string;
  bg_image_path: string | null;
  last_project_path: string | null;
  autosave_interval_ms: number;
  custom_themes: CustomTheme[];
  ui_zoom: number;
};

export type { CustomTheme };

export interface BuiltInTheme {
  id: string;
  label: string;
  group: string;
  dark: boolean;
  /** Swatch colours: panel, writing page, accent. */
  panel: string;
  page: string;
  accent: string;
}

export const BUILT_IN_THEMES: readonly BuiltInTheme[] = [
  { id: 'manuscript-dark', label: 'Manuscript · Dark', group: 'Manuscript', dark: true, panel: '#231f17', page: '#18140e', accent: '#d4896a' },
  { id: 'manuscript-light', label: 'Manuscript · Light', group: 'Manuscript', dark: false, panel: '#e8d4b8', page: '#f2e3cf', accent: '#8a3418' },
  { id: 'ink-quill', label: 'Ink & Quill', group: 'Modern', dark: false, panel: '#efecea', page: '#ffffff', accent: '#051125' },
  { id: 'midnight', label: 'Midnight', group: 'Modern', dark: true, panel: '#0f1d2d', page: '#05111e', accent: '#cbc7b5' },
  { id: 'library', label: 'Library', group: 'Heritage', dark: false, panel: '#f5ecd2', page: '#fff9ed', accent: '#775a19' },
  { id: 'sanctuary', label: 'Sanctuary', group: 'Heritage', dark: true, panel: '#201c15', page: '#14100b', accent: '#e9c349' },
  { id: 'studio', label: 'Studio', group: 'Two-tone', dark: true, panel: '#151616', page: '#ffffff', accent: '#e8a0b4' },
  { id: 'atelier', label: 'Atelier', group: 'Two-tone', dark: true, panel: '#1d3025', page: '#f8f0de', accent: '#c8a45a' },
  { id: 'slate', label: 'Slate', group: 'Two-tone', dark: true, panel: '#17202c', page: '#fcf9f4', accent: '#e0a458' }
];

export const FALLBACK_THEME = 'ink-quill';

/** The settings before the first load: the new-file defaults, with setup done. */
export function fallbackConfig(): Config {
  return {
    last_project_path: null,
    theme: FALLBACK_THEME,
    bg_image_path: null,
    editor_font: 'Crimson Pro',
    writing_font: '',
    ui_font_scale: 'N',
    ui_zoom: 1,
    editor_font_scale: '17',
    drag_threshold: 6,
    autosave_interval_ms: 300,
    custom_themes: [],
    typewriter_scrolling: false,
    auto_capitalise: true,
    setup_done: true,
    editor_line_height: 1.85,
    editor_content_width: 'N',
    editor_text_align: 'left',
    focus_width_pct: 60,
    focus_dimming: 'off',
    focus_exit: 'both',
    custom_dictionary: [],
    spellcheck_locales: ['en-us'],
    spellcheck_locale: 'en-us',
    spellcheck_enabled: true,
    show_invisibles: false,
    flag_whitespace_issues: true,
    codex_mentions: true,
    codex_at_link: true,
    world_suggestions: true,
    backup_dir: null,
    backup_max_count: 20,
    backup_word_threshold: 500,
    ui_density: 'comfortable',
    binder_width: 0,
    inspector_width: 0
  };
}

export const settings: Config = $state(fallbackConfig());

let lastSavedConfig: Config = fallbackConfig();

function plainCopy<T>(value: T): T {
  return JSON.parse(JSON.stringify(value)) as T;
}

/** A known theme id: one of the built-in ids, or "custom:" followed by an id. */
export function knownTheme(theme: unknown): theme is string {
  return (
    typeof theme === 'string' &&
    (theme.startsWith('custom:') || BUILT_IN_THEMES.some((t) => t.id === theme))
  );
}

function assign(target: Config, source: Record<string, unknown>): void {
  for (const [key, value] of Object.entries(source)) target[key] = value;
}

/** Loads the settings; on failure the fallback settings stay. */
export async function loadGlobalConfig(): Promise<void> {
  try {
    const answer = await invoke<Record<string, unknown>>('get_global_config');
    const loaded = { ...(answer ?? {}) };
    if (!knownTheme(loaded.theme)) loaded.theme = FALLBACK_THEME;
    assign(settings, loaded);
    lastSavedConfig = plainCopy(settings);
  } catch (err) {
    console.warn('Could not load config, using defaults:', err);
  }
}

const ROUNDED_KEYS = [
  'drag_threshold',
  'autosave_interval_ms',
  'focus_width_pct',
  'backup_max_count',
  'backup_word_threshold',
  'binder_width',
  'inspector_width'
];

function roundedCopy(config: Config): Config {
  const copy = plainCopy(config);
  for (const key of ROUNDED_KEYS) {
    const value = copy[key];
    if (typeof value === 'number' && Number.isFinite(value)) copy[key] = Math.max(0, Math.round(value));
  }
  return copy;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** The save running now, which the next one waits for. */
let saving: Promise<void> = Promise.resolve();

/**
 * Saves the keys this window changed since its last load or save over the
 * settings as stored now, so that what another window saved meanwhile
 * stays. The result becomes this window's settings. Errors reach the caller.
 * Saves run one after another: each writes a whole record read before it, so
 * two at once would let the later-answered one put back what the other wrote.
 */
export function saveGlobalConfig(): Promise<void> {
  const run = saving.then(saveNow);
  saving = run.catch(() => undefined);
  return run;
}

async function saveNow(): Promise<void> {
  const snapshot = plainCopy(settings);
  const mine = roundedCopy(snapshot);
  const base = lastSavedConfig;
  let stored: Record<string, unknown> | null = null;
  try {
    stored = await invoke<Record<string, unknown>>('get_global_config');
  } catch (err) {
    console.warn('saveGlobalConfig: could not read the stored settings, sending this window\'s copy:', err);
  }
  let next: Config = mine;
  if (stored && typeof stored === 'object') {
    next = { ...plainCopy(stored) } as Config;
    for (const key of Object.keys(mine)) {
      if (!(key in stored) || !same(mine[key], base[key])) next[key] = mine[key];
    }
    if (!knownTheme(next.theme)) next.theme = mine.theme;
  }
  await invoke('update_global_config', { newConfig: next });
  lastSavedConfig = plainCopy(next);
  // A key edited again while the save ran keeps the newer edit.
  for (const key of Object.keys(next)) {
    if (same(settings[key], snapshot[key]) && !same(settings[key], next[key])) settings[key] = plainCopy(next[key]);
  }
}

export function revertGlobalConfig(): void {
  assign(settings, plainCopy(lastSavedConfig));
}

/** Resets the store to the fallback settings (tests). */
export function resetSettings(): void {
  for (const key of Object.keys(settings)) delete settings[key];
  assign(settings, fallbackConfig());
  lastSavedConfig = fallbackConfig();
  zoomApplied = false;
  projectBackground = null;
}

const SIZE_LABELS: Record<string, number> = { S: 14, N: 17, L: 21, XL: 26, XXL: 32 };

/** The editor text size in pixels for a size setting. */
export function editorFontPx(value: unknown): number {
  const clamp = (n: number) => Math.min(32, Math.max(12, Math.round(n)));
  if (typeof value === 'number') return Number.isFinite(value) ? clamp(value) : 17;
  if (typeof value === 'string') {
    const text = value.trim().toUpperCase();
    if (text in SIZE_LABELS) return SIZE_LABELS[text];
    const n = Number(text);
    if (text !== '' && Number.isFinite(n)) return clamp(n);
  }
  return 17;
}

let zoomApplied = false;
let projectBackground: string | null = $state(null);

/** The open project's background picture; wins over the global one while set. */
export function setProjectBackground(url: string | null): void {
  projectBackground = url;
}

export function currentBackground(): string | null {
  return projectBackground;
}

function customThemeIsDark(theme: CustomTheme): boolean {
  return (theme.chrome?.mode ?? theme.mode) === 'dark';
}

const varsCache = new Map<string, ThemeVars>();

/** The theme variables of a custom theme (the last few are kept). */
export function customThemeVars(theme: CustomTheme): ThemeVars {
  const key = JSON.stringify(theme);
  let vars = varsCache.get(key);
  if (!vars) {
    vars = buildCustomThemeVars(theme);
    if (varsCache.size >= 16) varsCache.delete(varsCache.keys().next().value!);
    varsCache.set(key, vars);
  }
  return vars;
}

/** The editor's page colour under the chosen theme (null for a theme not known here). */
export function editorPageColour(config: Config = settings): string | null {
  const theme = String(config.theme ?? '');
  if (theme.startsWith('custom:')) {
    const custom = (config.custom_themes ?? []).find((t) => t?.id === theme.slice('custom:'.length));
    return custom ? (customThemeVars(custom)['--editor-bg'] ?? null) : null;
  }
  return BUILT_IN_THEMES.find((t) => t.id === theme)?.page ?? null;
}

const CONTENT_WIDTHS: Record<string, string> = { S: '520px', N: '720px', W: '900px', F: '100%' };

/** Applies the settings to the page's root element. */
export function applyGlobalConfig(config: Config = settings, root: HTMLElement = document.documentElement): void {
  const theme = String(config.theme ?? '');
  let dark: boolean | null = null;
  if (theme.startsWith('custom:')) {
    const custom = (config.custom_themes ?? []).find((t) => t?.id === theme.slice('custom:'.length));
    if (custom) {
      root.setAttribute('data-theme', 'custom');
      const vars = customThemeVars(custom);
      for (const name of THEME_VARIABLES) root.style.setProperty(name, vars[name]);
      dark = customThemeIsDark(custom);
    }
  } else {
    for (const name of THEME_VARIABLES) root.style.removeProperty(name);
    root.setAttribute('data-theme', theme);
    dark = BUILT_IN_THEMES.find((t) => t.id === theme)?.dark ?? false;
  }
  if (dark !== null) {
    const scheme = dark ? 'dark' : 'light';
    root.style.colorScheme = scheme;
    document.querySelector('meta[name="color-scheme"]')?.setAttribute('content', scheme);
  }
  root.style.setProperty('--editor-size', `${editorFontPx(config.editor_font_scale)}px`);

  const zoom = typeof config.ui_zoom === 'number' ? config.ui_zoom : 1;
  if (zoomApplied || Math.abs(zoom - 1) > 0.001) {
    zoomApplied = true;
    setWebviewZoom(zoom).catch(() => {});
  }

  root.style.setProperty('--editor-line-height', String(config.editor_line_height ?? 1.85));
  const width = String(config.editor_content_width ?? 'N');
  root.style.setProperty('--editor-content-max-width', CONTENT_WIDTHS[width] ?? '720px');
  const align = config.editor_text_align ?? 'left';
  root.style.setProperty('--editor-text-align', align === 'left' ? 'start' : String(align));
  root.style.setProperty('--focus-width-pct', `${config.focus_width_pct ?? 60}%`);
  root.setAttribute('data-density', String(config.ui_density ?? 'comfortable'));

  const picture =
    projectBackground ??
    (typeof config.bg_image_path === 'string' && config.bg_image_path ? assetUrl(config.bg_image_path) : null);
  if (picture) root.style.setProperty('--app-bg-image', `url("${picture}")`);
  else root.style.removeProperty('--app-bg-image');
}
