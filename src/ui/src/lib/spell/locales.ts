// The spell-check locales: their labels, the checkers that serve them, the
// words every loaded dictionary is proven against, and which locales are
// active in the settings.

export type SpellEngineTag = 'wasm' | 'script' | 'unavailable';

export interface SpellLocaleOption {
  value: string;
  label: string;
  /** Whether the WebAssembly checker serves the locale (first choice). */
  wasm: boolean;
  /** The name the script checker loads the dictionary under; null: no script checker. */
  scriptTag: string | null;
}

/** The sixteen locales in the order of the settings menus. */
export const spellLocaleOptions: readonly SpellLocaleOption[] = [
  { value: 'en-us', label: 'English (US)', wasm: true, scriptTag: 'en_US' },
  { value: 'en-gb', label: 'English (UK)', wasm: true, scriptTag: 'en_GB' },
  { value: 'en-ca', label: 'English (Canada)', wasm: true, scriptTag: 'en_CA' },
  { value: 'en-au', label: 'English (Australia)', wasm: true, scriptTag: 'en_AU' },
  { value: 'es-es', label: 'Español (España)', wasm: true, scriptTag: 'es_ES' },
  { value: 'es-mx', label: 'Español (México)', wasm: true, scriptTag: 'es_MX' },
  { value: 'de-de', label: 'Deutsch (Deutschland)', wasm: true, scriptTag: 'de_DE' },
  { value: 'de-ch', label: 'Deutsch (Schweiz)', wasm: true, scriptTag: 'de_CH' },
  { value: 'fr-fr', label: 'Français', wasm: true, scriptTag: 'fr_FR' },
  { value: 'it-it', label: 'Italiano', wasm: true, scriptTag: null },
  { value: 'nl-nl', label: 'Nederlands', wasm: true, scriptTag: null },
  { value: 'pt-pt', label: 'Português (Portugal)', wasm: true, scriptTag: 'pt_PT' },
  { value: 'sv-se', label: 'Svenska', wasm: true, scriptTag: null },
  { value: 'tr-tr', label: 'Türkçe', wasm: true, scriptTag: 'tr_TR' },
  { value: 'nb-no', label: 'Norsk (Bokmål)', wasm: false, scriptTag: 'nb_NO' },
  { value: 'pl-pl', label: 'Polski', wasm: true, scriptTag: 'pl_PL' }
];

export function localeOption(value: string): SpellLocaleOption | undefined {
  return spellLocaleOptions.find((o) => o.value === value);
}

export function localeLabel(value: string): string {
  return localeOption(value)?.label ?? value;
}

/** Two everyday words that must be accepted and two misspellings that must be rejected. */
export interface Canaries {
  accept: string[];
  reject: string[];
}

const EN: Canaries = { accept: ['house', 'writing'], reject: ['definately', 'qwrtzxk'] };
const ES: Canaries = { accept: ['casa', 'escribir'], reject: ['casaaa', 'qwrtzxk'] };
const DE: Canaries = { accept: ['Haus', 'schön'], reject: ['Hausss', 'qwrtzxk'] };

export const LOCALE_CANARIES: Readonly<Record<string, Canaries>> = {
  'en-us': EN,
  'en-gb': EN,
  'en-ca': EN,
  'en-au': EN,
  'es-es': ES,
  'es-mx': ES,
  'de-de': DE,
  'de-ch': DE,
  'fr-fr': { accept: ['maison', 'écrire'], reject: ['maisonnn', 'qwrtzxk'] },
  'it-it': { accept: ['casa', 'bellissimo'], reject: ['bellisimo', 'qwrtzxk'] },
  'nl-nl': { accept: ['huis', 'schrijven'], reject: ['huisss', 'qwrtzxk'] },
  'pt-pt': { accept: ['casa', 'escrever'], reject: ['casaaa', 'qwrtzxk'] },
  'sv-se': { accept: ['hus', 'skriva'], reject: ['skrivaaa', 'qwrtzxk'] },
  'tr-tr': { accept: ['ev', 'yazmak'], reject: ['yazmakkk', 'qwrtzxk'] },
  'nb-no': { accept: ['hus', 'skrive'], reject: ['skriveee', 'qwrtzxk'] },
  'pl-pl': { accept: ['dom', 'pisać'], reject: ['pisaćć', 'qwrtzxk'] }
};

export const MAX_SPELL_LOCALES = 3;

/**
 * The shipped locale a stored value names. Earlier set-ups stored a bare
 * language ("fr", "de", "nb"): it stands for the first locale of that
 * language. Anything else is kept as it is (and has no dictionary).
 */
export function shippedLocale(value: string): string {
  const v = value.trim().toLowerCase().replace(/_/g, '-');
  if (localeOption(v)) return v;
  if (/^[a-z]{2,3}$/.test(v)) return spellLocaleOptions.find((o) => o.value.startsWith(`${v}-`))?.value ?? value;
  return value;
}

/** The active locales of a settings record: at most three, without repeats. */
export function activeSpellLocales(config: Record<string, unknown>): string[] {
  const list = config.spellcheck_locales;
  const raw =
    Array.isArray(list) && list.some((v) => typeof v === 'string' && v !== '')
      ? list
      : [typeof config.spellcheck_locale === 'string' && config.spellcheck_locale ? config.spellcheck_locale : 'en-us'];
  const out: string[] = [];
  for (const v of raw) {
    if (typeof v !== 'string' || v === '') continue;
    const locale = shippedLocale(v);
    if (!out.includes(locale)) out.push(locale);
    if (out.length === MAX_SPELL_LOCALES) break;
  }
  return out.length > 0 ? out : ['en-us'];
}

/** The dictionary files of a locale, as served by the page's own origin. */
export function dictionaryUrls(locale: string): { aff: string; dic: string } {
  return { aff: `/dictionaries/${locale}/${locale}.aff`, dic: `/dictionaries/${locale}/${locale}.dic` };
}
