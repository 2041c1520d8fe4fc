// The start screen's form: what each source sends, and the toasts of
// success and failure (the form keeps its values after a failure).

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import StartScreen from '../../src/lib/views/StartScreen.svelte';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { appState, resetAppState } from '../../src/lib/stores/app.svelte';
import { pendingMenu } from '../../src/lib/stores/menu.svelte';
import { resetSettings } from '../../src/lib/stores/settings.svelte';
import { FakeTransport, settle } from './fake-transport';

let instance: Record<string, any> | null = null;
let fake: FakeTransport;

const $ = (root: ParentNode, id: string) => root.querySelector(`[data-testid="${id}"]`) as HTMLElement;

function type(el: HTMLInputElement, value: string) {
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

async function render() {
  const target = document.createElement('div');
  document.body.appendChild(target);
  instance = mount(StartScreen, { target });
  await settle(20);
  flushSync();
  return target;
}

async function press(el: HTMLElement) {
  el.click();
  await settle(30);
  flushSync();
}

beforeEach(() => {
  resetClientState();
  resetAppState();
  resetSettings();
  pendingMenu.id = null;
  fake = new FakeTransport('main', {
    get_app_data_dir: '/data/app',
    get_recent_projects: [],
    get_fonts_dir: '/opt/parvel/fonts',
    'plugin:dialog|open': (args: any) => (args?.options?.directory ? '/books' : '/in/Draft.scriv.zip')
  });
  setTransport(fake);
});

afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
  document.getElementById('hero-font-face')?.remove();
  setTransport(null);
});

describe('start screen', () => {
  it('keeps the form and its values after a failed create, with the error in a toast', async () => {
    fake.fail('create_project', 'A folder named "Novel" already exists');
    const el = await render();
    await press($(el, 'first-book'));
    type($(el, 'project-name') as HTMLInputElement, ' Novel ');
    await press($(el, 'browse-folder'));
    await press($(el, 'create-project'));
    expect(fake.argsOf('create_project')).toEqual([{ name: 'Novel', parentDir: '/books' }]);
    expect(appState.toast?.message).toBe('A folder named "Novel" already exists');
    expect(($(el, 'project-name') as HTMLInputElement).value).toBe(' Novel ');
    expect($(el, 'create-project').textContent).toBe('Create');
  });

  it('brings a book in and says where it went; a template failure names the template step', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.on('create_project', { dbPath: '/books/Draft/Draft.parvel' });
    fake.on('import_manuscript', 'ok');
    const el = await render();
    await press($(el, 'import-link'));
    await press($(el, 'browse-manuscript'));
    await press($(el, 'browse-folder'));
    expect(($(el, 'project-name') as HTMLInputElement).value).toBe('Draft');
    await press($(el, 'create-project'));
    expect(fake.argsOf('import_manuscript')).toEqual([{ path: '/in/Draft.scriv.zip' }]);
    expect(appState.toast).toMatchObject({ message: 'Your book is in. It sits in an "Imported" folder in the Draft.', tone: 'success' });
    expect($(el, 'new-project-form')).toBeNull();

    fake.fail('create_project_from_template', 'not a template');
    fake.on('plugin:dialog|open', (args: any) => (args?.options?.directory ? '/books' : '/t/Crime.parveltemplate'));
    await press($(el, 'first-book'));
    await press([...el.querySelectorAll('.sources button')][1] as HTMLElement);
    await press(el.querySelector('.new-form .row button') as HTMLElement);
    type($(el, 'project-name') as HTMLInputElement, 'Case');
    await press($(el, 'browse-folder'));
    await press($(el, 'create-project'));
    expect(appState.toast?.message).toBe("Couldn't create project from template: not a template");
  });

  it('adds the heading faces once, from the faces the page is served with, and asks the menubar for the settings', async () => {
    // A start screen kept from an older run brought faces of its own.
    const old = document.createElement('style');
    old.id = 'hero-font-face';
    old.textContent = '@font-face { font-family: "Cormorant Garamond"; src: url("asset://localhost/opt/x.ttf"); }';
    document.head.appendChild(old);
    const el = await render();
    const style = document.getElementById('hero-font-face')!;
    expect(style.textContent).toContain('url("/fonts/cormorantgaramond-regular.ttf")');
    expect(style.textContent).toContain('url("/fonts/cormorantgaramond-bold.ttf")');
    expect(style.textContent).not.toContain('asset:');
    unmount(instance!);
    instance = null;
    const again = await render();
    expect(document.querySelectorAll('#hero-font-face').length).toBe(1);
    // The faces need no folder from the backend (its path may lie outside what the page may read).
    expect(fake.commands()).not.toContain('get_fonts_dir');
    $(again, 'start-settings').click();
    expect(pendingMenu.id).toBe('menu:settings');
    void el;
  });
});
