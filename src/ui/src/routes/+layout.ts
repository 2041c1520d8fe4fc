// The interface runs only inside the desktop window: no server rendering,
// and the single route is prerendered as an empty static shell.
export const ssr = false;
export const prerender = true;
export const trailingSlash = 'ignore';
