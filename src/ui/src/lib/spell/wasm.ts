// The WebAssembly checker: one shared Hunspell module per page, loaded on
// first use, with its fault counter and the Polish rule.
//
// The module's bytes ship inside its glue script as a base64 address. The
// glue would first try to fetch that address itself, which the page's
// connect-src policy refuses; so the bytes are taken out of the glue here
// and given to the module directly.

import type { SpellEngineTag } from './locales';

/** The operations used of the module. */
export interface WasmModuleApi {
  version: string;
  /** Loads a dictionary; a negative handle means it was rejected (see lastError). */
  load(aff: string, dic: string): number;
  lastError(): string;
  check(handle: number, word: string): boolean;
  suggest(handle: number, word: string, limit: number): string[];
}

export type WasmState = 'idle' | 'loading' | 'ready' | 'unavailable';

export const WASM_FAULT_BUDGET = 25;

let state: WasmState = 'idle';
let attempt: Promise<boolean> | null = null;
let api: WasmModuleApi | null = null;
let faults = 0;
let factory: (() => Promise<WasmModuleApi>) | null = null;

export function wasmState(): WasmState {
  return state;
}

export function wasmFaults(): number {
  return faults;
}

export function wasmDisabled(): boolean {
  return faults >= WASM_FAULT_BUDGET;
}

/** Tests: replace the module by another (null: the real one) and start over. */
export function resetWasmForTests(make: (() => Promise<WasmModuleApi>) | null = null): void {
  state = 'idle';
  attempt = null;
  api = null;
  faults = 0;
  factory = make;
}

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

/** Decodes base64 text (a plain loop: some script environments' atob is slow on large text). */
export function base64Bytes(text: string): Uint8Array {
  const map = new Uint8Array(128);
  for (let i = 0; i < B64.length; i++) map[B64.charCodeAt(i)] = i;
  const clean = text.replace(/=+$/, '');
  const out = new Uint8Array(Math.floor((clean.length * 3) / 4));
  let o = 0;
  for (let i = 0; i < clean.length; i += 4) {
    const a = map[clean.charCodeAt(i)];
    const b = map[clean.charCodeAt(i + 1)];
    const c = i + 2 < clean.length ? map[clean.charCodeAt(i + 2)] : 0;
    const d = i + 3 < clean.length ? map[clean.charCodeAt(i + 3)] : 0;
    const n = (a << 18) | (b << 12) | (c << 6) | d;
    if (o < out.length) out[o++] = (n >> 16) & 255;
    if (o < out.length) out[o++] = (n >> 8) & 255;
    if (o < out.length) out[o++] = n & 255;
  }
  return out;
}

type Runtime = Record<string, any>;

/** The real module: the glue of the npm package, instantiated from its own bytes. */
async function realModule(): Promise<WasmModuleApi> {
  const imported = (await import('hunspell-asm/dist/cjs/lib/browser/hunspell.js')) as unknown as {
    default?: (m: Runtime) => Runtime;
  };
  const glue = (imported.default ?? imported) as unknown as (m: Runtime) => Runtime;
  const source = Function.prototype.toString.call(glue);
  const m = /data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(source);
  if (!m) throw new Error('the module glue carries no bytes');
  const wasmBinary = base64Bytes(m[1]);
  let panic = '';
  // (resolved inside a record: the runtime object has a `then` of its own)
  const { rt } = await new Promise<{ rt: Runtime }>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the module did not start within 20 s')), 20000);
    const mod: Runtime = {
      wasmBinary,
      print: () => {},
      printErr: (t: string) => {
        panic = String(t);
      },
      // The panic hook: an abort inside the module becomes an exception with its reason.
      onAbort: (reason: unknown) => {
        panic = String(reason);
        clearTimeout(timer);
        reject(reason instanceof Error ? reason : new Error(String(reason)));
      },
      onRuntimeInitialized: () => {
        clearTimeout(timer);
        resolve({ rt: mod });
      }
    };
    glue(mod);
  });
  const { cwrap, FS, _free, _malloc, allocateUTF8, getValue, UTF8ToString } = rt;
  const create = cwrap('Hunspell_create', 'number', ['number', 'number']);
  const spell = cwrap('Hunspell_spell', 'number', ['number', 'number']);
  const suggest = cwrap('Hunspell_suggest', 'number', ['number', 'number', 'number']);
  const freeList = cwrap('Hunspell_free_list', null, ['number', 'number', 'number']);
  const handles: number[] = [];
  let lastError = '';
  const withText = <T>(text: string, fn: (ptr: number) => T): T => {
    const ptr = allocateUTF8(text);
    try {
      return fn(ptr);
    } finally {
      _free(ptr);
    }
  };
  FS.mkdir('/dictionaries');
  const enc = new TextEncoder();
  return {
    version: 'Hunspell 1.7 (WebAssembly)',
    lastError: () => lastError || panic,
    load(aff, dic) {
      const firstLine = dic.replace(/^\uFEFF/, '').split(/\r?\n/, 1)[0].trim();
      if (aff.trim() === '') {
        lastError = 'the affix file is empty';
        return -1;
      }
      if (!/^\d+/.test(firstLine)) {
        lastError = 'the word list does not begin with its word count';
        return -1;
      }
      const n = handles.length;
      const affPath = `/dictionaries/${n}.aff`;
      const dicPath = `/dictionaries/${n}.dic`;
      FS.writeFile(affPath, enc.encode(aff));
      FS.writeFile(dicPath, enc.encode(dic));
      const ptr = withText(affPath, (a) => withText(dicPath, (d) => create(a, d)));
      // The module has read both files into its own tables.
      FS.unlink(affPath);
      FS.unlink(dicPath);
      if (!ptr) {
        lastError = 'the module could not create a checker';
        return -1;
      }
      handles.push(ptr);
      return n;
    },
    check(handle, word) {
      return withText(word, (w) => spell(handles[handle], w)) !== 0;
    },
    suggest(handle, word, limit) {
      const listPtr = _malloc(4);
      try {
        const count = withText(word, (w) => suggest(handles[handle], listPtr, w));
        const list = getValue(listPtr, '*');
        const out: string[] = [];
        for (let i = 0; i < count; i++) out.push(UTF8ToString(getValue(list + i * 4, '*')));
        if (count > 0) freeList(handles[handle], listPtr, count);
        return out.slice(0, limit);
      } finally {
        _free(listPtr);
      }
    }
  };
}

/** Loads the shared module once per page; answers whether it is ready. */
export function ensureWasmModule(): Promise<boolean> {
  if (attempt) return attempt;
  state = 'loading';
  attempt = (async () => {
    try {
      api = await (factory ?? realModule)();
      state = 'ready';
      console.info(`[spellcheck-wasm] module ready: ${api.version}`);
      return true;
    } catch (err) {
      state = 'unavailable';
      api = null;
      console.warn(
        '[spellcheck-wasm] the WebAssembly checker could not start; every locale falls back to the script checker ' +
          '(a web view without modern WebAssembly support is the expected cause):',
        err
      );
      return false;
    }
  })();
  return attempt;
}

function fault(operation: string, err: unknown): void {
  faults += 1;
  if (faults <= 5 || faults === WASM_FAULT_BUDGET) {
    console.warn(
      `[spellcheck-wasm] fault during ${operation} (${faults}/${WASM_FAULT_BUDGET}); the word is treated as correctly spelled:`,
      err
    );
  }
  if (faults === WASM_FAULT_BUDGET) {
    console.warn('[spellcheck-wasm] too many faults: the WebAssembly checker is off until the page is loaded again');
  }
}

/** One locale served by the module. */
export interface WasmLocaleChecker {
  engine: SpellEngineTag;
  locale: string;
  check(word: string): boolean;
  suggest(word: string, limit?: number): string[];
}

/** Loads a dictionary into the module: the checker, or null (logged) when the module cannot serve it. */
export function loadWasmDictionary(locale: string, aff: string, dic: string): WasmLocaleChecker | null {
  if (!api || wasmDisabled()) return null;
  const m = api;
  let handle: number;
  try {
    handle = m.load(aff, dic);
  } catch (err) {
    fault(`loading ${locale}`, err);
    return null;
  }
  if (handle < 0) {
    console.warn(`[spellcheck-wasm] ${locale} rejected by the module: ${m.lastError()}`);
    return null;
  }
  return {
    engine: 'wasm',
    locale,
    check(word) {
      if (word === '' || wasmDisabled()) return true;
      try {
        return m.check(handle, word);
      } catch (err) {
        fault(`check of ${JSON.stringify(word)}`, err);
        return true;
      }
    },
    suggest(word, limit = 5) {
      if (word === '' || wasmDisabled()) return [];
      try {
        return m.suggest(handle, word, limit).filter((s) => typeof s === 'string' && s !== '');
      } catch (err) {
        fault(`suggestions for ${JSON.stringify(word)}`, err);
        return [];
      }
    }
  };
}

const POLISH_ENDING = /^(?:a|e|i|y|u|ą|ę|m|em|ego|emu|owi|owie|ów|om|ami|ach|ow\p{Ll}*)$/u;

/**
 * Polish on the WebAssembly checker: an inflected foreign name (a name, an
 * apostrophe and a Polish case ending) is accepted when the name is; and
 * hyphenated suggestions that repeat a spaced one are dropped.
 */
export function withPolishRule(
  inner: WasmLocaleChecker,
  personalHas: (word: string) => boolean
): WasmLocaleChecker {
  return {
    ...inner,
    check(word) {
      if (inner.check(word)) return true;
      const cut = Math.max(word.lastIndexOf("'"), word.lastIndexOf('’'));
      if (cut < 1) return false;
      const stem = word.slice(0, cut);
      const ending = word.slice(cut + 1);
      if (!POLISH_ENDING.test(ending)) return false;
      return personalHas(stem) || inner.check(stem);
    },
    suggest(word, limit = 5) {
      const list = inner.suggest(word, limit + 3);
      return list.filter((s) => !(s.includes('-') && list.includes(s.replace(/-/g, ' ')))).slice(0, limit);
    }
  };
}
