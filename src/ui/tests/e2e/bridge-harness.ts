// Starts the loopback test bridge (build/parvel-test-bridge) with a home of
// its own, and records the commands a page sends through it.

import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '../../../..');
export const bridgePath = process.env.PARVEL_TEST_BRIDGE ?? join(repo, 'build', 'parvel-test-bridge');
export const haveBridge = existsSync(bridgePath);

export interface Bridge {
  url: string;
  process: ChildProcess;
  home: string;
}

export async function startBridge(extraArgs: string[] = []): Promise<Bridge> {
  const home = mkdtempSync(join(tmpdir(), 'parvel-ui-bridge-'));
  const child = spawn(bridgePath, extraArgs, {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_CACHE_HOME: join(home, 'cache'),
      PARVEL_CONFIG_DIR: join(home, 'settings')
    },
    stdio: ['ignore', 'pipe', 'pipe']
  });
  const url = await new Promise<string>((ok, fail) => {
    let out = '';
    let err = '';
    const timer = setTimeout(() => fail(new Error(`bridge did not start: ${err}`)), 20000);
    child.stdout!.on('data', (chunk) => {
      out += String(chunk);
      const match = /PARVEL_BRIDGE_URL=(\S+)/.exec(out);
      if (match) {
        clearTimeout(timer);
        ok(match[1]);
      }
    });
    child.stderr!.on('data', (chunk) => (err += String(chunk)));
    child.on('exit', (code) => {
      clearTimeout(timer);
      fail(new Error(`bridge exited with ${code}: ${err}`));
    });
  });
  return { url, process: child, home };
}

export function stopBridge(bridge: Bridge | undefined): void {
  if (!bridge) return;
  bridge.process.kill('SIGTERM');
  rmSync(bridge.home, { recursive: true, force: true });
}

/** Records the commands the page sends to the bridge, in the order sent. */
export function recordInvokes(page: Page): { cmd: string; args: any }[] {
  const sent: { cmd: string; args: any }[] = [];
  page.on('request', (request) => {
    if (!request.url().includes('/__parvel/invoke')) return;
    try {
      sent.push(JSON.parse(request.postData() ?? '{}'));
    } catch {
      // not a command
    }
  });
  return sent;
}
