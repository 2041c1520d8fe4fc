// Keys typed before the text they are meant for is on screen. An action
// that opens a new document for writing ("Create my book", a new chapter)
// takes a moment before its editor exists; a writer who starts typing at
// once would otherwise type into the button just pressed or into nothing.
// From the action on, the page holds the text keys typed outside any text
// field, in order, and puts them in at the caret once the editor takes it.
// While the writer goes on typing, a key that still reaches no text field
// (the caret taken away as a dialog closes after the editor came) goes into
// that editor too, which takes the caret back.

import type { Editor } from '@tiptap/core';

/** How long keys are held for an editor that never comes (ms). */
export const HOLD_KEYS_MAX_MS = 10_000;
/** How long after the last key the editor that came keeps taking stray keys (ms). */
export const FOLLOW_KEYS_MS = 2_000;

let holding = false;
let held: string[] = [];
let target: Editor | null = null;
let giveUp: ReturnType<typeof setTimeout> | null = null;

function editableTarget(target: EventTarget | null): boolean {
  const el = target instanceof HTMLElement ? target : null;
  if (!el) return false;
  return el.isContentEditable || el instanceof HTMLTextAreaElement || (el instanceof HTMLInputElement && !el.readOnly);
}

/** What a key adds to the held text: a character, a new paragraph, or one taken back. */
export function heldKeyEffect(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'isComposing'>):
  | { add: string }
  | 'back'
  | null {
  if (e.ctrlKey || e.metaKey || e.isComposing) return null;
  if (e.key === 'Enter') return { add: '\n' };
  if (e.key === 'Backspace') return 'back';
  if (e.key.length === 1 && !e.altKey) return { add: e.key };
  return null;
}

function stopAfter(ms: number): void {
  if (giveUp !== null) clearTimeout(giveUp);
  giveUp = setTimeout(stopHolding, ms);
}

function onKeyDown(e: KeyboardEvent): void {
  if (!holding) return;
  if (editableTarget(e.target)) {
    // The editor's own keys are its own; a text field the writer went to
    // takes its keys, and the hold ends.
    if (!target || target.isDestroyed || !target.view.dom.contains(e.target as Node)) stopHolding();
    return;
  }
  const effect = heldKeyEffect(e);
  if (effect === null) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  if (target && !target.isDestroyed) {
    stopAfter(FOLLOW_KEYS_MS);
    target.view.focus();
    if (effect === 'back') target.commands.keyboardShortcut('Backspace');
    else put(target, [effect.add]);
    return;
  }
  if (effect === 'back') held.pop();
  else held.push(effect.add);
}

// A press of the pointer elsewhere says the writer went on to something else.
function onPointerDown(): void {
  stopHolding();
}

function stopHolding(): void {
  holding = false;
  held = [];
  target = null;
  if (giveUp !== null) clearTimeout(giveUp);
  giveUp = null;
  if (typeof window === 'undefined') return;
  window.removeEventListener('keydown', onKeyDown, true);
  window.removeEventListener('pointerdown', onPointerDown, true);
}

/** Holds the text keys typed from now until `putHeldKeys` (a document is being opened for writing). */
export function holdKeysForWriting(): void {
  if (typeof window === 'undefined') return;
  if (!holding) {
    holding = true;
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('pointerdown', onPointerDown, true);
  }
  // A new opening: what another one held or followed is its own.
  if (target) held = [];
  target = null;
  stopAfter(HOLD_KEYS_MAX_MS);
}

/** Whether keys are being held. */
export function holdingKeys(): boolean {
  return holding;
}

/** Puts `keys` in at the editor's caret as typed text (never read as markup). */
function put(editor: Editor, keys: readonly string[]): void {
  const lines = keys.join('').split('\n');
  let chain = editor.chain();
  lines.forEach((line, i) => {
    if (i > 0) chain = chain.splitBlock();
    if (line)
      chain = chain.command(({ tr }) => {
        tr.insertText(line);
        return true;
      });
  });
  chain.run();
}

/**
 * Puts the held keys in at the editor's caret, in the order typed; the
 * editor takes the keys that still reach no text field while the writer
 * goes on typing.
 */
export function putHeldKeys(editor: Editor): void {
  if (!holding || editor.isDestroyed) return;
  const keys = held;
  held = [];
  target = editor;
  stopAfter(FOLLOW_KEYS_MS);
  if (keys.length > 0) put(editor, keys);
}
