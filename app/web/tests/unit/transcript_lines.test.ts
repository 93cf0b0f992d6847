import { describe, expect, it } from 'vitest';
import type { Word } from '../../src/bridge/types/meeting';
import { NO_SPEAKER_COLOR, SPEAKER_PALETTE, speakerColor } from '../../src/lib/speaker_colors';
import { importedLinesOf, lineAt, linesOf, WordIndex, wordAt } from '../../src/lib/transcript';
import { SPEAKERS, transcript } from './meeting_fixtures';

describe('the line being heard', () => {
  // Turns start at 0, 3 s, 6 s …, each ending 100 ms before the next.
  const lines = linesOf(transcript(4).turns, SPEAKERS);
  it.each([
    [-1, -1],
    [0, 0],
    [2_950, 0], // in the pause after the first turn: still the first
    [3_000, 1],
    [8_999, 2],
    [60_000, 3],
  ])('at %i ms is line %i', (ms, index) => {
    expect(lineAt(lines, ms)).toBe(index);
  });

  it('is found among 30,000 turns in a handful of steps', () => {
    const many = Array.from({ length: 30_000 }, (_, n) => ({ startMs: n * 1000 }));
    let reads = 0;
    const counted = new Proxy(many, {
      get(target, key, receiver) {
        if (typeof key === 'string' && /^\d+$/.test(key)) reads++;
        return Reflect.get(target, key, receiver);
      },
    });
    expect(lineAt(counted, 12_345_678)).toBe(12_345);
    expect(reads).toBeLessThan(20);
  });
});

describe('lines of a transcript', () => {
  it('name and colour each turn by its speaker, an unknown key by itself', () => {
    const { turns } = transcript(2);
    const lines = linesOf([...turns, { ...turns[0]!, id: 'T9', speakerKey: 'mix:7' }, { ...turns[0]!, id: 'T10', speakerKey: null }], SPEAKERS);
    expect(lines.map((line) => [line.speakerName, line.colorIdx])).toEqual([
      ['You', 0],
      ['Speaker 2', null],
      ['mix:7', null],
      ['Unknown', null],
    ]);
  });

  it('take an imported turn as its file labelled it, with no words to click', () => {
    const lines = importedLinesOf([{ speaker: null, startMs: 5000, endMs: null, text: 'Hello' }]);
    expect(lines[0]).toMatchObject({ speakerName: 'Unknown', startMs: 5000, endMs: 5000, track: null });
    expect(new WordIndex(transcript(2).words).shownWords(lines[0]!)).toEqual([]);
  });

  it.each([
    [0, SPEAKER_PALETTE[0]],
    [9, SPEAKER_PALETTE[1]],
    [null, NO_SPEAKER_COLOR],
    [-1, NO_SPEAKER_COLOR],
  ])('colour slot %s', (slot, colour) => {
    expect(speakerColor(slot)).toBe(colour);
  });
});

describe('the words of a line', () => {
  const { turns, words } = transcript(3);
  const lines = linesOf(turns, SPEAKERS);
  const index = new WordIndex([...words].reverse());

  it('are those of its own track within its time, in time order', () => {
    expect(index.wordsOf(lines[1]!).map((word) => word.text)).toEqual(['w1_0', 'w1_1', 'w1_2']);
  });

  it('are not shown when they do not read as the text of the turn', () => {
    expect(index.shownWords({ ...lines[0]!, text: 'w0_0 w0_1  w0_2 ' })).toHaveLength(3);
    expect(index.shownWords({ ...lines[0]!, text: 'something else entirely' })).toEqual([]);
  });

  it('give the word being heard', () => {
    const own: Word[] = index.wordsOf(lines[0]!);
    expect([wordAt(own, 0), wordAt(own, 1500), wordAt(own, 99_000), wordAt(own, -5)]).toEqual([0, 1, 2, -1]);
  });
});
