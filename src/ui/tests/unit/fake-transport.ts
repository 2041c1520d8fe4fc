// A stand-in for the window's bridge: answers commands from a table,
// records every call, and delivers events to the page's listeners.

import type { EventHandler, Transport } from '../../src/lib/client/transport';

export type Answer = unknown | ((args: Record<string, unknown> | undefined) => unknown);

export interface Call {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

export class FakeTransport implements Transport {
  label: string;
  calls: Call[] = [];
  emitted: { event: string; payload: unknown }[] = [];
  private answers = new Map<string, Answer>();
  private listeners = new Map<string, Set<EventHandler>>();
  private nextId = 1;

  constructor(label = 'main', answers: Record<string, Answer> = {}) {
    this.label = label;
    for (const [cmd, answer] of Object.entries(answers)) this.answers.set(cmd, answer);
  }

  /** Sets the answer of a command: a value, or a function of the arguments
   *  (which may throw or return a promise). */
  on(cmd: string, answer: (args: Record<string, any> | undefined) => unknown): this;
  on(cmd: string, answer: unknown): this;
  on(cmd: string, answer: Answer): this {
    this.answers.set(cmd, answer);
    return this;
  }

  /** Makes a command fail with the given error text. */
  fail(cmd: string, error: string): this {
    return this.on(cmd, () => Promise.reject(error));
  }

  async invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args });
    const answer = this.answers.get(cmd);
    if (typeof answer === 'function') return await (answer as (a: unknown) => unknown)(args);
    if (!this.answers.has(cmd)) return null;
    return answer;
  }

  async listen(event: string, handler: EventHandler): Promise<() => void> {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set!.delete(handler);
  }

  async emit(event: string, payload?: unknown): Promise<void> {
    this.emitted.push({ event, payload });
  }

  /** Delivers an event to this page's listeners, as the backend would. */
  deliver(event: string, payload: unknown = null): void {
    const id = this.nextId++;
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler({ event, id, payload });
  }

  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  argsOf(cmd: string): (Record<string, unknown> | undefined)[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }
}

/** A promise with its settle functions, to hold a command open. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/** Lets every queued promise callback run. */
export async function settle(rounds = 10): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
}
