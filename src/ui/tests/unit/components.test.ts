import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, tick, unmount } from 'svelte';
import DialogFrame from '../../src/lib/components/DialogFrame.svelte';
import SelectList from '../../src/lib/components/SelectList.svelte';

let mounted: Record<string, any>[] = [];

function render(component: any, props: Record<string, unknown>) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  const instance = mount(component, { target, props });
  mounted.push(instance);
  flushSync();
  return target;
}

function key(el: EventTarget, k: string, extra: KeyboardEventInit = {}) {
  el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...extra }));
  flushSync();
}

afterEach(() => {
  for (const m of mounted) unmount(m);
  mounted = [];
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

const SECTIONS = [
  { id: 'general', label: 'General' },
  { id: 'editor', label: 'Editor', badge: 2 },
  { id: 'backup', label: 'Backups' }
];

describe('DialogFrame', () => {
  it('with one section shows no tab list and takes its title from the heading or the section', () => {
    let el = render(DialogFrame, { open: true, sections: [{ id: 'only', label: 'Only section' }], label: 'Dialog' });
    expect(el.querySelector('[role="tablist"]')).toBeNull();
    expect(el.querySelector('[data-testid="dialog-title"]')!.textContent).toBe('Only section');

    el = render(DialogFrame, { open: true, sections: [{ id: 'only', label: 'Only' }], heading: 'Export' });
    expect(el.querySelector('[data-testid="dialog-title"]')!.textContent).toBe('Export');
  });

  it('moves between tabs with the arrow keys, wrapping, and with Home and End', async () => {
    const changes: string[] = [];
    const el = render(DialogFrame, {
      open: true,
      sections: SECTIONS,
      activeSection: 'general',
      label: 'Settings',
      onsectionchange: (id: string) => changes.push(id)
    });
    await tick();
    const tabs = () => [...el.querySelectorAll<HTMLButtonElement>('[role="tab"]')];
    expect(tabs().map((t) => t.dataset.section)).toEqual(['general', 'editor', 'backup']);
    expect(document.activeElement).toBe(tabs()[0]);

    key(tabs()[0], 'ArrowUp');
    expect(changes).toEqual(['backup']);
    expect(tabs()[2].getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(tabs()[2]);
    expect(el.querySelector('[data-testid="dialog-title"]')!.textContent).toBe('Backups');

    key(tabs()[2], 'ArrowDown');
    key(tabs()[0], 'End');
    key(tabs()[2], 'Home');
    expect(changes).toEqual(['backup', 'general', 'backup', 'general']);
  });

  it('closes on Escape with the focus on the page body, and on a press on the backdrop', () => {
    const onclose = vi.fn();
    const el = render(DialogFrame, { open: true, sections: SECTIONS, label: 'Settings', onclose });
    (document.activeElement as HTMLElement | null)?.blur();
    key(document.body, 'Escape');
    expect(onclose).toHaveBeenCalledTimes(1);

    el.querySelector('[data-testid="dialog-frame"]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(onclose).toHaveBeenCalledTimes(1);
    el.querySelector('[data-testid="dialog-backdrop"]')!.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(onclose).toHaveBeenCalledTimes(2);
  });

  it('keeps Tab inside the panel and labels the close button', async () => {
    const el = render(DialogFrame, { open: true, sections: SECTIONS, label: 'Settings', closeLabel: 'Done' });
    await tick();
    const close = el.querySelector<HTMLButtonElement>('[data-testid="dialog-close"]')!;
    expect(close.title).toBe('Done (Esc)');
    const tabs = [...el.querySelectorAll<HTMLButtonElement>('[role="tab"]')];
    tabs[2].focus();
    key(tabs[2], 'Tab');
    expect(document.activeElement).toBe(close);
    key(close, 'Tab', { shiftKey: true });
    expect(document.activeElement).toBe(tabs[2]);
  });
});

describe('SelectList', () => {
  const OPTIONS = [
    { value: 'a', label: 'Alpha', color: '#f00' },
    { value: 'b', label: 'Beta' },
    { value: 'c', label: 'Gamma' }
  ];

  it('shows the selected label, else the value, else the placeholder', () => {
    expect(render(SelectList, { options: OPTIONS, value: 'b' }).textContent).toContain('Beta');
    expect(render(SelectList, { options: OPTIONS, value: 'zz' }).textContent).toContain('zz');
    expect(render(SelectList, { options: OPTIONS, value: null }).textContent).toContain('Select...');
  });

  it('opens in the document body, moves the highlight with the keys and chooses with Enter', async () => {
    const chosen: string[] = [];
    const el = render(SelectList, { options: OPTIONS, value: 'a', onchange: (v: string) => chosen.push(v) });
    const button = el.querySelector('button')!;
    key(button, 'ArrowDown');
    await tick();
    const list = document.querySelector('[role="listbox"]')!;
    expect(list.parentElement).toBe(document.body);
    expect(list.querySelector('[aria-selected="true"]')!.textContent).toContain('✓');
    key(button, 'ArrowDown');
    key(button, 'ArrowDown');
    key(button, 'ArrowDown');
    key(button, 'Enter');
    expect(chosen).toEqual(['c']);
    expect(document.querySelector('[role="listbox"]')).toBeNull();
  });

  it('closes with Escape and with a click outside, without choosing', async () => {
    const onchange = vi.fn();
    const el = render(SelectList, { options: OPTIONS, value: 'a', onchange });
    const button = el.querySelector('button')!;
    key(button, 'Enter');
    await tick();
    key(button, 'Escape');
    expect(document.querySelector('[role="listbox"]')).toBeNull();
    button.click();
    flushSync();
    await tick();
    expect(document.querySelector('[role="listbox"]')).not.toBeNull();
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    flushSync();
    expect(document.querySelector('[role="listbox"]')).toBeNull();
    expect(onchange).not.toHaveBeenCalled();
  });

  it('with no options shows "No options available"', async () => {
    const el = render(SelectList, { options: [] });
    key(el.querySelector('button')!, ' ');
    await tick();
    expect(document.querySelector('[role="listbox"]')!.textContent).toContain('No options available');
  });

  it('opens upwards near the bottom of the window', async () => {
    vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockReturnValue(200);
    const el = render(SelectList, { options: OPTIONS, value: 'a' });
    const button = el.querySelector('button')!;
    const h = window.innerHeight;
    vi.spyOn(button, 'getBoundingClientRect').mockReturnValue({
      left: 10, top: h - 40, bottom: h - 10, right: 110, width: 100, height: 30, x: 10, y: h - 40, toJSON: () => ({})
    } as DOMRect);
    key(button, 'Enter');
    await tick();
    await tick();
    flushSync();
    const list = document.querySelector<HTMLElement>('[role="listbox"]')!;
    expect(list.classList.contains('above')).toBe(true);
    expect(list.style.top).toBe(`${h - 40 - 200}px`);
    expect(list.style.minWidth).toBe('100px');
  });
});
