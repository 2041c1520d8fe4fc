// The pending menu id: any screen asks the menubar to run a menu command by
// setting it; the menubar runs it and clears it.

export const pendingMenu = $state({ id: null as string | null });

export function requestMenuCommand(id: string): void {
  pendingMenu.id = id;
}

/** Takes the pending id, leaving none. */
export function takePendingMenuCommand(): string | null {
  const id = pendingMenu.id;
  pendingMenu.id = null;
  return id;
}
