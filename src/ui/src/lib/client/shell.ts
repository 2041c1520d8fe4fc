// Shell services used by the interface: native dialogs, message boxes and
// window control. Each is a "plugin:" command through the same transport as
// the program's own commands.

import { invoke, windowLabel } from './transport';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
  title?: string;
  /** The folder the dialog opens in. */
  defaultPath?: string;
}

export interface SaveDialogOptions {
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** Native open dialog: a path, a list of paths when `multiple`, or null when cancelled. */
export async function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  const answer = await invoke<string | string[] | null>('plugin:dialog|open', {
    options: {
      directory: options.directory ?? false,
      multiple: options.multiple ?? false,
      filters: options.filters ?? [],
      ...(options.title !== undefined ? { title: options.title } : {}),
      ...(options.defaultPath ? { defaultPath: options.defaultPath } : {})
    }
  });
  return answer ?? null;
}

/** Native open dialog for one file or folder: its path, or null when cancelled. */
export async function openOne(options: Omit<OpenDialogOptions, 'multiple'>): Promise<string | null> {
  const answer = await openDialog({ ...options, multiple: false });
  if (Array.isArray(answer)) return answer[0] ?? null;
  return answer;
}

/** Native save dialog: the chosen path, or null when cancelled. */
export async function saveDialog(options: SaveDialogOptions): Promise<string | null> {
  const answer = await invoke<string | null>('plugin:dialog|save', {
    options: { defaultPath: options.defaultPath, filters: options.filters ?? [] }
  });
  return answer ?? null;
}

export type MessageKind = 'info' | 'warning' | 'error';
export type MessageButtons =
  | 'Ok'
  | 'OkCancel'
  | 'YesNo'
  | { OkCustom: string }
  | { OkCancelCustom: [string, string] }
  | { YesNoCancelCustom: [string, string, string] };

/** A native message box; answers the label of the chosen button. */
export function message(
  text: string,
  options: { title?: string; kind?: MessageKind; buttons?: MessageButtons } = {}
): Promise<string> {
  return invoke<string>('plugin:dialog|message', {
    message: text,
    ...(options.title !== undefined ? { title: options.title } : {}),
    ...(options.kind !== undefined ? { kind: options.kind } : {}),
    buttons: options.buttons ?? 'Ok'
  });
}

export interface ConfirmOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

/** OK/Cancel message box; true only when the writer chose OK. */
export async function confirm(text: string, options: string | ConfirmOptions = {}): Promise<boolean> {
  const opts: ConfirmOptions = typeof options === 'string' ? { title: options } : options;
  const custom = opts.okLabel !== undefined || opts.cancelLabel !== undefined;
  const ok = opts.okLabel ?? 'Ok';
  const buttons: MessageButtons = custom
    ? { OkCancelCustom: [ok, opts.cancelLabel ?? 'Cancel'] }
    : 'OkCancel';
  const answer = await message(text, { title: opts.title, kind: opts.kind, buttons });
  return answer === ok;
}

/** Yes/No message box; true only when the writer chose Yes. */
export async function ask(
  text: string,
  options: string | { title?: string; kind?: MessageKind; yesLabel?: string; noLabel?: string } = {}
): Promise<boolean> {
  const opts = typeof options === 'string' ? { title: options } : options;
  const custom = opts.yesLabel !== undefined || opts.noLabel !== undefined;
  const yes = opts.yesLabel ?? 'Yes';
  const buttons: MessageButtons = custom
    ? { OkCancelCustom: [yes, opts.noLabel ?? 'No'] }
    : 'YesNo';
  const answer = await message(text, { title: opts.title, kind: opts.kind, buttons });
  return answer === yes;
}

/** A message with one OK button; nobody waits for it. */
export function notice(text: string): void {
  message(text).catch((err) => console.error('[dialog] notice failed:', err));
}

export function setWindowTitle(title: string, label = windowLabel()): Promise<unknown> {
  return invoke('plugin:window|set_title', { label, value: title });
}

export function setWebviewZoom(value: number, label = windowLabel()): Promise<unknown> {
  return invoke('plugin:webview|set_webview_zoom', { label, value });
}

/**
 * Asks the window's web process to collect the page's script heap in full
 * now; answers the milliseconds it took (null when nothing was collected).
 */
export function collectPageHeap(label = windowLabel()): Promise<number | null> {
  return invoke<number | null>('plugin:webview|collect_heap', { label });
}

/** The path service's number for the user's Documents folder. */
const DOCUMENTS_DIRECTORY = 6;

/** The user's Documents folder, where new books go unless the writer says otherwise ('' when the shell cannot tell). */
export async function documentsFolder(): Promise<string> {
  try {
    const dir = await invoke<string>('plugin:path|resolve_directory', { directory: DOCUMENTS_DIRECTORY });
    return typeof dir === 'string' ? dir : '';
  } catch {
    return '';
  }
}
