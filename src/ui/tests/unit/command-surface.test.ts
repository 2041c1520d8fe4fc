import { describe, expect, it } from 'vitest';
import notBuilt from './commands-not-built.json';
import { API_METHODS, clientCommands, DIRECT_COMMANDS, isBookWrite, SHELL_COMMANDS } from '../../src/lib/client/commands';
import { bookWriteNames, permittedProgramCommands, permittedServiceCommands, routedCommands } from './backend-sources';

// Commands the interface names whose backend bodies are not in the router
// yet. An entry may go once the router has it (the test below says which);
// a client command may never be missing from both.
const NOT_BUILT_YET = new Set<string>(notBuilt);

describe('the commands the interface calls', () => {
  it('are all allowed by the permission table', () => {
    const allowed = new Set(permittedProgramCommands());
    expect(clientCommands().filter((c) => !allowed.has(c))).toEqual([]);
  });

  it('use only shell services the permission table allows', () => {
    const allowed = new Set(permittedServiceCommands());
    expect(SHELL_COMMANDS.filter((c) => !allowed.has(c))).toEqual([]);
  });

  it('are in the backend router or listed as not built yet', () => {
    const routed = new Set(routedCommands());
    const missing = clientCommands().filter((c) => !routed.has(c) && !NOT_BUILT_YET.has(c));
    expect(missing).toEqual([]);
    const nowBuilt = [...NOT_BUILT_YET].filter((c) => routed.has(c));
    if (nowBuilt.length > 0) console.info(`[commands] built now, drop from the not-built list: ${nowBuilt.join(', ')}`);
  });

  it('lists each not-built command only while the interface names it', () => {
    const named = new Set(clientCommands());
    expect([...NOT_BUILT_YET].filter((c) => !named.has(c))).toEqual([]);
  });

  it('declare 251 methods over 247 commands, each key in camel case', () => {
    const decls = Object.values(API_METHODS);
    expect(decls).toHaveLength(251);
    expect(new Set(decls.map((s) => s.command).filter(Boolean)).size).toBe(247);
    for (const decl of decls) {
      for (const key of decl.args) expect(key).toMatch(/^[a-z][a-zA-Z]*\??$/);
    }
    expect(new Set(DIRECT_COMMANDS).size).toBe(DIRECT_COMMANDS.length);
  });

  it("tell the book's changes from other commands by the backend's own rule", () => {
    // A change the book refuses is held and sent again to the book or its
    // copy, where the backend takes only what its rule calls a change.
    const { verbs, elsewhere } = bookWriteNames();
    expect(verbs.length).toBeGreaterThan(10);
    expect(elsewhere.length).toBeGreaterThan(10);
    const backendSays = (c: string) => verbs.some((v) => c.startsWith(v)) && !elsewhere.includes(c);
    const names = [...new Set([...routedCommands(), ...clientCommands()])];
    expect(names.filter((c) => isBookWrite(c) !== backendSays(c))).toEqual([]);
  });
});
