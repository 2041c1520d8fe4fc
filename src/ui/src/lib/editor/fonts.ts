// Font stacks of the editor's book look.

export const BODY_FALLBACK_STACK = "Georgia, 'Times New Roman', Arial, serif";
const BODY_TAIL = "Arial, 'Helvetica Neue', sans-serif";

/** Built-in heading fonts by id. */
export const HEADING_FONT_STACKS: Record<string, string> = {
  atkinsonhyperlegible: "'Atkinson Hyperlegible', sans-serif",
  bebasneue: "'Bebas Neue', Impact, sans-serif",
  biorhyme: "'BioRhyme', serif",
  bodonimoda: "'Bodoni Moda', serif",
  cardo: "'Cardo', serif",
  chivo: "'Chivo', sans-serif",
  cinzel: "'Cinzel', serif",
  cormorantgaramond: "'Cormorant Garamond', serif",
  crimsonpro: "'Crimson Pro', serif",
  amiri: "'Amiri', serif",
  ebgaramond: "'EB Garamond', serif",
  gentiumbookplus: "'Gentium Book Plus', serif",
  ibarrarealnova: "'Ibarra Real Nova', serif",
  inter: "'Inter', sans-serif",
  jetbrainsmono: "'JetBrains Mono', monospace",
  leaguespartan: "'League Spartan', sans-serif",
  librebaskerville: "'Libre Baskerville', serif",
  lora: "'Lora', serif",
  marcellus: "'Marcellus', serif",
  montserrat: "'Montserrat', sans-serif",
  opendyslexic: "'OpenDyslexic', sans-serif",
  oswald: "'Oswald', sans-serif",
  playfairdisplay: "'Playfair Display', serif",
  sourceserif4: "'Source Serif 4', serif",
  spectral: "'Spectral', serif",
  tinos: "'Tinos', serif",
  unna: "'Unna', serif",
  worksans: "'Work Sans', sans-serif",
  zillaslab: "'Zilla Slab', serif"
};

/** The body stack: the chosen font's own stack, then the sans-serif tail; a serif stack without one. */
export function bodyFontStack(fontStack: string | null | undefined): string {
  return fontStack ? `${fontStack}, ${BODY_TAIL}` : BODY_FALLBACK_STACK;
}

/** The body stack of a book style: its body font's own stack from the font list, or the serif stack. */
export function styleBodyStack(
  style: Record<string, unknown> | null | undefined,
  fonts: readonly { id: string; display?: string; css_stack?: string }[]
): string {
  const id = style?.body_font;
  const font = typeof id === 'string' ? fonts.find((f) => f.id === id || f.display === id) : undefined;
  return bodyFontStack(font?.css_stack);
}

export function headingFontStack(headerFont: unknown, bodyStack: string): string {
  return (typeof headerFont === 'string' && HEADING_FONT_STACKS[headerFont]) || bodyStack;
}

const RTL_LANGUAGE = /^(ar|he|iw|fa|ur|yi|ps|sd|ku|dv)([-_]|$)/i;

/** The editor element's direction for the book language. */
export function editorDirection(language: unknown): 'rtl' | 'auto' {
  return RTL_LANGUAGE.test(String(language ?? '').trim()) ? 'rtl' : 'auto';
}

const GENERIC_FAMILIES = new Set(['body', 'display', 'sans']);
const BLOCK_ELEMENTS = ['subheading', 'blockquote', 'attribution', 'verse', 'written_note', 'conversation', 'inset_block'];

interface FontEntry {
  id?: string;
  display?: string;
  asset_url?: string | null;
}

/** One @font-face rule for each distinct font chosen for the block styles (not the generic ones). */
export function blockFontFaces(advancedElements: unknown, fonts: readonly unknown[]): string {
  const elements = (advancedElements ?? {}) as Record<string, { font_family?: unknown } | undefined>;
  const seen = new Set<string>();
  const rules: string[] = [];
  for (const name of BLOCK_ELEMENTS) {
    const family = elements[name]?.font_family;
    if (typeof family !== 'string' || !family || GENERIC_FAMILIES.has(family)) continue;
    const font = (fonts as FontEntry[]).find((f) => f?.id === family || f?.display === family);
    if (!font?.asset_url || !font.display || seen.has(font.display)) continue;
    seen.add(font.display);
    const display = font.display.replace(/['\\]/g, '');
    const url = font.asset_url.replace(/['\\]/g, '');
    rules.push(`@font-face { font-family: '${display}'; src: url('${url}') format('truetype'); font-display: swap; }`);
  }
  return rules.join('\n');
}
