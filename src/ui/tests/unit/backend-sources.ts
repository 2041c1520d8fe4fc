// Reads the backend's command lists from its sources, so the interface's
// declaration can be checked against them without building the program.

import { readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';

const srcRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

function read(relative: string): string {
  return readFileSync(resolve(srcRoot, relative), 'utf8');
}

/** The string literals of one `constexpr std::string_view NAME[] = { ... };` array. */
function arrayLiterals(source: string, name: string): string[] {
  const start = source.indexOf(`${name}[] = {`);
  if (start < 0) throw new Error(`${name} not found`);
  const end = source.indexOf('};', start);
  return [...source.slice(start, end).matchAll(/"([^"]+)"/g)].map((m) => m[1]);
}

/** Commands the permission table allows a page to call. */
export function permittedProgramCommands(): string[] {
  return arrayLiterals(read('manifest/authority.cpp'), 'kProgramCommands');
}

/** Shell service keys ("plugin:x|y") the permission table allows. */
export function permittedServiceCommands(): string[] {
  return arrayLiterals(read('manifest/authority.cpp'), 'kServiceCommands');
}

/** Commands in the backend's router table: command_table.cpp and the area lists table_*.cpp. */
export function routedCommands(): string[] {
  const files = ['command_table.cpp', ...readdirSync(resolve(srcRoot, 'main/commands')).filter((f) => /^table_.*\.cpp$/.test(f))];
  const source = files.map((f) => read(`main/commands/${f}`)).join('\n');
  return [...source.matchAll(/\b(?:sync|async|async_task)\(\s*"([a-z0-9_]+)"/g)].map((m) => m[1]);
}

/** The string literals of one `std::array<...> NAME = { ... };` in `source`. */
function stdArrayLiterals(source: string, name: string): string[] {
  const start = source.search(new RegExp(`\\b${name} = \\{`));
  if (start < 0) throw new Error(`${name} not found`);
  const end = source.indexOf('};', start);
  return [...source.slice(start, end).matchAll(/"([^"]+)"/g)].map((m) => m[1]);
}

/** The backend's rule for which commands change the book, by their names: its verbs and the commands of those verbs that write elsewhere. */
export function bookWriteNames(): { verbs: string[]; elsewhere: string[] } {
  const source = read('main/commands/command_table.cpp');
  return { verbs: stdArrayLiterals(source, 'kVerbs'), elsewhere: stdArrayLiterals(source, 'kElsewhere') };
}
