import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    // One static page; the desktop shell serves every unknown path with it.
    adapter: adapter({ pages: 'build', assets: 'build', fallback: undefined, strict: true }),
    // The boot page must name its scripts with relative-free absolute paths
    // under /_app, since it is served from the app scheme's root.
    paths: { relative: false },
    output: { bundleStrategy: 'split' },
    version: { pollInterval: 0 }
  }
};

export default config;
