// The feedback form and the reopening of the first-run setup, mounted in
// the test page with a stub for the network and the backend.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createRawSnippet, flushSync, mount, tick, unmount } from 'svelte';
import FeedbackForm from '../../src/lib/views/FeedbackForm.svelte';
import Layout from '../../src/routes/+layout.svelte';
import { EMAIL_KEY, FEEDBACK_URL, TIMESTAMPS_KEY } from '../../src/lib/boot/feedback';
import { resetClientState } from '../../src/lib/client/api';
import { setTransport } from '../../src/lib/client/transport';
import { resetBootState } from '../../src/lib/boot/boot.svelte';
import { resetAppState } from '../../src/lib/stores/app.svelte';
import { resetSettings, settings } from '../../src/lib/stores/settings.svelte';
import { FakeTransport, settle } from './fake-transport';

let mounted: Record<string, any>[] = [];

function render(component: any, props: Record<string, unknown> = {}) {
  const target = document.createElement('div');
  document.body.appendChild(target);
  mounted.push(mount(component, { target, props }));
  flushSync();
  return target;
}

function type(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  flushSync();
}

const $ = (root: ParentNode, id: string) => root.querySelector(`[data-testid="${id}"]`) as HTMLElement | null;

afterEach(() => {
  for (const m of mounted) unmount(m);
  mounted = [];
  document.body.innerHTML = '';
  localStorage.clear();
  setTransport(null);
  vi.useRealTimers();
});

describe('feedback form', () => {
  const ok = () => vi.fn(async (..._args: unknown[]) => new Response('', { status: 200 }));

  async function sendWith(el: HTMLElement) {
    ($(el, 'feedback-send') as HTMLButtonElement).click();
    for (let i = 0; i < 5; i++) await tick();
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
  }

  it('sends the 20th report of the week and refuses the 21st', async () => {
    const now = Date.now();
    const week = 7 * 24 * 3600_000;
    // 19 this week, and one just over a week old that no longer counts
    localStorage.setItem(TIMESTAMPS_KEY, JSON.stringify([now - week - 1000, ...Array.from({ length: 19 }, (_, i) => now - i * 1000)]));
    const fetcher = ok();
    const el = render(FeedbackForm, { fetcher });
    expect($(el, 'feedback-note')!.textContent).toBe('1 of 20 remaining this week.');
    type($(el, 'feedback-description') as HTMLTextAreaElement, 'It broke');
    await sendWith(el);
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect($(el, 'feedback-sent')).not.toBeNull();
    ($(el, 'feedback-sent')!.querySelector('button') as HTMLButtonElement).click();
    flushSync();
    expect($(el, 'feedback-note')!.textContent).toBe('Limit reached. Try again next week.');
    type($(el, 'feedback-description') as HTMLTextAreaElement, 'Again');
    expect(($(el, 'feedback-send') as HTMLButtonElement).disabled).toBe(true);
    await sendWith(el);
    expect(fetcher).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem(TIMESTAMPS_KEY)!).length).toBe(20);
  });

  it('counts a long description and warns near the limit', () => {
    const el = render(FeedbackForm, { fetcher: ok() });
    type($(el, 'feedback-description') as HTMLTextAreaElement, 'x'.repeat(2000));
    expect($(el, 'feedback-counter')).toBeNull();
    type($(el, 'feedback-description') as HTMLTextAreaElement, 'x'.repeat(3700));
    expect($(el, 'feedback-counter')!.textContent).toBe('3,700 / 4,000');
    expect($(el, 'feedback-counter')!.classList.contains('near')).toBe(true);
    expect($(el, 'feedback-limit-hint')!.textContent).toContain('Approaching the 4,000-character limit.');
  });

  it('sends no e-mail when none is given and keeps the remembered one', async () => {
    localStorage.setItem(EMAIL_KEY, 'old@example.org');
    const fetcher = ok();
    const el = render(FeedbackForm, { fetcher });
    expect(($(el, 'feedback-email') as HTMLInputElement).value).toBe('old@example.org');
    type($(el, 'feedback-email') as HTMLInputElement, '   ');
    type($(el, 'feedback-title') as HTMLInputElement, '  Crash on save ');
    type($(el, 'feedback-description') as HTMLTextAreaElement, ' Steps ');
    await sendWith(el);
    const [url, init] = fetcher.mock.calls[0] as [string, RequestInit];
    expect(url).toBe(FEEDBACK_URL);
    expect(init.method).toBe('POST');
    expect((init.headers as Record<string, string>)['Content-Type']).toBe('application/json');
    expect(JSON.parse(String(init.body))).toEqual({
      type: 'bug',
      title: 'Crash on save',
      email: null,
      description: 'Steps',
      attachments: []
    });
    expect(localStorage.getItem(EMAIL_KEY)).toBe('old@example.org');
  });

  it('ends a report nobody answers after 20 s with the time-out text', async () => {
    vi.useFakeTimers();
    const fetcher = vi.fn((_url: unknown, init?: RequestInit) => new Promise<Response>((_, fail) => {
      init?.signal?.addEventListener('abort', () => fail(new DOMException('aborted', 'AbortError')));
    }));
    const el = render(FeedbackForm, { fetcher });
    type($(el, 'feedback-description') as HTMLTextAreaElement, 'Hello');
    ($(el, 'feedback-send') as HTMLButtonElement).click();
    flushSync();
    expect($(el, 'feedback-send')!.textContent).toBe('Sending…');
    await vi.advanceTimersByTimeAsync(19_999);
    expect($(el, 'feedback-error')).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    flushSync();
    expect($(el, 'feedback-error')!.textContent).toBe('Request timed out. Check your connection and try again.');
    expect(($(el, 'feedback-description') as HTMLTextAreaElement).value).toBe('Hello');
    expect(localStorage.getItem(TIMESTAMPS_KEY)).toBeNull();
  });

  it.each([
    [500, 'down', 'down'],
    [503, '', 'HTTP 503']
  ])('shows a %i answer with body "%s" as "%s"', async (status, body, shown) => {
    const fetcher = vi.fn(async () => new Response(body, { status }));
    const el = render(FeedbackForm, { fetcher });
    type($(el, 'feedback-description') as HTMLTextAreaElement, 'Hello');
    await sendWith(el);
    await new Promise((r) => setTimeout(r, 0));
    flushSync();
    expect($(el, 'feedback-error')!.textContent).toBe(shown);
  });

  it('tells whether it holds unsent input', async () => {
    const seen: boolean[] = [];
    const el = render(FeedbackForm, { fetcher: ok(), onUnsentChange: (v: boolean) => seen.push(v) });
    type($(el, 'feedback-title') as HTMLInputElement, 'Idea');
    type($(el, 'feedback-description') as HTMLTextAreaElement, 'More');
    await sendWith(el);
    expect(seen).toEqual([false, true, false]);
  });
});

describe('first-run setup', () => {
  const page = createRawSnippet(() => ({ render: () => '<p>page</p>' }));
  let fake: FakeTransport;

  beforeEach(() => {
    resetClientState();
    resetAppState();
    resetSettings();
    resetBootState();
    fake = new FakeTransport('main', {
      get_global_config: { theme: 'library', setup_done: null },
      get_effective_backup_dir: '/home/a/Downloads/Parvel Backups/Book',
      get_recent_projects: []
    });
    setTransport(fake);
  });

  it('reopens at the first step whenever the setup is marked not done', async () => {
    const el = render(Layout, { children: page });
    await settle(20);
    await new Promise((r) => setTimeout(r, 80));
    flushSync();
    expect($(el, 'onboarding-step')!.dataset.step).toBe('0');
    expect(el.querySelector('[role="dialog"]')!.getAttribute('aria-label')).toBe('Set up Parvel');
    ($(el, 'onboarding-next') as HTMLButtonElement).click();
    ($(el, 'onboarding-next') as HTMLButtonElement).click();
    flushSync();
    expect($(el, 'onboarding-step')!.dataset.step).toBe('2');
    await settle(20);
    expect(fake.commands().filter((c) => c === 'update_global_config').length).toBe(2);

    settings.setup_done = true;
    flushSync();
    expect($(el, 'onboarding')).toBeNull();
    settings.setup_done = false;
    flushSync();
    expect($(el, 'onboarding-step')!.dataset.step).toBe('0');
  });

  it('tells the spell checker about spelling changes and underlines the sample word only while checking', async () => {
    const el = render(Layout, { children: page });
    await settle(20);
    await new Promise((r) => setTimeout(r, 80));
    flushSync();
    for (let i = 0; i < 4; i++) ($(el, 'onboarding-next') as HTMLButtonElement).click();
    flushSync();
    const heard = vi.fn();
    window.addEventListener('se:spellcheck-settings-changed', heard);
    expect($(el, 'preview-misspelt')!.classList.contains('misspelt')).toBe(true);
    ($(el, 'spellcheck-switch') as HTMLInputElement).click();
    flushSync();
    expect(settings.spellcheck_enabled).toBe(false);
    expect($(el, 'preview-misspelt')!.classList.contains('misspelt')).toBe(false);
    expect(heard).toHaveBeenCalledTimes(1);
    window.removeEventListener('se:spellcheck-settings-changed', heard);
    ($(el, 'onboarding-next') as HTMLButtonElement).click();
    flushSync();
    expect($(el, 'backup-box')!.textContent).toBe('Parvel Backups, a Backups folder for each book');
  });
});
