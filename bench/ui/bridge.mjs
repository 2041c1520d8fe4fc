// The test bridge as the interface benchmarks start it: a private HOME and
// settings folders, and the address it prints once it listens.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

export const bridgePath = process.env.PARVEL_TEST_BRIDGE ?? join(repo, 'build', 'parvel-test-bridge');

/** Ends the process with a hint when the bridge has not been built. */
export function requireBridge() {
  if (!existsSync(bridgePath)) {
    console.error(`no bridge at ${bridgePath}: build it first (bash scripts/build.sh parvel-test-bridge)`);
    process.exit(2);
  }
}

export async function startBridge(home) {
  const child = spawn(bridgePath, [], {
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
  const url = await new Promise((ok, fail) => {
    let out = '';
    const timer = setTimeout(() => fail(new Error('bridge did not start')), 20000);
    child.stdout.on('data', (chunk) => {
      out += String(chunk);
      const m = /PARVEL_BRIDGE_URL=(\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        ok(m[1]);
      }
    });
    child.on('exit', (code) => fail(new Error(`bridge exited with ${code}`)));
  });
  return { child, url };
}

/** Runs one command through the page's own transport. */
export const invoke = (page, cmd, args = {}) => page.evaluate(([c, a]) => window.__PARVEL__.invoke(c, a), [cmd, args]);

/**
 * What a benchmark of the program's page starts with: a scratch folder
 * (named from `prefix`) holding the page-side script that `bundle` builds
 * (none without it), the bridge in a private home there, and Debian's
 * Chromium.
 */
export async function startPageBench(prefix, bundle) {
  requireBridge();
  const { chromium } = createRequire(join(repo, 'src/ui/package.json'))('playwright-core');
  const scratch = mkdtempSync(join(tmpdir(), prefix));
  const script = join(scratch, 'bench.js');
  if (bundle) await bundle(script);
  const home = join(scratch, 'home');
  const bridge = await startBridge(home);
  const browser = await chromium.launch({ executablePath: process.env.PARVEL_CHROMIUM ?? '/usr/bin/chromium', headless: true });
  return { scratch, script, home, bridge, browser };
}
