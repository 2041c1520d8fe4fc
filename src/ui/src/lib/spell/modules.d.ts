declare module 'typo-js' {
  const Typo: unknown;
  export default Typo;
}

declare module 'hunspell-asm/dist/cjs/lib/browser/hunspell.js' {
  const glue: (module: Record<string, unknown>) => Record<string, unknown>;
  export default glue;
}
