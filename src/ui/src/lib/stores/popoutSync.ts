// The main window's side of the pop-out editor windows: it provides each
// pop-out its document, stores and saves the whole texts they send (one
// pending save per document, after the autosave delay), reports the new
// word count back, and collects their unsent text before work that rewrites
// stored text.

import { api } from '../client/api';
import { emit, invoke, isMainWindow, listen } from '../client/transport';
import {
  collectPopoutAnswers,
  MSG,
  provideDocEvent,
  type PopoutRename,
  type PopoutTitleImage,
  type PopoutUpdate,
  type ProvideDoc,
  type RequestDocData
} from '../client/windowMessages';
import { addToWritingBurst } from '../editor/bursts';
import { appState, currentProjectGeneration, findDoc, patchDoc, projectGenerationIsStale } from './app.svelte';
import { setWorkspaceHooks } from './hooks';
import { noteWriteFailed } from './refusal.svelte';
import { settings } from './settings.svelte';

interface RelayedSave {
  docId: string;
  content: string;
  pastedWords: number;
  pastedChars: number;
  generation: number;
  timer: ReturnType<typeof setTimeout> | null;
}

const relayed = new Map<string, RelayedSave>();
let listening = false;
let savedTimer: ReturnType<typeof setTimeout> | null = null;

function autosaveDelay(): number {
  return Number(settings.autosave_interval_ms) || 300;
}

function dispatchDocumentEvent(name: string, detail?: unknown): void {
  if (typeof document === 'undefined') return;
  document.dispatchEvent(new CustomEvent(name, { detail, bubbles: true }));
}

/** The payload that hands a stored document to its pop-out. */
function provided(id: string): ProvideDoc | null {
  const doc = findDoc(id);
  if (!doc) return null;
  return {
    id: doc.id,
    name: doc.name,
    content: doc.content ?? '',
    doc_type: doc.doc_type,
    title_image_path: doc.title_image_path ?? null
  };
}

async function onRequestDocData(p: Partial<RequestDocData> | null): Promise<void> {
  const id = p?.docId;
  const doc = id ? findDoc(id) : undefined;
  if (!id || !doc) return;
  if (!doc.content) {
    const text = await api.getDocumentContent(id);
    if (!patchDoc(id, { content: text })) return;
  }
  const payload = provided(id);
  if (payload) await emit(provideDocEvent(id), payload);
}

/** The text of a document the open project no longer holds (deleted here while its pop-out was open). */
export const POPOUT_DOCUMENT_GONE =
  'This document no longer exists (it was deleted in the main window). Your text is still in this window: copy it or save it as a new document.';

function onPopoutUpdate(p: Partial<PopoutUpdate> | null): void {
  const id = p?.docId;
  const doc = id ? findDoc(id) : undefined;
  if (id && !doc && typeof p?.content === 'string' && appState.projectOpen) {
    void emit(MSG.documentNotSaved, { docId: id, message: POPOUT_DOCUMENT_GONE }).catch(() => {});
    return;
  }
  if (!id || !doc || typeof p?.content !== 'string') return;
  patchDoc(id, { content: p.content });
  const entry = relayed.get(id) ?? {
    docId: id,
    content: p.content,
    pastedWords: 0,
    pastedChars: 0,
    generation: currentProjectGeneration(),
    timer: null
  };
  entry.content = p.content;
  entry.pastedWords += Number(p.pastedWords) || 0;
  entry.pastedChars += Number(p.pastedChars) || 0;
  entry.generation = currentProjectGeneration();
  if (entry.timer !== null) clearTimeout(entry.timer);
  entry.timer = setTimeout(() => void runRelayedSave(id), autosaveDelay());
  relayed.set(id, entry);
}

/**
 * Saves one document's relayed text. A failed save stays pending (merged
 * under any newer text), so the next flush before a project switch or the
 * window's close sends it again rather than losing the pop-out's last text.
 */
async function runRelayedSave(id: string): Promise<void> {
  const entry = relayed.get(id);
  if (!entry) return;
  if (entry.timer !== null) clearTimeout(entry.timer);
  entry.timer = null;
  relayed.delete(id);
  if (projectGenerationIsStale(entry.generation)) return;
  appState.saveStatus = 'saving';
  try {
    const answer = await api.updateDocumentContent(id, entry.content, entry.pastedWords);
    if (answer.wordsDelta !== 0 || answer.charsDelta !== 0) {
      addToWritingBurst(id, findDoc(id)?.name ?? '', answer.wordsDelta, answer.charsDelta, entry.pastedWords, entry.pastedChars);
    }
    await emit(MSG.documentCounted, { id, words: answer.words }).catch(() => {});
    appState.saveStatus = 'saved';
    if (savedTimer !== null) clearTimeout(savedTimer);
    savedTimer = setTimeout(() => {
      savedTimer = null;
      if (appState.saveStatus === 'saved') appState.saveStatus = 'idle';
    }, 2000);
  } catch (err) {
    appState.saveStatus = 'error';
    console.error('[popout] relayed save failed:', err);
    const message = err instanceof Error ? err.message : String(err);
    await emit(MSG.documentNotSaved, { docId: id, message }).catch(() => {});
    if (projectGenerationIsStale(entry.generation)) return;
    const newer = relayed.get(id);
    if (newer) {
      newer.pastedWords += entry.pastedWords;
      newer.pastedChars += entry.pastedChars;
    } else {
      relayed.set(id, entry);
    }
  }
}

/** Runs every pending relayed save now. */
export async function flushPopoutSave(): Promise<void> {
  await Promise.all([...relayed.keys()].map((id) => runRelayedSave(id)));
}

/** Whether a pop-out's text waits to be saved (tests and the close flow). */
export function hasRelayedSave(id: string): boolean {
  return relayed.has(id);
}

/** Collects unsent text from this window's editors and every pop-out, then saves what was relayed. */
export async function syncOpenDocuments(): Promise<void> {
  dispatchDocumentEvent('se:sync-content');
  await collectPopoutAnswers(MSG.syncPopoutContent, MSG.popoutContentSynced, appState.poppedOutDocIds ?? []);
  await flushPopoutSave();
}

/** Tells the editors that a document's stored text was replaced outside them, and sends it to its pop-out. */
export async function showReplacedDocument(id: string): Promise<void> {
  dispatchDocumentEvent('se:content-replaced', { docId: id });
  if (!appState.poppedOutDocIds.has(id)) return;
  const payload = provided(id);
  if (payload) await emit(provideDocEvent(id), payload).catch(() => {});
}

/** Starts the main window's receivers of the pop-outs' messages, once per page. */
export function startPopoutListeners(): void {
  if (listening || !isMainWindow()) return;
  listening = true;
  const on = <T>(event: string, handler: (payload: T | null) => void) =>
    listen<T>(event, (m) => handler(m.payload)).catch((err) => console.error(`[popout] cannot listen for ${event}:`, err));
  void on<RequestDocData>(MSG.requestDocData, (p) => void onRequestDocData(p));
  void on<PopoutTitleImage>(MSG.popoutTitleImage, (p) => {
    if (p?.docId) patchDoc(p.docId, { title_image_path: p.titleImagePath ?? null });
  });
  void on<PopoutRename>(MSG.popoutRename, (p) => {
    if (!p?.docId || typeof p.name !== 'string') return;
    patchDoc(p.docId, { name: p.name });
    // Refused by the book as a whole: held here, where the ways out are.
    if (typeof p.refused === 'string') {
      noteWriteFailed({ method: 'updateDocumentName', command: 'update_document_name', args: { id: p.docId, name: p.name } }, p.refused);
    }
  });
  void on<PopoutUpdate>(MSG.popoutUpdate, onPopoutUpdate);
}

/**
 * Asks every pop-out for what it has not sent yet (waiting at most a second)
 * and takes it into the relayed saves.
 */
async function collectPopoutText(): Promise<void> {
  await collectPopoutAnswers(MSG.syncPopoutContent, MSG.popoutContentSynced, appState.poppedOutDocIds ?? []);
}

export function installPopoutHooks(): void {
  setWorkspaceHooks({ flushPopoutSaves: flushPopoutSave, collectPopoutText, startPopoutListeners });
}

/** Forgets the receivers and pending saves (tests). */
export function resetPopoutSync(): void {
  for (const entry of relayed.values()) if (entry.timer !== null) clearTimeout(entry.timer);
  relayed.clear();
  listening = false;
}

/** Brings the pop-out window of a document to the front (unminimised, focused). */
export async function focusPopout(id: string): Promise<void> {
  const label = `popout-${id}`;
  try {
    await invoke('plugin:window|unminimize', { label });
    await invoke('plugin:window|set_focus', { label });
  } catch (err) {
    console.error(`Failed to focus popout for ${id}:`, err);
  }
}
