import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushSync, mount, unmount } from 'svelte';
import { TextSelection } from '@tiptap/pm/state';
import type { Editor } from '@tiptap/core';
import FindBar from '../../src/lib/views/FindBar.svelte';
import { highlightState } from '../../src/lib/editor/searchHighlight';
import { makeEditor } from './editor-helpers';

vi.setConfig({ testTimeout: 20000 });

let mounted: Record<string, any>[] = [];
let editors: Editor[] = [];

function render(props: Record<string, unknown>) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  const instance = mount(FindBar, { target, props });
  mounted.push(instance);
  flushSync();
  return { target, instance };
}

function typeTerm(target: HTMLElement, text: string) {
  const input = target.querySelector<HTMLInputElement>('[data-testid="find-input"]')!;
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
  return input;
}

function press(el: HTMLElement, key: string, shiftKey = false) {
  el.dispatchEvent(new KeyboardEvent('keydown', { key, shiftKey, bubbles: true, cancelable: true }));
  flushSync();
}

const count = (target: HTMLElement) => target.querySelector('[data-testid="find-count"]')!.textContent;
const doc = (...texts: string[]) => ({
  type: 'doc',
  content: texts.map((t) => ({ type: 'paragraph', content: [{ type: 'text', text: t }] }))
});

function editor(content: unknown): Editor {
  const e = makeEditor(content);
  editors.push(e);
  return e;
}

afterEach(() => {
  for (const m of mounted) unmount(m);
  mounted = [];
  for (const e of editors) e.destroy();
  editors = [];
  document.body.innerHTML = '';
});

describe('the find bar', () => {
  it('steps from the last match of the first editor to the first of the second and wraps at the end', () => {
    const a = editor(doc('a cat and a cat'));
    const b = editor(doc('one cat'));
    const { target } = render({ editors: [a, b], activeEditor: a, label: 'Find in Continuous View' });
    const input = typeTerm(target, 'cat');
    expect(count(target)).toBe('1 of 3');
    const seen = [];
    for (let i = 0; i < 3; i++) {
      press(input, 'Enter');
      seen.push(count(target));
    }
    expect(seen).toEqual(['2 of 3', '3 of 3', '1 of 3']);
    // the second editor holds the active match after two steps
    press(input, 'Enter', true);
    expect(count(target)).toBe('3 of 3');
    expect(highlightState(b)!.search.activeIndex).toBe(0);
    expect(highlightState(a)!.search.activeIndex).toBe(-1);
    expect(highlightState(a)!.matches).toHaveLength(2);
  });

  it('steps from the caret once the caret moved away from the last step', () => {
    const a = editor(doc('cat cat cat cat'));
    const { target } = render({ editor: a });
    const input = typeTerm(target, 'cat');
    expect(count(target)).toBe('1 of 4');
    a.view.dispatch(a.state.tr.setSelection(TextSelection.create(a.state.doc, 10)));
    press(input, 'Enter');
    expect(count(target)).toBe('4 of 4');
  });

  it('replaces the current match with a curly apostrophe, deletes with an empty replacement, and replaces all', () => {
    const a = editor(doc('Xcant cant cant'));
    const { target } = render({ editor: a, startWithReplace: true });
    typeTerm(target, 'cant');
    const replace = target.querySelector<HTMLInputElement>('[data-testid="replace-input"]')!;
    replace.value = "can't";
    replace.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    target.querySelector<HTMLButtonElement>('[data-testid="replace-one"]')!.click();
    flushSync();
    expect(a.state.doc.textContent).toBe('Xcan\u2019t cant cant');
    expect(count(target)).toBe('1 of 2');
    replace.value = '';
    replace.dispatchEvent(new Event('input', { bubbles: true }));
    flushSync();
    target.querySelector<HTMLButtonElement>('[data-testid="replace-one"]')!.click();
    flushSync();
    expect(a.state.doc.textContent).toBe('Xcan\u2019t  cant');
    target.querySelector<HTMLButtonElement>('[data-testid="replace-all"]')!.click();
    flushSync();
    expect(a.state.doc.textContent).toBe('Xcan\u2019t  ');
    expect(count(target)).toBe('No results');
  });

  it('cannot open its replace row on a snapshot', () => {
    const a = editor(doc('text'));
    const { target } = render({ editor: a, readOnly: true, startWithReplace: true });
    const chevron = target.querySelector<HTMLButtonElement>('[data-testid="find-toggle-replace"]')!;
    expect(chevron.disabled).toBe(true);
    expect(chevron.title).toBe("A snapshot can't be changed, so there's nothing to replace");
    chevron.click();
    flushSync();
    expect(target.querySelector('[data-testid="replace-input"]')).toBeNull();
  });

  it('clears the highlights when it closes', () => {
    const a = editor(doc('cat'));
    const { target, instance } = render({ editor: a });
    typeTerm(target, 'cat');
    expect(highlightState(a)!.search.enabled).toBe(true);
    unmount(instance);
    mounted = [];
    expect(highlightState(a)!.search.enabled).toBe(false);
  });
});
