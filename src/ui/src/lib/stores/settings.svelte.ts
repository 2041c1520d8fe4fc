// The interface's copy of the application settings (`config.json`), and
// applying them to the page.

import { invoke } from '../client/transport';
import { setWebviewZoom } from '../client/shell';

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

export interface CustomTheme {
  id: string;
  name: string;
  seed?: string;
  mode?: 'light' | 'dark';
  chrome?: { seed: string; mode: 'light' | 'dark' };
  page?: { seed: string; mode: 'light' | 'dark' };
  accent?: string;
  overrides?: Record<string, string>;
}

export interface BuiltInTheme {
  id: string;
  label: string;
  group: string;
  dark: boolean;
}

export const BUILT_IN_THEMES: readonly BuiltInTheme[] = [
  { id: 'manuscript-dark', label: 'Manuscript · Dark', group: 'Manuscript', dark: true },
  { id: 'manuscript-light', label: 'Manuscript · Light', group: 'Manuscript', dark: false },
  { id: 'ink-quill', label: 'Ink & Quill', group: 'Modern', dark: false },
  { id: 'midnight', label: 'Midnight', group: 'Modern', dark: true },
  { id: 'library', label: 'Library', group: 'Heritage', dark: false },
  { id: 'sanctuary', label: 'Sanctuary', group: 'Heritage', dark: true },
  { id: 'studio', label: 'Studio', group: 'Two-tone', dark: true },
  { id: 'atelier', label: 'Atelier', group: 'Two-tone', dark: true },
  { id: 'slate', label: 'Slate', group: 'Two-tone', dark: true }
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

/** Sends the whole settings record; errors reach the caller. */
export async function saveGlobalConfig(): Promise<void> {
  const copy = plainCopy(settings);
  for (const key of ROUNDED_KEYS) {
    const value = copy[key];
    if (typeof value === 'number' && Number.isFinite(value)) copy[key] = Math.max(0, Math.round(value));
  }
  await invoke('update_global_config', { newConfig: copy });
  lastSavedConfig = copy;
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

/** Applies the settings to the page's root element. */
export function applyGlobalConfig(config: Config = settings, root: HTMLElement = document.documentElement): void {
  const theme = String(config.theme ?? '');
  let dark: boolean | null = null;
  if (theme.startsWith('custom:')) {
    const custom = (config.custom_themes ?? []).find((t) => t.id === theme.slice('custom:'.length));
    if (custom) {
      root.setAttribute('data-theme', 'custom');
      dark = customThemeIsDark(custom);
    }
  } else {
    root.setAttribute('data-theme', theme);
    dark = BUILT_IN_THEMES.find((t) => t.id === theme)?.dark ?? false;
  }
  if (dark !== null) {
    const scheme = dark ? 'dark' : 'light';
    root.style.colorScheme = scheme;
    document.querySelector('meta[name="color-scheme"]')?.setAttribute('content', scheme);
  }
  root.style.setProperty('--editor-size', `${editorFontPx(config.editor_font_scale)}px`);
  root.setAttribute('data-density', String(config.ui_density ?? 'comfortable'));

  const zoom = typeof config.ui_zoom === 'number' ? config.ui_zoom : 1;
  if (zoomApplied || Math.abs(zoom - 1) > 0.001) {
    zoomApplied = true;
    setWebviewZoom(zoom).catch(() => {});
  }
}
