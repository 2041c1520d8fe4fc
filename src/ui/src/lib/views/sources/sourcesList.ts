// Texts of the sources view.

/** "1 time" or "N times". */
export function timesText(n: number): string {
  return `${n} ${n === 1 ? 'time' : 'times'}`;
}

/** The question asked before a source is deleted. */
export function deleteQuestion(label: string, cited: number): string {
  if (cited > 0) {
    return (
      `"${label}" is cited ${timesText(cited)}. Those citations will render as nothing until you point them at another source.` +
      '\n\nDelete it anyway?'
    );
  }
  return `Delete "${label}"?`;
}
