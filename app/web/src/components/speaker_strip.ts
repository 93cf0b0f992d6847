// The speaker strip's drawing: who speaks when, in slots, and each
// speaker's colour. A speaker with a colour slot of its own (a person,
// "You", "Others") has its colour from the page's speaker palette; the
// voices without one share the grey of the palette, told apart by shade in
// the order they first spoke.
import type { SpeakerRef, TurnRef } from '../bridge/types/meetings';
import { speakerColor } from '../lib/speaker_colors';

export interface StripColor {
  color: string;
  opacity: number;
}

const GREY_SHADES = [1, 0.55, 0.8, 0.4];

export function stripColors(speakers: readonly SpeakerRef[]): Map<string, StripColor> {
  const colors = new Map<string, StripColor>();
  let grey = 0;
  for (const speaker of speakers) {
    const opacity = speaker.colorIdx === null ? GREY_SHADES[grey++ % GREY_SHADES.length]! : 1;
    colors.set(speaker.key, { color: speakerColor(speaker.colorIdx), opacity });
  }
  return colors;
}

// One stretch of the strip: who speaks from `from` to `to`, as fractions
// of the meeting's length.
interface StripSegment {
  speakerKey: string;
  from: number;
  to: number;
}

// The counting tables, kept between strips and cleared for each.
let tables = { spoken: new Float64Array(0), reached: new Uint32Array(0) };

function countingTables(cells: number): { spoken: Float64Array; reached: Uint32Array } {
  if (tables.spoken.length < cells) tables = { spoken: new Float64Array(cells), reached: new Uint32Array(cells) };
  tables.spoken.fill(0, 0, cells);
  tables.reached.fill(0, 0, cells);
  return tables;
}

// A strip of `slots` equal slots: each slot goes to the speaker who speaks
// most in it, and neighbouring slots of one speaker join. A three-hour
// meeting of thousands of turns is still a few dozen elements. Every row of
// the meetings list draws one as it scrolls into view, so the time per slot
// and speaker is counted in one flat table, kept between strips, rather than
// in a map per slot.
export function stripSegments(turns: readonly TurnRef[], lengthMs: number, slots = 120): StripSegment[] {
  const length = turns.reduce((longest, turn) => Math.max(longest, turn.endMs), lengthMs);
  if (length <= 0 || turns.length === 0) return [];
  const slotMs = length / slots;
  const keys: string[] = [];
  const numbers = new Map<string, number>();
  for (const turn of turns) {
    if (numbers.has(turn.speakerKey)) continue;
    numbers.set(turn.speakerKey, keys.length);
    keys.push(turn.speakerKey);
  }
  // Per slot and speaker: the time spoken, and the place of the first turn
  // that reached the slot (0 for none), which settles a tie.
  const { spoken, reached } = countingTables(slots * keys.length);
  turns.forEach((turn, place) => {
    const speaker = numbers.get(turn.speakerKey)!;
    const first = Math.min(slots - 1, Math.floor(turn.startMs / slotMs));
    const last = Math.min(slots - 1, Math.floor(Math.max(turn.startMs, turn.endMs - 1) / slotMs));
    for (let slot = first; slot <= last; slot++) {
      const overlap = Math.min(turn.endMs, (slot + 1) * slotMs) - Math.max(turn.startMs, slot * slotMs);
      const cell = slot * keys.length + speaker;
      // A turn of no length still counts in its slot.
      spoken[cell]! += Math.max(overlap, 1);
      if (reached[cell] === 0) reached[cell] = place + 1;
    }
  });
  const segments: StripSegment[] = [];
  let lastSlot = -2;
  for (let slot = 0; slot < slots; slot++) {
    // The speaker of the slot's first turn wins a tie.
    let winner = -1;
    for (let speaker = 0; speaker < keys.length; speaker++) {
      const cell = slot * keys.length + speaker;
      if (reached[cell] === 0) continue;
      const best = slot * keys.length + winner;
      if (winner < 0 || spoken[cell]! > spoken[best]! || (spoken[cell] === spoken[best] && reached[cell]! < reached[best]!))
        winner = speaker;
    }
    if (winner < 0) continue;
    const key = keys[winner]!;
    const previous = segments.at(-1);
    if (previous && previous.speakerKey === key && lastSlot === slot - 1) previous.to = (slot + 1) / slots;
    else segments.push({ speakerKey: key, from: slot / slots, to: (slot + 1) / slots });
    lastSlot = slot;
  }
  return segments;
}

// The turns of the last `windowMs` before `nowMs`, moved to start at the
// window's start and cut to it, for a strip of a fixed length that follows a
// recording as it runs. The recorder keeps a bounded queue of live turns,
// so this is the same small work on every status however long it runs.
export function recentTurns(turns: readonly TurnRef[], nowMs: number, windowMs: number): TurnRef[] {
  const from = Math.max(0, nowMs - windowMs);
  const recent: TurnRef[] = [];
  for (const turn of turns) {
    if (turn.endMs <= from || turn.startMs >= nowMs) continue;
    recent.push({
      speakerKey: turn.speakerKey,
      startMs: Math.max(turn.startMs, from) - from,
      endMs: Math.min(turn.endMs, nowMs) - from,
    });
  }
  return recent;
}
