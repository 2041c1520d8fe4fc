import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/client/transport';
import {
  applyGlobalConfig,
  editorFontPx,
  loadGlobalConfig,
  resetSettings,
  revertGlobalConfig,
  saveGlobalConfig,
  settings
} from '../../src/lib/stores/settings.svelte';
import {
  clearProjectStyle,
  flushProjectStyleSave,
  loadProjectStyle,
  styleState
} from '../../src/lib/stores/style.svelte';
import { FakeTransport } from './fake-transport';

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
