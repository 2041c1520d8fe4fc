import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { menuKeyTarget, menuKeys, modalDialog } from '../../src/lib/components/keyboard';
import ConfirmDialog from '../../src/lib/components/ConfirmDialog.svelte';

afterEach(() => {
  document.body.innerHTML = '';
});

const settle = () => new Promise<void>((resolve) => queueMicrotask(resolve));

function press(key: string, init: KeyboardEventInit = {}, target: EventTarget = document.activeElement ?? window) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
}

function build(html: string): HTMLElement {
  const holder = document.createElement('div');
  holder.innerHTML = html;
  document.body.appendChild(holder);
  return holder;
}

describe('menu keys', () => {
  it.each([
    ['ArrowDown', -1, 3, 0],
    ['ArrowDown', 0, 3, 1],
    ['ArrowDown', 2, 3, 0],
    ['ArrowUp', 0, 3, 2],
    ['ArrowUp', -1, 3, 2],
    ['ArrowUp', 2, 3, 1],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['ArrowDown', -1, 0, null],
    ['a', 1, 3, null]
  ])('%s from %i of %i goes to %s', (key, current, count, want) => {
    expect(menuKeyTarget(key, current, count)).toBe(want);
  });

  it('moves over enabled items, closes on Escape and gives the focus back to its opener', async () => {
    const holder = build(`
      <button id="opener">File</button>
      <div id="menu" role="menu">
        <button role="menuitem" id="a">New</button>
        <button role="menuitem" id="b" disabled>Save As</button>
        <button role="menuitem" id="c">Export</button>
      </div>`);
    const opener = holder.querySelector<HTMLElement>('#opener')!;
    opener.focus();
    const menu = holder.querySelector<HTMLElement>('#menu')!;
    const onclose = vi.fn(() => menu.remove());
    const action = menuKeys(menu, { onclose });
    await settle();
    expect(document.activeElement?.id).toBe('a');
    press('ArrowDown');
    expect(document.activeElement?.id).toBe('c');
    press('ArrowDown');
    expect(document.activeElement?.id).toBe('a');
    press('End');
    expect(document.activeElement?.id).toBe('c');
    press('Home');
    expect(document.activeElement?.id).toBe('a');
    const escape = press('Escape');
    expect(escape.defaultPrevented).toBe(true);
    expect(onclose).toHaveBeenCalledOnce();
    action.destroy();
    expect(document.activeElement).toBe(opener);
  });

  it('closes on Escape also while the focus is outside it', async () => {
    const holder = build(`<input id="field" /><div id="menu" role="menu"><button role="menuitem">One</button></div>`);
    const menu = holder.querySelector<HTMLElement>('#menu')!;
    const onclose = vi.fn();
    const action = menuKeys(menu, { onclose, keepFocus: true });
    holder.querySelector<HTMLElement>('#field')!.focus();
    press('Escape');
    expect(onclose).toHaveBeenCalledOnce();
    action.destroy();
  });
});

describe('dialog keys', () => {
  it('focuses its first field, keeps Tab inside, closes on Escape and gives the focus back', async () => {
    const holder = build(`
      <button id="behind">Behind</button>
      <div id="dialog" role="dialog">
        <button id="first">Blank</button>
        <input id="name" />
        <input id="where" readonly />
        <button id="last">Create</button>
      </div>`);
    const behind = holder.querySelector<HTMLElement>('#behind')!;
    behind.focus();
    const dialog = holder.querySelector<HTMLElement>('#dialog')!;
    const onclose = vi.fn();
    const action = modalDialog(dialog, { onclose });
    await settle();
    expect(document.activeElement?.id).toBe('name');

    holder.querySelector<HTMLElement>('#last')!.focus();
    expect(press('Tab').defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe('first');
    expect(press('Tab', { shiftKey: true }).defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe('last');
    // WebKitGTK's Shift+Tab: no key name, the code of Tab.
    holder.querySelector<HTMLElement>('#first')!.focus();
    expect(press('Unidentified', { code: 'Tab', keyCode: 9, shiftKey: true } as KeyboardEventInit).defaultPrevented).toBe(true);
    expect(document.activeElement?.id).toBe('last');
    // From the page behind, Tab comes back into the dialog.
    behind.focus();
    press('Tab');
    expect(document.activeElement?.id).toBe('first');
    // In the middle Tab is the browser's own.
    holder.querySelector<HTMLElement>('#name')!.focus();
    expect(press('Tab').defaultPrevented).toBe(false);

    press('Escape');
    expect(onclose).toHaveBeenCalledOnce();
    dialog.remove();
    action.destroy();
    expect(document.activeElement).toBe(behind);
  });

  it('answers keys only in the dialog opened last', async () => {
    const holder = build(`<div id="under" role="dialog"><button>A</button></div><div id="over" role="dialog"><button>B</button></div>`);
    const underClose = vi.fn();
    const overClose = vi.fn();
    const under = modalDialog(holder.querySelector<HTMLElement>('#under')!, { onclose: underClose });
    const over = modalDialog(holder.querySelector<HTMLElement>('#over')!, { onclose: overClose });
    press('Escape', {}, window);
    expect(overClose).toHaveBeenCalledOnce();
    expect(underClose).not.toHaveBeenCalled();
    over.destroy();
    press('Escape', {}, window);
    expect(underClose).toHaveBeenCalledOnce();
    under.destroy();
  });

  it('without a close action leaves Escape alone but still keeps Tab inside', async () => {
    const holder = build(`<button id="out">Out</button><div id="setup" role="dialog"><button id="only">Next</button></div>`);
    const action = modalDialog(holder.querySelector<HTMLElement>('#setup')!, {});
    await settle();
    expect(document.activeElement?.id).toBe('only');
    expect(press('Escape').defaultPrevented).toBe(false);
    holder.querySelector<HTMLElement>('#out')!.focus();
    press('Tab');
    expect(document.activeElement?.id).toBe('only');
    action.destroy();
  });

  it('the confirmation dialog keeps Tab on its buttons and closes alone over another dialog', async () => {
    const holder = build(`<div id="under" role="dialog"><button>Export</button></div>`);
    const underClose = vi.fn();
    const under = modalDialog(holder.querySelector<HTMLElement>('#under')!, { onclose: underClose });
    const target = document.createElement('div');
    document.body.appendChild(target);
    const oncancel = vi.fn();
    const confirm = mount(ConfirmDialog, { target, props: { title: 'Sure?', onconfirm: vi.fn(), oncancel } });
    flushSync();
    await settle();
    const cancel = target.querySelector<HTMLElement>('[data-testid="confirm-dialog-cancel"]')!;
    const ok = target.querySelector<HTMLElement>('[data-testid="confirm-dialog-confirm"]')!;
    ok.focus();
    press('Tab');
    expect(document.activeElement).toBe(cancel);
    press('Escape', {}, window);
    expect(oncancel).toHaveBeenCalledOnce();
    expect(underClose).not.toHaveBeenCalled();
    unmount(confirm);
    under.destroy();
  });
});
