// Runs the built page in Debian's Chromium (no browser download) against a
// backend stand-in that lives in the page: every command is answered from a
// table and logged, and the test can deliver events as the shell would.

import { createReadStream, existsSync, statSync } from 'node:fs';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type Page } from 'playwright-core';

const uiRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = join(uiRoot, 'build');
export const chromiumPath = process.env.PARVEL_CHROMIUM ?? '/usr/bin/chromium';

const TYPES: Record<string, string> = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.txt': 'text/plain'
};

/** Serves the build folder; unknown paths get the boot page, as the app scheme does. */
export async function serveBuild(): Promise<{ url: string; close: () => Promise<void> }> {
  const server = http.createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://localhost').pathname);
    let file = resolve(buildDir, `.${path}`);
    if (!file.startsWith(buildDir) || !existsSync(file) || statSync(file).isDirectory()) {
      file = join(buildDir, 'index.html');
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  await new Promise<void>((ok) => server.listen(0, '127.0.0.1', ok));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise<void>((ok) => server.close(() => ok()))
  };
}

/**
 * How long a wait, a click or a navigation of a screen test may take unless
 * it names its own limit: on two starved cores a page of a large book can
 * take more than Playwright's own 30 s to come back after a reload.
 */
export const WAIT_MS = 90000;

/** Debian's Chromium; every page of its contexts waits up to WAIT_MS. */
export async function launch(): Promise<Browser> {
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.setDefaultTimeout(WAIT_MS);
    return context;
  };
  return browser;
}

export interface StandIn {
  label?: string;
  /** Answers by command name; commands not listed answer null. */
  answers: Record<string, unknown>;
  /** Commands that fail, with their error texts. */
  failures?: Record<string, string>;
}

/** Installs the backend stand-in before any script of the page runs. */
export async function installStandIn(page: Page, standIn: StandIn): Promise<void> {
  await page.addInitScript((s: StandIn) => {
    type Handler = (m: { event: string; id: number; payload: unknown }) => void;
    const listeners = new Map<string, Set<Handler>>();
    const calls: { cmd: string; args: unknown }[] = [];
    let nextId = 1;
    const w = window as unknown as Record<string, unknown>;
    w.__parvelCalls = calls;
    w.__parvelDeliver = (event: string, payload: unknown = null) => {
      const id = nextId++;
      for (const h of [...(listeners.get(event) ?? [])]) h({ event, id, payload });
    };
    w.__PARVEL__ = {
      label: s.label ?? 'main',
      invoke: async (cmd: string, args?: unknown) => {
        calls.push({ cmd, args: args === undefined ? null : JSON.parse(JSON.stringify(args)) });
        await new Promise((r) => setTimeout(r, 1));
        if (s.failures && cmd in s.failures) throw s.failures[cmd];
        return cmd in s.answers ? JSON.parse(JSON.stringify(s.answers[cmd])) : null;
      },
      listen: async (event: string, handler: Handler) => {
        let set = listeners.get(event);
        if (!set) listeners.set(event, (set = new Set()));
        set.add(handler);
        return () => set!.delete(handler);
      },
      emit: async () => {}
    };
  }, standIn);
}

export function callLog(page: Page): Promise<{ cmd: string; args: any }[]> {
  return page.evaluate(() => (window as unknown as { __parvelCalls: { cmd: string; args: any }[] }).__parvelCalls);
}

export function deliver(page: Page, event: string, payload: unknown = null): Promise<void> {
  return page.evaluate(
    ([e, p]) => (window as unknown as { __parvelDeliver: (e: string, p: unknown) => void }).__parvelDeliver(e as string, p),
    [event, payload] as const
  );
}
