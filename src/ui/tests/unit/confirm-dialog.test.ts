import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import ConfirmDialog from '../../src/lib/components/ConfirmDialog.svelte';

let mounted: Record<string, any>[] = [];

afterEach(() => {
  for (const m of mounted) unmount(m);
  mounted = [];
  document.body.innerHTML = '';
});

function render(props: Record<string, unknown>) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted.push(mount(ConfirmDialog, { target, props: props as any }));
  flushSync();
  return target;
}

function type(input: HTMLInputElement, text: string) {
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

function key(k: string) {
  window.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
  flushSync();
}

describe('confirmation dialog', () => {
  it('enables confirm only for the typed word, trimmed and in any case', () => {
    const onconfirm = vi.fn();
    const el = render({ title: 'Delete book', confirmationWord: 'Delete', onconfirm, oncancel: vi.fn() });
    expect(el.textContent).toContain('Type Delete to confirm');
    const input = el.querySelector<HTMLInputElement>('[data-testid="confirm-dialog-word"]')!;
    const confirm = el.querySelector<HTMLButtonElement>('[data-testid="confirm-dialog-confirm"]')!;
    expect(input.getAttribute('spellcheck')).toBe('false');
    type(input, 'Delet');
    expect(confirm.disabled).toBe(true);
    key('Enter');
    expect(onconfirm).not.toHaveBeenCalled();
    type(input, ' delete ');
    expect(confirm.disabled).toBe(false);
    key('Enter');
    expect(onconfirm).toHaveBeenCalledOnce();
  });

  it('cancels on Escape and on a press of the backdrop, not of the card', () => {
    const oncancel = vi.fn();
    const el = render({ title: 'Sure?', onconfirm: vi.fn(), oncancel });
    el.querySelector<HTMLElement>('[data-testid="confirm-dialog"]')!.click();
    expect(oncancel).not.toHaveBeenCalled();
    el.querySelector<HTMLElement>('[data-testid="confirm-dialog-backdrop"]')!.click();
    key('Escape');
    expect(oncancel).toHaveBeenCalledTimes(2);
  });
});
