// Work run just after the next frame is drawn.
//
// All the page's waits share one frame callback and one task per frame: a
// keystroke sets off several of them (the store write, the selection count,
// the toolbar), and every frame callback or timer asked of the browser has a
// cost of its own.

type Ticket = { work: AfterFrame; ticket: number };

let queued: Ticket[] = [];
let frame: number | null = null;

function request(): void {
  if (frame !== null) return;
  frame = requestAnimationFrame(() => {
    frame = null;
    // What was asked for before this frame; later asks wait for the next one.
    const batch = queued;
    queued = [];
    // A task queued in a frame's callbacks runs once that frame is drawn.
    setTimeout(() => {
      for (const t of batch) t.work.take(t.ticket);
    }, 0);
  });
}

/**
 * Runs work at most once per animation frame, just after the frame is drawn:
 * what a keystroke sets off in the rest of the page does not hold up the
 * drawing of the typed character.
 */
export class AfterFrame {
  /** The ask that is waiting (0: none). */
  private ticket = 0;
  private asks = 0;

  constructor(private run: () => void) {}

  get pending(): boolean {
    return this.ticket !== 0;
  }

  schedule(): void {
    if (this.ticket !== 0) return;
    this.ticket = ++this.asks;
    queued.push({ work: this, ticket: this.ticket });
    request();
  }

  cancel(): void {
    this.ticket = 0;
  }

  /** The frame the ask `ticket` waited for is drawn. */
  take(ticket: number): void {
    if (ticket !== this.ticket) return;
    this.ticket = 0;
    this.run();
  }
}
