// Rewrites tests/unit/commands-not-built.json: the commands the interface
// names that the backend's router does not have yet.
//   node tools/not-built.mjs
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const declaration = readFileSync(resolve(ui, 'src/lib/client/commands.ts'), 'utf8');
const named = new Set([...declaration.matchAll(/command: '([a-z0-9_]+)'/g)].map((m) => m[1]));
const direct = declaration.slice(declaration.indexOf('export const DIRECT_COMMANDS'));
for (const m of direct.slice(0, direct.indexOf('] as const')).matchAll(/'([a-z0-9_]+)'/g)) named.add(m[1]);

const commandsDir = resolve(ui, '../main/commands');
const table = ['command_table.cpp', ...readdirSync(commandsDir).filter((f) => /^table_.*\.cpp$/.test(f))]
  .map((f) => readFileSync(resolve(commandsDir, f), 'utf8'))
  .join('\n');
const routed = new Set([...table.matchAll(/\b(?:sync|async|async_task)\(\s*"([a-z0-9_]+)"/g)].map((m) => m[1]));

const missing = [...named].filter((c) => !routed.has(c)).sort();
writeFileSync(resolve(ui, 'tests/unit/commands-not-built.json'), JSON.stringify(missing, null, 2) + '\n');
console.log(`${missing.length} of ${named.size} commands not routed yet`);
