import { describe, expect, it } from 'vitest';
import type { SpeakerRef, TurnRef } from '../../src/bridge/types/meetings';
import { recentTurns, stripColors, stripSegments } from '../../src/components/speaker_strip';

const turn = (speakerKey: string, startMs: number, endMs: number): TurnRef => ({ speakerKey, startMs, endMs });
const drawn = (turns: TurnRef[], lengthMs: number, slots = 10) =>
  stripSegments(turns, lengthMs, slots).map(({ speakerKey, from, to }) => `${speakerKey} ${from}-${to}`);

describe('the speaker strip', () => {
  it.each([
    { name: 'no turns, nothing drawn', turns: [], length: 60_000, strip: [] },
    {
      name: 'two halves',
      turns: [turn('a', 0, 50_000), turn('b', 50_000, 100_000)],
      length: 100_000,
      strip: ['a 0-0.5', 'b 0.5-1'],
    },
    {
      name: 'a pause leaves a gap and the same speaker after it is a new stretch',
      turns: [turn('a', 0, 20_000), turn('a', 80_000, 100_000)],
      length: 100_000,
      strip: ['a 0-0.2', 'a 0.8-1'],
    },
    {
      name: 'a slot goes to who speaks most in it',
      turns: [turn('a', 0, 16_000), turn('b', 16_000, 20_000)],
      length: 100_000,
      strip: ['a 0-0.2'],
    },
    {
      name: 'turns beyond the stored length stretch the strip',
      turns: [turn('a', 0, 10_000), turn('b', 10_000, 20_000)],
      length: 0,
      strip: ['a 0-0.5', 'b 0.5-1'],
    },
  ])('$name', ({ turns, length, strip }) => {
    expect(drawn(turns, length)).toEqual(strip);
  });

  it('draws a long meeting of thousands of turns in at most one element per slot', () => {
    const turns = Array.from({ length: 5000 }, (_, i) => turn(`s${i % 3}`, i * 2000, i * 2000 + 1900));
    expect(stripSegments(turns, 10_000_000).length).toBeLessThanOrEqual(120);
  });

  it('gives a person their colour and tells the voices without one apart by shade', () => {
    const speakers: SpeakerRef[] = [
      { key: 'you', name: 'You', colorIdx: 0 },
      { key: 'mix:1', name: 'Speaker', colorIdx: null },
      { key: 'mix:2', name: 'Speaker', colorIdx: null },
    ];
    const colors = stripColors(speakers);
    expect(colors.get('you')!.opacity).toBe(1);
    expect(colors.get('mix:1')!.color).toBe(colors.get('mix:2')!.color);
    expect(colors.get('mix:1')!.opacity).not.toBe(colors.get('mix:2')!.opacity);
    expect(colors.get('you')!.color).not.toBe(colors.get('mix:1')!.color);
  });
});

describe('the live strip’s window', () => {
  it.each([
    { name: 'early on, the turns as they are', now: 90_000, turns: [turn('you', 0, 30_000)], recent: [turn('you', 0, 30_000)] },
    {
      name: 'later, moved to the window’s start, one cut at its start, one gone before it',
      now: 400_000,
      turns: [turn('others', 0, 50_000), turn('you', 90_000, 110_000), turn('others', 390_000, 400_000)],
      recent: [turn('you', 0, 10_000), turn('others', 290_000, 300_000)],
    },
    { name: 'a turn reaching past now is cut at now', now: 60_000, turns: [turn('you', 50_000, 70_000)], recent: [turn('you', 50_000, 60_000)] },
  ])('$name', ({ now, turns, recent }) => {
    expect(recentTurns(turns, now, 300_000)).toEqual(recent);
  });
});
