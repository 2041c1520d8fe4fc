// The writer's words of a refused save: the bar over the editor, the
// question before a way out drops unsaved text, and the confirmation of a
// reload. Pure, so the table test reads them without a page.

import type { RefusalKind } from '../../stores/refusal.svelte';

/** Names in a sentence: "A", "A and B", "A, B and 2 more". */
export function namesInSentence(names: readonly string[]): string {
  const quoted = names.map((n) => `“${n || 'Untitled'}”`);
  if (quoted.length <= 1) return quoted[0] ?? 'your latest text';
  if (quoted.length === 2) return `${quoted[0]} and ${quoted[1]}`;
  if (quoted.length === 3) return `${quoted[0]}, ${quoted[1]} and ${quoted[2]}`;
  return `${quoted[0]}, ${quoted[1]} and ${quoted.length - 2} more`;
}

export function barHeading(kind: RefusalKind): string {
  return kind === 'other'
    ? 'Your latest text is not saved into this book.'
    : 'Nothing you write now is saved into this book.';
}

export function barKept(names: readonly string[]): string {
  if (names.length === 0) return '';
  return `Kept here, and nowhere else yet: ${namesInSentence(names)}. Save a copy of the book to keep it.`;
}

export function leaveQuestion(when: 'close' | 'leave', names: readonly string[]): string {
  const loses = when === 'close' ? 'Closing now loses' : 'Leaving this book now loses';
  return `Parvel could not save ${namesInSentence(names)} into this book. ${loses} what you typed there since. Save a copy of the book with your text in it, or go on without it.`;
}

export function reloadQuestion(names: readonly string[]): string {
  return `Reload the book as the other program left it? What Parvel could not save is lost: the text typed since in ${namesInSentence(names)}. It cannot be brought back.`;
}
