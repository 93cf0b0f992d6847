import { describe, expect, it } from 'vitest';
import { SteadyTime } from '../../src/lib/steady_time';

// Looks as [clock ms, media seconds]; the answer is that of the last look.
function steadyAfter(looks: [number, number][], rate = 1): number {
  const steady = new SteadyTime();
  let ms = 0;
  for (const [at, time] of looks) ms = steady.look(time, at, rate);
  return ms;
}

// `count` looks `everyMs` apart from `fromMs`, the time moving `speed` times the clock.
const moving = (fromMs: number, fromS: number, count: number, everyMs: number, speed = 1): [number, number][] =>
  Array.from({ length: count }, (_, i) => [fromMs + i * everyMs, fromS + (i * everyMs * speed) / 1000]);

describe('steady time', () => {
  it.each([
    ['moving with the clock every frame', moving(0, 0, 33, 16), 512],
    ['moving with the clock at time updates only (a hidden window)', moving(0, 0, 3, 250), 500],
    ['moving at the speed asked', moving(0, 0, 33, 16, 2), 512, 2],
    ['standing between frames, not longer than a moment', [...moving(0, 0, 10, 16), [180, 0.144], ...moving(200, 0.16, 10, 16)], 344],
    ['ahead on a guess, then held', [...moving(0, 0, 16, 16), [400, 0.24]], 0],
    ['held, then a tick', [[0, 0], [16, 0.016], [900, 0.017]], 0],
    ['moving in jumps of a block', [[0, 0.24], [16, 0.496], [32, 0.496], [280, 0.496], [296, 0.752]], 0],
    ['going back', [...moving(0, 1, 10, 16), [160, 0.5]], 0],
  ])('counts time %s', (_, looks, ms, rate = 1) => {
    expect(steadyAfter(looks as [number, number][], rate)).toBe(ms);
  });

  it('counts again from the look after a hold', () => {
    const looks = [...moving(0, 0, 16, 16), [1000, 0.256], ...moving(1016, 0.272, 20, 16)] as [number, number][];
    expect(steadyAfter(looks)).toBe(1016 + 19 * 16 - 1000);
  });
});
