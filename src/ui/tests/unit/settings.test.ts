import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/client/transport';
import {
  applyGlobalConfig,
  editorFontPx,
  loadGlobalConfig,
  resetSettings,
  revertGlobalConfig,
  saveGlobalConfig,
  setProjectBackground,
  settings
} from '../../src/lib/stores/settings.svelte';
import {
  clearProjectStyle,
  flushProjectStyleSave,
  loadProjectStyle,
  styleState,
  resetFonts,
  loadFonts,
  loadCustomFonts,
  ensureFontFaceLoaded,
  applyInterfaceFont,
  applyWritingFont,
  forgetCustomFont
} from '../../src/lib/stores/style.svelte';
import { FakeTransport, deferred, settle } from './fake-transport';

let fake: FakeTransport;

beforeEach(() => {
  resetSettings();
  clearProjectStyle();
  fake = new FakeTransport();
  setTransport(fake);
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
});

afterEach(() => setTransport(null));

describe('settings', () => {
  it.each([
    [14.4, 14],
    [40, 32],
    [Number.NaN, 17],
    ['xl', 26],
    ['40', 32],
    ['big', 17],
    [' s ', 14],
    ['20', 20],
    ['8', 12],
    ['huge', 17],
    [null, 17]
  ])('editorFontPx(%j) = %i', (value, px) => {
    expect(editorFontPx(value)).toBe(px);
  });

  it('saves the whole record with the counters rounded and never negative', async () => {
    settings.autosave_interval_ms = 299.6;
    settings.backup_max_count = -3;
    await saveGlobalConfig();
    const sent = fake.argsOf('update_global_config')[0]!.newConfig as Record<string, unknown>;
    expect(sent.autosave_interval_ms).toBe(300);
    expect(sent.backup_max_count).toBe(0);
    expect(sent.theme).toBe('ink-quill');
  });

  it('revert brings back the settings as last loaded', async () => {
    fake.on('get_global_config', { theme: 'custom:abc', editor_font: 'EB Garamond' });
    await loadGlobalConfig();
    expect(settings.theme).toBe('custom:abc');
    settings.editor_font = 'Other';
    revertGlobalConfig();
    expect(settings.editor_font).toBe('EB Garamond');
  });

  it('applies a built-in theme, and a custom theme only when it exists', () => {
    const root = document.documentElement;
    applyGlobalConfig({ ...settings, theme: 'studio', editor_font_scale: 'L' });
    expect(root.dataset.theme).toBe('studio');
    expect(root.style.colorScheme).toBe('dark');
    expect(root.style.getPropertyValue('--editor-size')).toBe('21px');

    applyGlobalConfig({ ...settings, theme: 'custom:missing' });
    expect(root.dataset.theme).toBe('studio');

    applyGlobalConfig({
      ...settings,
      theme: 'custom:t1',
      custom_themes: [{ id: 't1', name: 'Mine', mode: 'dark', chrome: { seed: '#fff', mode: 'light' } }]
    });
    expect(root.dataset.theme).toBe('custom');
    expect(root.style.colorScheme).toBe('light');
  });

  it('applies the zoom only once it differs from 1, then on every call', () => {
    applyGlobalConfig({ ...settings, ui_zoom: 1 });
    expect(fake.commands()).not.toContain('plugin:webview|set_webview_zoom');
    applyGlobalConfig({ ...settings, ui_zoom: 1.25 });
    applyGlobalConfig({ ...settings, ui_zoom: 1 });
    expect(fake.argsOf('plugin:webview|set_webview_zoom').map((a) => a!.value)).toEqual([1.25, 1]);
  });
});

describe('book style saving', () => {
  it('never writes a style that could not be read', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.fail('get_project_style', 'unknown key');
    await loadProjectStyle();
    expect(styleState.loadFailed).toBe(true);
    await flushProjectStyleSave();
    expect(fake.commands()).not.toContain('save_project_style');
    expect(warn).toHaveBeenCalledWith('saveProjectStyle: refusing to overwrite styling this build could not read');
  });

  it('a flush saves the loaded style', async () => {
    fake.on('get_project_style', { page: { size: 'a5' } });
    await loadProjectStyle();
    await flushProjectStyleSave();
    expect(fake.argsOf('save_project_style')).toEqual([{ config: { page: { size: 'a5' } } }]);
  });
});

describe('saving from several windows', () => {
  it('writes only the keys this window changed over what is stored now', async () => {
    fake.on('get_global_config', { ...settings, theme: 'studio', show_invisibles: false });
    await loadGlobalConfig();
    // another window saves a theme meanwhile
    fake.on('get_global_config', { ...settings, theme: 'midnight', show_invisibles: false });
    settings.show_invisibles = true;
    await saveGlobalConfig();
    const sent = fake.argsOf('update_global_config')[0]!.newConfig as Record<string, unknown>;
    expect(sent.theme).toBe('midnight');
    expect(sent.show_invisibles).toBe(true);
    // the answer becomes this window's settings
    expect(settings.theme).toBe('midnight');
  });

  it('keeps a choice saved right after another save whose reading is answered last', async () => {
    // A backend that reads the record when asked and writes whole records.
    let stored: Record<string, unknown> = JSON.parse(JSON.stringify({ ...settings, spellcheck_locales: ['en-us'] }));
    const copy = () => JSON.parse(JSON.stringify(stored));
    fake.on('get_global_config', copy);
    fake.on('update_global_config', (args) => {
      stored = args!.newConfig;
      return null;
    });
    await loadGlobalConfig();
    const held = deferred();
    let holdNext = true;
    fake.on('get_global_config', async () => {
      const read = copy();
      if (holdNext) {
        holdNext = false;
        await held.promise;
      }
      return read;
    });
    const first = saveGlobalConfig(); // a step of the setup saves as it moves on
    settings.spellcheck_locales = ['es-es'];
    const second = saveGlobalConfig();
    await settle();
    held.resolve(undefined);
    await Promise.all([first, second]);
    expect(stored.spellcheck_locales).toEqual(['es-es']);
    expect(settings.spellcheck_locales).toEqual(['es-es']);
  });

  it('goes on saving after a save failed', async () => {
    fake.fail('update_global_config', 'disk full');
    await expect(saveGlobalConfig()).rejects.toBe('disk full');
    fake.on('update_global_config', null);
    settings.show_invisibles = true;
    await saveGlobalConfig();
    expect(fake.argsOf('update_global_config').at(-1)!.newConfig).toMatchObject({ show_invisibles: true });
  });
});

describe('applying the settings', () => {
  it('sets widths, alignment, focus width and the background, the project background winning', () => {
    const root = document.documentElement;
    applyGlobalConfig({
      ...settings,
      editor_content_width: 'W',
      editor_text_align: 'left',
      focus_width_pct: 75,
      editor_line_height: 2.1,
      bg_image_path: '/pics/a b.png'
    });
    expect(root.style.getPropertyValue('--editor-content-max-width')).toBe('900px');
    expect(root.style.getPropertyValue('--editor-text-align')).toBe('start');
    expect(root.style.getPropertyValue('--focus-width-pct')).toBe('75%');
    expect(root.style.getPropertyValue('--editor-line-height')).toBe('2.1');
    expect(root.style.getPropertyValue('--app-bg-image')).toBe('url("asset://localhost/%2Fpics%2Fa%20b.png")');
    setProjectBackground('asset://localhost/project.png');
    applyGlobalConfig({ ...settings, editor_content_width: 'odd', editor_text_align: 'justify', bg_image_path: '/pics/a.png' });
    expect(root.style.getPropertyValue('--app-bg-image')).toBe('url("asset://localhost/project.png")');
    expect(root.style.getPropertyValue('--editor-content-max-width')).toBe('720px');
    expect(root.style.getPropertyValue('--editor-text-align')).toBe('justify');
  });

  it('sets every theme variable inline for a custom theme and removes them for a built-in one', () => {
    const root = document.documentElement;
    applyGlobalConfig({ ...settings, theme: 'custom:t', custom_themes: [{ id: 't', name: 'T', seed: '#6750a4', mode: 'dark' }] });
    expect(root.style.getPropertyValue('--editor-bg')).toMatch(/^#[0-9a-f]{6}$/);
    expect(root.style.getPropertyValue('--text-primary-rgb')).toMatch(/^\d+, \d+, \d+$/);
    applyGlobalConfig({ ...settings, theme: 'library' });
    expect(root.style.getPropertyValue('--editor-bg')).toBe('');
    expect(root.dataset.theme).toBe('library');
  });
});

describe('fonts', () => {
  beforeEach(() => {
    resetFonts();
    document.head.querySelectorAll('style[data-font-face]').forEach((s) => s.remove());
    fake.on('get_available_fonts', [
      { id: 'lora', display: 'Lora', css_stack: "'Lora', serif", asset_url: 'asset://localhost/fonts/Lora.ttf' }
    ]);
    fake.on('get_custom_fonts', [{ stem: 'heavy', display: 'Heavy Sans', variants: ['bold'] }]);
    fake.on('get_custom_fonts_dir', '/data/fonts');
  });

  const faces = () => [...document.head.querySelectorAll('style[data-font-face]')].map((s) => s.textContent ?? '');

  it('adds one face per id, by id or display name, and a custom family from the file it has', async () => {
    await loadFonts();
    await loadCustomFonts();
    expect(ensureFontFaceLoaded('lora')).toBe("'Lora', serif");
    expect(ensureFontFaceLoaded('lora')).toBe("'Lora', serif");
    expect(ensureFontFaceLoaded('nothing')).toBe("Georgia, 'Times New Roman', Arial, serif");
    expect(ensureFontFaceLoaded('custom:heavy')).toBe("'Heavy Sans', Georgia, 'Times New Roman', Arial, serif");
    await settle();
    expect(faces()).toHaveLength(2);
    expect(faces()[1]).toContain('heavy-bold.ttf');
  });

  it('an unknown interface font uses the fallback until the fonts arrive', async () => {
    const root = document.documentElement;
    applyInterfaceFont('Lora');
    expect(root.style.getPropertyValue('--font-main')).toBe("'Crimson Pro', Georgia, serif");
    await loadFonts();
    applyInterfaceFont('Lora');
    expect(root.style.getPropertyValue('--font-main')).toBe("'Lora', serif");
    applyWritingFont('');
    expect(root.style.getPropertyValue('--editor-font')).toBe('');
  });

  it('forgetting a deleted family resets the fonts that used it', async () => {
    settings.editor_font = 'custom:heavy';
    settings.writing_font = 'custom:heavy';
    await forgetCustomFont('heavy');
    expect(settings.editor_font).toBe('Crimson Pro');
    expect(settings.writing_font).toBe('');
    const sent = fake.argsOf('update_global_config')[0]!.newConfig as Record<string, unknown>;
    expect(sent.editor_font).toBe('Crimson Pro');
  });
});
