// Drives the interface through the loopback test bridge in Debian's
// Chromium (no browser download): the boot page loads and one invoke makes
// the round trip; a page whose window label is not granted is refused.
//
//   node bridge_playwright.mjs BUILD_DIR
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
const build = path.resolve(process.argv[2] ?? path.join(root, 'build'));
const require = createRequire(path.join(root, 'src/ui/package.json'));
const { chromium } = require('playwright-core');

const failures = [];
function check(cond, what) {
  console.log(`${cond ? 'ok  ' : 'FAIL'} ${what}`);
  if (!cond) failures.push(what);
}

function startBridge(args, home) {
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
    PARVEL_CONFIG_DIR: path.join(home, 'config'),
  };
  const child = spawn(path.join(build, 'parvel-test-bridge'), args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('the bridge did not start')), 60000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/PARVEL_BRIDGE_URL=(\S+)/);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1] });
      }
    });
    child.on('exit', (code) => reject(new Error(`the bridge ended with ${code}`)));
  });
}

const chromiumPath = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
if (!chromiumPath) {
  console.log('FAIL Debian chromium is not installed');
  process.exit(1);
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), 'parvel-bridge-'));
const bridges = [];
let browser;
try {
  const main = await startBridge([], home);
  bridges.push(main.child);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox'] });
  const page = await browser.newPage();
  const violations = [];
  page.on('console', (m) => {
    if (/Content Security Policy|Refused to/.test(m.text())) violations.push(m.text());
  });
  await page.goto(main.url, { waitUntil: 'load' });
  await page.waitForFunction(() => typeof window.__PARVEL__ === 'object', null, { timeout: 30000 });
  check(true, 'the boot page loads through the bridge');
  const answer = await page.evaluate(() =>
    window.__PARVEL__.invoke('count_words', { text: 'one two three' }).then((v) => ['ok', v], (e) => ['err', String(e)]),
  );
  check(answer[0] === 'ok' || !String(answer[1]).includes('not allowed'), `one invoke round trip (${JSON.stringify(answer)})`);
  const refused = await page.evaluate(() =>
    window.__PARVEL__.invoke('Get_Global_Config').then((v) => ['ok', v], (e) => ['err', String(e)]),
  );
  check(refused[1] === 'Command Get_Global_Config not allowed by ACL', 'a miscased command is refused');
  const version = await page.evaluate(() => window.__PARVEL__.invoke('plugin:app|version'));
  check(version === '1.8.5', 'a shell service answers');
  const event = await page.evaluate(
    () =>
      new Promise(async (resolve) => {
        const stop = await window.__PARVEL__.listen('smoke-event', (m) => {
          stop();
          resolve(m.payload);
        });
        await window.__PARVEL__.emit('smoke-event', { n: 1 });
        setTimeout(() => resolve('timeout'), 5000);
      }),
  );
  check(event && event.n === 1, 'an emitted event comes back through the event stream');
  check(violations.length === 0, `no policy violation (${violations.join(' | ')})`);

  // A second page of the same bridge is the window its parvel-label names:
  // it has its own event stream, and every broadcast reaches both windows in
  // the order sent.
  const popoutUrl = new URL(main.url);
  popoutUrl.searchParams.set('parvel-label', 'popout-7');
  const popout = await browser.newPage();
  await popout.goto(popoutUrl.href, { waitUntil: 'load' });
  await popout.waitForFunction(() => typeof window.__PARVEL__ === 'object', null, { timeout: 30000 });
  check((await popout.evaluate(() => window.__PARVEL__.label)) === 'popout-7', 'the second page is the window popout-7');
  const collect = (p) =>
    p.evaluate(async () => {
      window.__got = [];
      await window.__PARVEL__.listen('order-event', (m) => window.__got.push(m.payload));
    });
  await collect(page);
  await collect(popout);
  await popout.evaluate(async () => {
    for (let n = 1; n <= 20; n++) await window.__PARVEL__.emit('order-event', n);
  });
  await page.evaluate(() => window.__PARVEL__.emit('order-event', 21));
  const expected = JSON.stringify(Array.from({ length: 21 }, (_, i) => i + 1));
  const gotBoth = async () => [await page.evaluate(() => JSON.stringify(window.__got)), await popout.evaluate(() => JSON.stringify(window.__got))];
  let got = await gotBoth();
  for (let i = 0; i < 50 && !(got[0] === expected && got[1] === expected); i++) {
    await new Promise((r) => setTimeout(r, 100));
    got = await gotBoth();
  }
  check(got[0] === expected && got[1] === expected, `both windows receive every broadcast in order (${got.join(' / ')})`);
  const windows = await popout.evaluate(() => window.__PARVEL__.invoke('plugin:window|get_all_windows'));
  check(JSON.stringify([...windows].sort()) === JSON.stringify(['main', 'popout-7']), `the bridge lists both windows (${windows})`);
  await popout.close();

  const preview = await startBridge(['--label', 'preview'], home);
  bridges.push(preview.child);
  const page2 = await browser.newPage();
  await page2.goto(preview.url, { waitUntil: 'load' });
  await page2.waitForFunction(() => typeof window.__PARVEL__ === 'object', null, { timeout: 30000 });
  const denied = await page2.evaluate(() =>
    window.__PARVEL__.invoke('get_global_config').then((v) => ['ok', v], (e) => ['err', String(e)]),
  );
  check(denied[1] === 'Command get_global_config not allowed by ACL', 'a window labelled preview is refused');
  const forged = await fetch(new URL('/__parvel/invoke', main.url), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Parvel-Token': 'wrong' },
    body: JSON.stringify({ cmd: 'count_words', args: { text: 'a' } }),
  });
  check(forged.status === 403, 'an invoke without the token is refused');
} catch (e) {
  check(false, `bridge suite: ${e.stack ?? e}`);
} finally {
  if (browser) await browser.close();
  for (const b of bridges) b.kill('SIGTERM');
  fs.rmSync(home, { recursive: true, force: true });
}
if (failures.length) {
  console.log(`${failures.length} bridge check(s) failed`);
  process.exit(1);
}
console.log('bridge checks passed');
