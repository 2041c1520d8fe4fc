// The page's only way to the backend.
//
// The desktop window (and the loopback test bridge) put one object on the
// page before any of the page's scripts run:
//
//   window.__PARVEL__ = {
//     label: string,
//       // this window's label: "main" or "popout-<document id>"; set by the
//       // shell when it creates the window (informational for the page: the
//       // shell checks permissions by its own record of the label)
//     invoke(cmd: string, args?: object): Promise<unknown>,
//       // runs a program command ("get_global_config") or a shell service
//       // command ("plugin:dialog|open"); resolves with the JSON answer
//       // (null for none), rejects with the command's error text, a string
//     listen(event: string, handler: (message: EventMessage) => void): Promise<() => void>,
//       // calls handler with { event, id, payload } for every event of that
//       // name sent to this window (broadcasts and window notifications), in
//       // the order they were sent; resolves with a function that stops it
//     emit(event: string, payload?: unknown): Promise<void>,
//       // broadcasts an event to every window (and the backend)
//     assetUrl?(path: string): string,
//       // optional: the address under which the asset protocol serves an
//       // absolute file path; without it the page uses
//       // "asset://localhost/" + encodeURIComponent(path)
//   }
//
// Window notifications arrive as events of the window concerned:
//   "window:close-requested" (payload null): the user or the system asked
//     to close this window. While the page listens for it, the shell leaves
//     the window open and the page destroys it with
//     invoke("plugin:window|destroy", { label }) once it is done; a window
//     whose page does not listen closes at once.
//   "window:destroyed" (payload: the label of the window that went away).
//
// Everything in the interface goes through `invoke`, `listen` and `emit`
// below, which take the shim lazily and can be replaced with `setTransport`
// (tests use a fake).

export interface EventMessage<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (message: EventMessage<T>) => void;
export type Unlisten = () => void;

export interface ParvelShim {
  label: string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<void>;
  assetUrl?(path: string): string;
}

export type Transport = ParvelShim;

export const CLOSE_REQUESTED_EVENT = 'window:close-requested';
export const WINDOW_DESTROYED_EVENT = 'window:destroyed';

let override: Transport | null = null;

/** Replaces the transport (tests); null goes back to the window's shim. */
export function setTransport(transport: Transport | null): void {
  override = transport;
}

export function getTransport(): Transport {
  if (override) return override;
  const shim = typeof window !== 'undefined' ? window.__PARVEL__ : undefined;
  if (!shim) throw 'The backend bridge is not available in this page';
  return shim;
}

/** This window's label ("main" when the page runs without a shell). */
export function windowLabel(): string {
  try {
    return getTransport().label || 'main';
  } catch {
    return 'main';
  }
}

export function isMainWindow(): boolean {
  return windowLabel() === 'main';
}

/**
 * Invokes a command with one argument object (none for commands without
 * arguments). Rejects with the command's error text unchanged.
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  let transport: Transport;
  try {
    transport = getTransport();
  } catch (err) {
    return Promise.reject(err);
  }
  return (args === undefined ? transport.invoke(cmd) : transport.invoke(cmd, args)) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  try {
    return getTransport().listen(event, handler as EventHandler);
  } catch (err) {
    return Promise.reject(err);
  }
}

export function emit(event: string, payload?: unknown): Promise<void> {
  try {
    return getTransport().emit(event, payload);
  } catch (err) {
    return Promise.reject(err);
  }
}

/**
 * Runs `handler` when this window is asked to close, then destroys the
 * window. The handler may take its time; the window stays until it ends
 * (also when it fails), and stays open when it answers false (the writer
 * chose to stay).
 */
export async function onCloseRequested(handler: () => Promise<boolean | void> | boolean | void): Promise<Unlisten> {
  const label = windowLabel();
  let closing = false;
  return listen(CLOSE_REQUESTED_EVENT, async () => {
    // A second request while the first one runs changes nothing.
    if (closing) return;
    closing = true;
    try {
      if ((await handler()) === false) {
        closing = false;
        return;
      }
    } catch (err) {
      console.error('[window] close handler failed:', err);
    }
    try {
      await invoke('plugin:window|destroy', { label });
    } catch (err) {
      console.error('[window] destroy failed:', err);
      closing = false;
    }
  });
}

/** The asset-protocol address of an absolute file path (project pictures). */
export function assetUrl(path: string): string {
  try {
    const shim = getTransport();
    if (typeof shim.assetUrl === 'function') return shim.assetUrl(path);
  } catch {
    // no bridge: fall through to the standard form
  }
  return `asset://localhost/${encodeURIComponent(path)}`;
}
