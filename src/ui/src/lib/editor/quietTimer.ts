// Work that waits for a pause: each call starts the wait again, and the work
// runs once the calls have stopped for the delay.
//
// Typing calls such a wait at every keystroke, several times over (the
// save, the spelling and mention rebuilds, the white-space flags...), and
// clearing and setting a browser timer each time is a cost of its own at
// every key. So a call only moves the deadline; the one timer that is set
// fires, finds the deadline moved on and sets itself for the rest of the
// wait. A call asking for an earlier deadline than the timer's sets it anew.

export class QuietTimer {
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** When the work is due (ms on the clock below). */
  private due = 0;
  /** When the timer that is set fires. */
  private fires = 0;

  constructor(private run: () => void) {}

  get pending(): boolean {
    return this.timer !== null;
  }

  /** Starts the wait again: the work runs `ms` after this call unless another comes first. */
  restart(ms: number): void {
    const now = Date.now();
    this.due = now + ms;
    if (this.timer !== null && this.fires <= this.due) return;
    this.cancel();
    this.arm(ms, now);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private arm(ms: number, now: number): void {
    this.fires = now + ms;
    this.timer = setTimeout(() => {
      const at = Date.now();
      if (this.due > at) {
        this.arm(this.due - at, at);
        return;
      }
      this.timer = null;
      this.run();
    }, ms);
  }
}
