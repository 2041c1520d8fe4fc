import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createRawSnippet, flushSync, mount, unmount } from 'svelte';
import Layout from '../../src/routes/+layout.svelte';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { resetBootState } from '../../src/lib/boot/boot.svelte';
import { appState, resetAppState } from '../../src/lib/stores/app.svelte';
import { resetSettings, settings } from '../../src/lib/stores/settings.svelte';
import { FakeTransport, settle } from './fake-transport';

let instance: Record<string, any> | null = null;
let fake: FakeTransport;

const page = createRawSnippet(() => ({ render: () => '<p data-testid="page">page</p>' }));

function render(label: string) {
  fake = new FakeTransport(label, { get_global_config: { theme: 'library', setup_done: true } });
  setTransport(fake);
  const target = document.createElement('div');
  document.body.appendChild(target);
  instance = mount(Layout, { target, props: { children: page } });
  flushSync();
  return target;
}

beforeEach(() => {
  resetClientState();
  resetAppState();
  resetSettings();
  resetBootState();
});

afterEach(() => {
  if (instance) unmount(instance);
  instance = null;
  document.body.innerHTML = '';
  setTransport(null);
});

describe('root layout', () => {
  it('renders the page once start is decided and keeps the title of the main window', async () => {
    const target = render('main');
    expect(target.querySelector('[data-testid="page"]')).toBeNull();
    expect(target.querySelector('[data-testid="splash"]')).not.toBeNull();
    await settle(20);
    await new Promise((r) => setTimeout(r, 80));
    flushSync();
    expect(target.querySelector('[data-testid="page"]')).not.toBeNull();
    expect(target.querySelector('[data-testid="splash"]')!.classList.contains('fading')).toBe(true);

    appState.projectOpen = true;
    appState.projectPath = '/books/My Novel.parvel';
    flushSync();
    appState.storedProjectTitle = 'The Title';
    flushSync();
    expect(fake.argsOf('plugin:window|set_title').map((a) => a!.value)).toEqual([
      'Parvel',
      'Parvel - My Novel',
      'Parvel - The Title'
    ]);
  });

  it('in a pop-out window sets no title', async () => {
    render('popout-7');
    await settle(20);
    appState.projectOpen = true;
    appState.projectPath = '/b/X.parvel';
    flushSync();
    expect(fake.commands()).not.toContain('plugin:window|set_title');
  });

  it('opens onboarding while setup is not done, and marks the invisibles', async () => {
    const target = render('main');
    await settle(20);
    await new Promise((r) => setTimeout(r, 80));
    settings.setup_done = false;
    settings.show_invisibles = true;
    flushSync();
    expect(target.querySelector('[data-testid="onboarding"]')).not.toBeNull();
    expect(document.documentElement.getAttribute('data-invisibles')).toBe('on');
    settings.setup_done = true;
    settings.show_invisibles = false;
    flushSync();
    expect(target.querySelector('[data-testid="onboarding"]')).toBeNull();
    expect(document.documentElement.hasAttribute('data-invisibles')).toBe(false);
  });
});
