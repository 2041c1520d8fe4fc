// The About section credits every package, dictionary and typeface the build ships.

import { existsSync, readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import credits from 'virtual:parvel-credits';
import { SHIPPED_FILE, debianLicense, packageOfModule } from '../../tools/credits.mjs';

const names = (id: string) => credits.find((g) => g.id === id)?.entries.map((e) => e.name) ?? [];

describe('credits', () => {
  it('name every npm package the last build of the interface put into the page', () => {
    expect(existsSync(SHIPPED_FILE), 'build the interface first (npm run build)').toBe(true);
    const shipped: string[] = JSON.parse(readFileSync(SHIPPED_FILE, 'utf8'));
    expect(shipped).toContain('svelte');
    const credited = names('interface');
    expect(shipped.filter((p) => !credited.includes(p))).toEqual([]);
  });

  it('name every runtime package of the engine host, the fonts and the linked libraries, each with a licence', () => {
    const hostDir = resolve(process.cwd(), '../typst_engine/host');
    const host = JSON.parse(readFileSync(join(hostDir, 'package-lock.json'), 'utf8'));
    const installed = Object.entries(host.packages as Record<string, { dev?: boolean }>)
      .filter(([path, info]) => path.startsWith('node_modules/') && !info.dev && existsSync(join(hostDir, path)))
      .map(([path]) => path.slice(path.lastIndexOf('node_modules/') + 13));
    expect(installed.length).toBeGreaterThan(0);
    expect(names('export').sort()).toEqual(installed.sort());

    const fonts = credits.find((g) => g.id === 'fonts')!.entries;
    expect(fonts.slice(0, 2).map((f) => f.license)).toEqual(['OFL-1.1', 'Apache-2.0']);
    expect(fonts[0].name).toContain('Cormorant Garamond');
    expect(fonts[1].name).toBe('Tinos');
    // every built-in font is named once
    expect(fonts.flatMap((f) => f.name.split(', ')).length).toBe(29);

    const all = credits.flatMap((g) => g.entries);
    expect(all.filter((e) => !e.license || e.license === 'UNKNOWN' || e.license.length > 160)).toEqual([]);
    expect(all.map((e) => e.name)).toEqual(expect.arrayContaining(['libvips', 'svelte']));
    expect(all.map((e) => e.name).join(' ')).not.toMatch(/gtest|benchmark/);
  });

  it('read the licence of a copyright file and the package of a bundled module', () => {
    const copyright = 'Format: x\n\nFiles: debian/*\nLicense: GPL-2+\n\nFiles: *\nCopyright: a\nLicense: MPL-2.0\n';
    expect(debianLicense(copyright)).toBe('MPL-2.0');
    expect(debianLicense('Copyright: x\n\nRedistribution and use in source and binary forms ...\n3. The names of the authors may not be used')).toBe('BSD-3-Clause');
    expect(debianLicense('Licensed under the Apache License, Version 2.0 (the "License")')).toBe('Apache-2.0');
    expect(packageOfModule('/a/node_modules/@sveltejs/kit/src/x.js')).toBe('@sveltejs/kit');
    expect(packageOfModule('/a/node_modules/x/node_modules/clsx/dist/c.js')).toBe('clsx');
    expect(packageOfModule('/a/src/lib/x.ts')).toBeNull();
  });
});
