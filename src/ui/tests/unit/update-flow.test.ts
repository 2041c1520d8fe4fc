import { afterEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../src/lib/client/transport';
import {
  appUpdateState,
  checkForUpdate,
  checkForUpdateAtStart,
  foundUpdateLine,
  installPendingUpdate,
  installsOwnUpdates,
  packageManagerUpdateText,
  resetUpdateState,
  retryFailedUpdate,
  updateChipText,
  updateFailedText
} from '../../src/lib/workspace/update.svelte';
import { FakeTransport } from './fake-transport';

const LINUX_ANSWER = 'Updates on Linux come from your package manager.';

afterEach(() => {
  resetUpdateState();
  setTransport(null);
  vi.restoreAllMocks();
});

function channelOf(fake: FakeTransport): string {
  const call = fake.calls.find((c) => c.cmd === 'plugin:updater|download_and_install');
  return String(call?.args?.onEvent);
}

describe('updates on Linux', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15', false],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/130.0 Safari/537.36', false],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15 (KHTML, like Gecko)', true],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', true]
  ])('%s installs its own updates: %s', (agent, own) => {
    expect(installsOwnUpdates(agent)).toBe(own);
  });

  it('names the newer version and where it comes from', () => {
    expect(packageManagerUpdateText({ version: '1.9.0', currentVersion: '1.8.2' })).toBe(
      "Version 1.9.0 of Parvel is available (you have 1.8.2). Parvel is updated through your system's package manager: install the new version there, then restart Parvel."
    );
    expect(packageManagerUpdateText({ version: '1.9.0' })).toMatch(/^Version 1\.9\.0 of Parvel is available\. /);
    expect(foundUpdateLine('1.9.0', false)).toBe('Version 1.9.0 is available through your package manager.');
    expect(foundUpdateLine('1.9.0', true)).toBe('Version 1.9.0 is available. Follow the install prompt.');
  });
});

describe('update flow', () => {
  it('keeps a found update pending and reports failed checks only as "error"', async () => {
    const fake = new FakeTransport('main', { 'plugin:updater|check': { rid: 7, version: '1.9.0' } });
    setTransport(fake);
    await checkForUpdate();
    expect(appUpdateState.pending?.version).toBe('1.9.0');
    expect(appUpdateState.lastCheckResult).toBe('found');

    resetUpdateState();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.fail('plugin:updater|check', 'no network');
    await checkForUpdate();
    expect(appUpdateState).toMatchObject({ pending: null, failed: null, checking: false, lastCheckResult: 'error' });
  });

  it('caps the percentage at 100 and restarts after the install', async () => {
    const seen: string[] = [];
    const fake = new FakeTransport('main');
    fake.on('plugin:updater|download_and_install', async () => {
      const ch = channelOf(fake);
      fake.deliver(ch, { event: 'Started', data: { contentLength: 100 } });
      fake.deliver(ch, { event: 'Progress', data: { chunkLength: 60 } });
      seen.push(updateChipText(appUpdateState.progress!));
      fake.deliver(ch, { event: 'Progress', data: { chunkLength: 70 } });
      seen.push(updateChipText(appUpdateState.progress!));
      fake.deliver(ch, { event: 'Finished' });
      seen.push(updateChipText(appUpdateState.progress!));
      return null;
    });
    setTransport(fake);
    appUpdateState.pending = { rid: 3, version: '1.9.0' };
    await installPendingUpdate();
    expect(seen).toEqual(['Downloading update… 60%', 'Downloading update… 100%', 'Installing update…']);
    expect(fake.calls.at(-1)?.cmd).toBe('plugin:process|restart');
    expect(appUpdateState.pending).toBeNull();
  });

  it('shows a failed install with its text and retries from 0 %', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = new FakeTransport('main').fail('plugin:updater|download_and_install', LINUX_ANSWER);
    setTransport(fake);
    appUpdateState.pending = { rid: 1, version: '1.9.0' };
    await installPendingUpdate();
    expect(appUpdateState.progress).toBeNull();
    expect(appUpdateState.failed?.version).toBe('1.9.0');
    expect(updateFailedText(appUpdateState.failedMessage)).toBe(
      `${LINUX_ANSWER} You can retry, or download the latest version manually from the Parvel website.`
    );

    let startPct: number | undefined;
    fake.on('plugin:updater|download_and_install', () => {
      startPct = appUpdateState.progress?.pct;
      return Promise.reject(LINUX_ANSWER);
    });
    await retryFailedUpdate();
    expect(startPct).toBe(0);
    expect(appUpdateState.failed).not.toBeNull();
    expect(updateFailedText(null)).toMatch(/^An unknown error occurred\. You can retry/);
  });

  it('never checks from a pop-out window', async () => {
    const fake = new FakeTransport('popout-abc');
    setTransport(fake);
    checkForUpdateAtStart();
    await Promise.resolve();
    expect(fake.calls.map((c) => c.cmd)).not.toContain('plugin:updater|check');
  });
});
