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

// A strip of `slots` equal slots: each slot goes to the speaker who speaks
// most in it, and neighbouring slots of one speaker join. A three-hour
// meeting of thousands of turns is still a few dozen elements.
export function stripSegments(turns: readonly TurnRef[], lengthMs: number, slots = 120): StripSegment[] {
  const length = turns.reduce((longest, turn) => Math.max(longest, turn.endMs), lengthMs);
  if (length <= 0 || turns.length === 0) return [];
  const slotMs = length / slots;
  // Per slot the turns touch: each speaker's time in it.
  const spoken = new Map<number, Map<string, number>>();
  for (const turn of turns) {
    const first = Math.min(slots - 1, Math.floor(turn.startMs / slotMs));
    const last = Math.min(slots - 1, Math.floor(Math.max(turn.startMs, turn.endMs - 1) / slotMs));
    for (let slot = first; slot <= last; slot++) {
      const overlap = Math.min(turn.endMs, (slot + 1) * slotMs) - Math.max(turn.startMs, slot * slotMs);
      const bySpeaker = spoken.get(slot) ?? new Map<string, number>();
      // A turn of no length still counts in its slot.
      bySpeaker.set(turn.speakerKey, (bySpeaker.get(turn.speakerKey) ?? 0) + Math.max(overlap, 1));
      spoken.set(slot, bySpeaker);
    }
  }
  const segments: StripSegment[] = [];
  let lastSlot = -2;
  for (let slot = 0; slot < slots; slot++) {
    const bySpeaker = spoken.get(slot);
    if (!bySpeaker) continue;
    // The first speaker met wins a tie.
    let key = '';
    let most = -1;
    for (const [speaker, time] of bySpeaker) if (time > most) [key, most] = [speaker, time];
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
