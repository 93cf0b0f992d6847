import { describe, expect, it } from 'vitest';
import { clock, duration } from '../../src/lib/format';

describe('duration', () => {
  it.each([
    [0, '0 s'],
    [20_600, '20 s'],
    [59_999, '59 s'],
    [60_000, '1 min'],
    [89_999, '1 min'],
    [90_000, '2 min'],
    [3_569_999, '59 min'],
    [3_570_000, '1 h'],
    [3_900_000, '1 h 5 min'],
  ])('writes %i ms as %s', (ms, text) => {
    expect(duration(ms)).toBe(text);
  });

  // A meeting's header and its player show the same length.
  it.each([999, 20_600, 45_500, 59_999])('agrees with the clock below a minute (%i ms)', (ms) => {
    expect(duration(ms)).toBe(`${Number(clock(ms).split(':')[1])} s`);
  });
});
