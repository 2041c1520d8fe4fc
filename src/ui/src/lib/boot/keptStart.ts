// The start screen kept between starts.
//
// Once the start screen has been drawn in full and stays still, a copy of
// its markup is kept in the page's local storage, with what it was drawn
// with: the page's style sheets, the attributes of the page's root (theme,
// density, the theme's colours) and the hero font's face. At the next start
// the boot page's own script (app.html) puts that copy up as soon as the
// style sheets are in, long before the interface has booted, and the
// interface takes it down when it draws its own start screen in its place.
// Until then the copy shows the screen but does nothing: clicks on it fall
// on its cover.
//
// The copy is taken of what the writer would see at the next start: no
// dialog, menu, toast or form open, every cover loaded, and the tagline the
// next start will show (it is chosen now, at random, and kept with the copy).
// A copy drawn with other style sheets (another build of the interface) is
// not put up, and at a zoom other than 1 none is kept. A copy that has gone
// out of date meanwhile (a book opened since, a theme changed in a project)
// is put up all the same; the screen the interface draws then shows the
// change, and is kept in its turn.

import { randomTaglineIndex, TAGLINES, type Tagline } from './startScreen';
import { QuietTimer } from '../editor/quietTimer';

/** Local-storage key of the kept copy (the boot page's script reads it too). */
export const KEPT_START_KEY = 'parvel.keptStart';
/** The element the boot page's script puts the copy in. */
export const KEPT_START_ID = 'kept-start';
/** The screen counts as still once nothing in it has changed for this long. */
export const KEEP_AFTER_QUIET_MS = 1000;
/** A copy longer than this (in characters) is not kept. */
export const KEPT_START_MAX_CHARS = 2_000_000;

export interface KeptStart {
  v: 1;
  /** The page's style sheets, as `styleSheetList` gives them. */
  sheets: string;
  /** The attributes of the page's root element. */
  root: Record<string, string>;
  /** The hero font's face rules (the style element "hero-font-face"). */
  font: string;
  /** Index into TAGLINES of the tagline in the copy. */
  tagline: number;
  html: string;
}

/** The style sheets a page links, in order: a copy is drawn right only with the same. */
export function styleSheetList(doc: Document = document): string {
  return Array.from(doc.querySelectorAll('link[rel="stylesheet"]'), (l) => l.getAttribute('href') ?? '').join(' ');
}

/** The kept copy on screen, if the boot page put one up. */
export function keptStartShown(doc: Document = document): HTMLElement | null {
  return doc.getElementById(KEPT_START_ID);
}

/** The tagline of the copy on screen: the one this start shows. */
export function keptStartTagline(doc: Document = document): Tagline | null {
  const index = Number(keptStartShown(doc)?.dataset.tagline);
  return Number.isInteger(index) && index >= 0 && index < TAGLINES.length ? TAGLINES[index] : null;
}

/** Takes the copy down (the interface has drawn its own screen). */
export function dropKeptStart(doc: Document = document): void {
  keptStartShown(doc)?.remove();
}

/** This start's tagline: the kept copy's when one is up, else one at random. */
export function startTagline(doc: Document = document, random: () => number = Math.random): Tagline {
  return keptStartTagline(doc) ?? TAGLINES[randomTaglineIndex(random)];
}

/** Puts `tagline` into a copy's tagline block (a paragraph and, with an author, a footer). */
function setTagline(block: Element, tagline: Tagline): void {
  const doc = block.ownerDocument;
  const text = block.querySelector('p');
  if (text) text.textContent = tagline.text;
  let by = block.querySelector('footer');
  if (!tagline.by) {
    by?.remove();
    return;
  }
  if (!by) {
    by = doc.createElement('footer');
    // The component's scoping class, which its own footer would carry.
    const scope = Array.from(block.classList).find((c) => c.startsWith('svelte-'));
    if (scope) by.className = scope;
    block.appendChild(by);
  }
  by.textContent = tagline.by;
}

/**
 * The markup of a copy of `screen` showing `tagline`: no ids or test ids
 * (nothing looked up in the page can find the copy), no scripts.
 */
export function keptStartHtml(screen: Element, tagline: Tagline): string {
  const copy = screen.cloneNode(true) as Element;
  for (const el of [copy, ...Array.from(copy.querySelectorAll('*'))]) {
    el.removeAttribute('id');
    el.removeAttribute('data-testid');
  }
  copy.querySelectorAll('script').forEach((s) => s.remove());
  const block = copy.querySelector('.tagline');
  if (block) setTagline(block, tagline);
  return copy.outerHTML;
}

/** What covers the start screen or will not be there at the next start. */
const PASSING = [
  '[role="dialog"]',
  '[role="alertdialog"]',
  '[role="menu"]',
  '[role="listbox"]',
  '[data-testid="toast"]',
  '[data-testid="new-project-form"]',
  '[data-testid="splash"]',
  '.book.loading'
].join(', ');

/** Whether `screen` shows what the next start would: fonts and covers in, nothing passing over it. */
export function readyToKeep(screen: Element, doc: Document = document): boolean {
  if (doc.fonts && doc.fonts.status === 'loading') return false;
  if (doc.querySelector(PASSING)) return false;
  return Array.from(screen.querySelectorAll('img')).every((img) => img.complete);
}

/** The record to keep for `screen`, or null when it is too long to keep. */
export function keptStartRecord(screen: Element, tagline: number, doc: Document = document): KeptStart | null {
  const html = keptStartHtml(screen, TAGLINES[tagline]);
  if (html.length > KEPT_START_MAX_CHARS) return null;
  const root: Record<string, string> = {};
  for (const a of Array.from(doc.documentElement.attributes)) root[a.name] = a.value;
  return {
    v: 1,
    sheets: styleSheetList(doc),
    root,
    font: doc.getElementById('hero-font-face')?.textContent ?? '',
    tagline,
    html
  };
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Forgets the kept copy: the next start shows the boot page's own cover. */
export function forgetKeptStart(store: Storage | null = storage()): void {
  try {
    store?.removeItem(KEPT_START_KEY);
  } catch {
    // nothing kept, nothing to forget
  }
}

/** Keeps the copy of `screen` (written only when it differs from the kept one). */
export function keepStart(screen: Element, tagline: number, doc: Document = document, store: Storage | null = storage()): void {
  if (!store) return;
  const record = keptStartRecord(screen, tagline, doc);
  if (!record) {
    forgetKeptStart(store);
    return;
  }
  const text = JSON.stringify(record);
  try {
    if (store.getItem(KEPT_START_KEY) !== text) store.setItem(KEPT_START_KEY, text);
  } catch (err) {
    // A full storage keeps no copy; the next start shows the plain cover.
    console.warn('[start] the start screen could not be kept:', err);
    forgetKeptStart(store);
  }
}

export interface KeepOptions {
  /** The tagline the next start shows (index into TAGLINES). */
  tagline: number;
  /** The page's zoom: a copy is drawn at zoom 1, so at any other nothing is kept. */
  zoom: () => number;
  doc?: Document;
  store?: Storage | null;
}

/**
 * Keeps a copy of `screen` each time it has been still for a moment and
 * shows what the next start would. Returns the stop.
 */
export function keepStartWhenStill(screen: Element, options: KeepOptions): () => void {
  const doc = options.doc ?? document;
  const store = options.store === undefined ? storage() : options.store;
  const timer = new QuietTimer(() => {
    if (Math.abs(options.zoom() - 1) > 0.001) {
      forgetKeptStart(store);
      return;
    }
    if (readyToKeep(screen, doc)) keepStart(screen, options.tagline, doc, store);
    else timer.restart(KEEP_AFTER_QUIET_MS);
  });
  const observer = new MutationObserver(() => timer.restart(KEEP_AFTER_QUIET_MS));
  // The whole page: a dialog or toast comes and goes outside the screen.
  observer.observe(doc.body, { subtree: true, childList: true, attributes: true, characterData: true });
  timer.restart(KEEP_AFTER_QUIET_MS);
  return () => {
    observer.disconnect();
    timer.cancel();
  };
}
