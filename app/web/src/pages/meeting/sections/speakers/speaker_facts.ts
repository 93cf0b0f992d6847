// What the speaker list says about each speaker: its share of the talk, its
// state in words, and which repairs the back end accepts for it.
import type { Turn } from '../../../../bridge/types/meeting';
import type { SpeakerRef } from '../../../../bridge/types/meetings';
import type { RedetectView } from '../../../../bridge/types/speakers';

// The key the back end gives a turn that has none.
const UNKNOWN_KEY = 'unknown';

// Each speaker's part of all the time spoken (turns summed by speaker key,
// over the turns of every track), from 0 to 1.
export function talkShares(turns: readonly Turn[]): Map<string, number> {
  const spoken = new Map<string, number>();
  let total = 0;
  for (const turn of turns) {
    const ms = Math.max(0, turn.endMs - turn.startMs);
    const key = turn.speakerKey ?? UNKNOWN_KEY;
    spoken.set(key, (spoken.get(key) ?? 0) + ms);
    total += ms;
  }
  const shares = new Map<string, number>();
  for (const [key, ms] of spoken) shares.set(key, total > 0 ? ms / total : 0);
  return shares;
}

const STATES: Record<string, string> = {
  owner: 'Recognised as you',
  auto: 'Named automatically',
  suggested: 'Not confirmed yet',
  confirmed: 'Confirmed',
  unknown: 'Not named yet',
  rejected: 'Not a person',
  short: 'Too short to recognise',
  from_transcript: 'From the imported transcript',
};

// A state this page does not know yet shows as the back end names it.
export function stateWords(state: string | undefined): string {
  if (!state) return '';
  return STATES[state] ?? state;
}

// Only a name the app gave by itself can be taken back.
export function canUndoAuto(speaker: SpeakerRef): boolean {
  return speaker.state === 'owner' || speaker.state === 'auto';
}

// The repairs need the speaker's own row, which a speaker the transcript
// alone names (an import's label, a track's default voice) does not have.
export function canRepair(speaker: SpeakerRef): boolean {
  return speaker.state !== undefined && speaker.state !== 'from_transcript';
}

// "mic", "sys" or "mix" for a speaker heard on one track; null otherwise.
function trackOf(key: string): string | null {
  const track = key.split(':')[0] ?? '';
  return key.includes(':') && ['mic', 'sys', 'mix'].includes(track) ? track : null;
}

// The speakers `speaker` can be folded into: those heard on the same track.
export function mergeTargets(speaker: SpeakerRef, all: readonly SpeakerRef[]): SpeakerRef[] {
  const track = trackOf(speaker.key);
  if (!track || !canRepair(speaker)) return [];
  return all.filter((other) => other.key !== speaker.key && canRepair(other) && trackOf(other.key) === track);
}

function counted(n: number, one: string, many: string): string {
  return `${n} ${n === 1 ? one : many}`;
}

// "Found 3 speakers (1 short voice joined to another)."
export function redetectWords(view: RedetectView): string {
  const asides: string[] = [];
  if (view.folded > 0) asides.push(`${counted(view.folded, 'short voice', 'short voices')} joined to another`);
  if (view.droppedEcho > 0) asides.push(`${counted(view.droppedEcho, 'echo', 'echoes')} of the other track set apart`);
  const found = `Found ${counted(view.speakers, 'speaker', 'speakers')}`;
  return asides.length > 0 ? `${found} (${asides.join(', ')}).` : `${found}.`;
}
