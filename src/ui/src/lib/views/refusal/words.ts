// The writer's words of a refused save: the bar over the editor, the
// question before a way out drops unsaved text, and the confirmation of a
// reload. Pure, so the table test reads them without a page.

import type { BookWrite } from '../../client/api';
import type { RefusalKind } from '../../stores/refusal.svelte';

// How many things a sentence names before it counts the rest.
const NAMED_IN_FULL = 6;

/** Things in a sentence: "A", "A and B", "A, B and C", up to six named; "A, B, C, D, E and 3 more". */
export function listInSentence(items: readonly string[], none = 'your latest text'): string {
  if (items.length <= 1) return items[0] ?? none;
  const named = items.length <= NAMED_IN_FULL ? items.slice(0, -1) : items.slice(0, NAMED_IN_FULL - 1);
  const last = items.length <= NAMED_IN_FULL ? items[items.length - 1] : `${items.length - named.length} more`;
  return `${named.join(', ')} and ${last}`;
}

function quoted(name: unknown): string {
  return `“${typeof name === 'string' && name.trim() !== '' ? name : 'Untitled'}”`;
}

/** Names in a sentence: "“A”", "“A” and “B”", "“A”, “B” and 2 more". */
export function namesInSentence(names: readonly string[]): string {
  return listInSentence(names.map(quoted));
}

type NameOf = (id: unknown) => string | undefined;

// What a change the book refused was, in the writer's words, by its
// command: the first pattern that matches says it.
const CHANGE_WORDS: [RegExp, (args: Record<string, unknown>, nameOf: NameOf) => string][] = [
  [/^(update_document_name|rename_research_item)$/, (a) => `the name ${quoted(a.name)}`],
  [/^update_document_meta$/, (a, n) => `the synopsis and notes of ${quoted(n(a.id))}`],
  [/^update_document_linked_entries$/, (a, n) => `the codex links of ${quoted(n(a.id))}`],
  [/^set_document_custom_field_value$/, (a, n) => `a field of ${quoted(n(a.documentId))}`],
  [/^(create_document|create_research_folder)$/, (a) => `the new ${quoted(a.name)}`],
  [/^create_special_page$/, () => 'a new page'],
  [/^(move_document|move_research_item)$/, (a, n) => `the move of ${quoted(n(a.id))}`],
  [/^trash_document$/, (a, n) => `${quoted(n(a.id))} put in the Trash`],
  [/^restore_document$/, (a, n) => `${quoted(n(a.id))} taken out of the Trash`],
  [/^(delete_document|delete_research_item)$/, (a, n) => `the removal of ${quoted(n(a.id))}`],
  [/^set_document_targets$/, () => 'a word target'],
  [/^(update|set)_document_|^set_chapter_kind$/, (a, n) => `a setting of ${quoted(n(a.id))}`],
  [/^create_comment$/, () => 'a new comment'],
  [/^update_comment$/, () => 'a comment'],
  [/_comment$/, () => 'a comment resolved or removed'],
  [/^create_codex_entry$/, (a) => `the new codex entry ${quoted(a.name)}`],
  [/^update_codex_entry$/, (a) => `the codex entry ${quoted(a.name)}`],
  [/_codex_/, () => 'a change to the codex'],
  [/^(create|update)_timeline_event$/, (a) => `the event ${quoted(a.title)}`],
  [/_timeline_/, () => 'a change to the timeline'],
  [/^(create|rename)_label$/, (a) => `the label ${quoted(a.name)}`],
  [/^(create|rename)_status$/, (a) => `the status ${quoted(a.name)}`],
  [/_(label|status)_|_(label|status)$/, () => 'a change to the labels and statuses'],
  [/_snapshot/, () => 'a change to the snapshots'],
  [/^save_project_style$/, () => 'the book’s design'],
  [/_custom_field_def/, () => 'a change to the outliner’s fields']
];

/** What a refused change was, in the writer's words. */
export function changeWords(write: BookWrite, nameOf: NameOf): string {
  const args = write.args ?? {};
  const found = CHANGE_WORDS.find(([pattern]) => pattern.test(write.command));
  return found ? found[1](args, nameOf) : 'another change to the book';
}

/** The refused changes in the writer's words, each said once. */
export function changesInWords(writes: readonly BookWrite[], nameOf: NameOf): string[] {
  return [...new Set(writes.map((w) => changeWords(w, nameOf)))];
}

// Unsaved documents by name, then the other changes.
function unsavedInSentence(names: readonly string[], changes: readonly string[]): string {
  return listInSentence([...names.map(quoted), ...changes]);
}

export function barHeading(kind: RefusalKind): string {
  return kind === 'other'
    ? 'Your latest text is not saved into this book.'
    : 'Nothing you write now is saved into this book.';
}

export function barKept(names: readonly string[], changes: readonly string[] = []): string {
  if (names.length === 0 && changes.length === 0) return '';
  return `Kept here, and nowhere else yet: ${unsavedInSentence(names, changes)}. Save a copy of the book to keep it.`;
}

export function leaveQuestion(when: 'close' | 'leave', names: readonly string[], changes: readonly string[] = []): string {
  const loses = when === 'close' ? 'Closing now loses' : 'Leaving this book now loses';
  return `Parvel could not save ${unsavedInSentence(names, changes)} into this book. ${loses} what you typed there since. Save a copy of the book with your text in it, or go on without it.`;
}

export function reloadQuestion(names: readonly string[], changes: readonly string[] = []): string {
  const typed = names.length > 0 ? [`the text typed since in ${namesInSentence(names)}`] : [];
  return `Reload the book as the other program left it? What Parvel could not save is lost: ${listInSentence([...typed, ...changes])}. It cannot be brought back.`;
}
