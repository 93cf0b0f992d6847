// Whether a media element's time moves in step with the clock, and for how
// long it has. Before the sound server reads an element's output the
// engine runs its time ahead on a guess for as long as its buffer lasts,
// then holds it, then may move it in jumps of a block; only time that moves
// on at every look, at about the speed asked, shows the sound going out.
//
// Looks may come every frame or only with the element's own time updates
// (frames stop in a hidden window); a look that finds the time still only a
// moment after the last one says nothing either way.

// How long the time may stand between two looks before it counts as held.
const HELD_MS = 60;
// How far from the clock a look may find the time (a late frame, an
// engine that reads its position in steps) and still count as in step:
// up to twice or down to half the clock's time, give or take this.
const SLACK_MS = 50;

export class SteadyTime {
  private last: { atMs: number; timeS: number } | null = null;
  private sinceMs: number | null = null;

  // Looks at `timeS` at `nowMs` of the clock, the element playing at
  // `rate`; gives how long the time has moved in step up to this look.
  look(timeS: number, nowMs: number, rate: number): number {
    const last = this.last;
    if (last === null) {
      this.last = { atMs: nowMs, timeS };
      return 0;
    }
    const wallMs = nowMs - last.atMs;
    const movedMs = ((timeS - last.timeS) * 1000) / rate;
    if (movedMs === 0 && wallMs <= HELD_MS) return this.steadyFor(nowMs);
    this.last = { atMs: nowMs, timeS };
    if (movedMs <= 0 || movedMs > 2 * wallMs + SLACK_MS || movedMs < wallMs / 2 - SLACK_MS) {
      this.sinceMs = null;
      return 0;
    }
    this.sinceMs ??= last.atMs;
    return this.steadyFor(nowMs);
  }

  private steadyFor(nowMs: number): number {
    return this.sinceMs === null ? 0 : nowMs - this.sinceMs;
  }
}
