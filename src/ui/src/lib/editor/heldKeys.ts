// Keys typed before the text they are meant for is on screen. An action
// that opens a new document for writing ("Create my book", a new chapter)
// takes a moment before its editor exists; a writer who starts typing at
// once would otherwise type into the button just pressed or into nothing.
// From the action on, the page holds the text keys typed outside any text
// field, in order, and puts them in at the caret once the editor takes it.

import type { Editor } from '@tiptap/core';

/** How long keys are held for an editor that never comes (ms). */
export const HOLD_KEYS_MAX_MS = 10_000;

let held: string[] | null = null;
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

function onKeyDown(e: KeyboardEvent): void {
  if (held === null) return;
  // A text field the writer went to takes its own keys, and the hold ends.
  if (editableTarget(e.target)) {
    stopHolding();
    return;
  }
  const effect = heldKeyEffect(e);
  if (effect === null) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  if (effect === 'back') held.pop();
  else held.push(effect.add);
}

// A press of the pointer elsewhere says the writer went on to something else.
function onPointerDown(): void {
  stopHolding();
}

function stopHolding(): void {
  held = null;
  if (giveUp !== null) clearTimeout(giveUp);
  giveUp = null;
  if (typeof window === 'undefined') return;
  window.removeEventListener('keydown', onKeyDown, true);
  window.removeEventListener('pointerdown', onPointerDown, true);
}

/** Holds the text keys typed from now until `putHeldKeys` (a document is being opened for writing). */
export function holdKeysForWriting(): void {
  if (typeof window === 'undefined') return;
  if (held === null) {
    held = [];
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('pointerdown', onPointerDown, true);
  }
  if (giveUp !== null) clearTimeout(giveUp);
  giveUp = setTimeout(stopHolding, HOLD_KEYS_MAX_MS);
}

/** Whether keys are being held. */
export function holdingKeys(): boolean {
  return held !== null;
}

/** Puts the held keys in at the editor's caret, in the order typed, and ends the hold. */
export function putHeldKeys(editor: Editor): void {
  const keys = held;
  stopHolding();
  if (!keys || keys.length === 0 || editor.isDestroyed) return;
  const lines = keys.join('').split('\n');
  let chain = editor.chain();
  lines.forEach((line, i) => {
    if (i > 0) chain = chain.splitBlock();
    // As typed text, never read as markup.
    if (line)
      chain = chain.command(({ tr }) => {
        tr.insertText(line);
        return true;
      });
  });
  chain.run();
}
