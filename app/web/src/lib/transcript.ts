// A meeting's transcript as the page shows it: its turns as lines with their
// speaker's name and colour, the words of one line found when it comes on
// screen, and the line being heard at a moment of the recording. Everything
// here is built once per transcript and answers in logarithmic time, so
// following playback costs the same in a three-hour meeting as in a short one.
import type { ImportedTurnView, TrackKind, Turn, Word } from '../bridge/types/meeting';
import type { SpeakerRef } from '../bridge/types/meetings';

export interface Line {
  id: string;
  speakerName: string;
  // The speaker's colour slot; none for a speaker without a colour of its own.
  colorIdx: number | null;
  startMs: number;
  endMs: number;
  text: string;
  // The track the line was heard on; the imported transcript has none.
  track: TrackKind | null;
}

// The name of a turn without a speaker, as the back end names that key.
const UNKNOWN = 'Unknown';

export function linesOf(turns: readonly Turn[], speakers: readonly SpeakerRef[]): Line[] {
  const byKey = new Map(speakers.map((speaker) => [speaker.key, speaker]));
  return turns.map((turn) => {
    const speaker = byKey.get(turn.speakerKey ?? 'unknown');
    return {
      id: turn.id,
      speakerName: speaker?.name ?? turn.speakerKey ?? UNKNOWN,
      colorIdx: speaker?.colorIdx ?? null,
      startMs: turn.startMs,
      endMs: turn.endMs,
      text: turn.text,
      track: turn.trackKind,
    };
  });
}

// The transcript that came with an import, as its file labelled the speakers.
export function importedLinesOf(turns: readonly ImportedTurnView[]): Line[] {
  return turns.map((turn, index) => ({
    id: `imported-${index}`,
    speakerName: turn.speaker ?? UNKNOWN,
    colorIdx: null,
    startMs: turn.startMs ?? 0,
    endMs: turn.endMs ?? turn.startMs ?? 0,
    text: turn.text,
    track: null,
  }));
}

// The first index whose start is after `ms`, over starts in rising order.
function upperBound(count: number, startOf: (index: number) => number, ms: number): number {
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (startOf(middle) <= ms) low = middle + 1;
    else high = middle;
  }
  return low;
}

// The line being heard at `ms`: the last one that started at or before it
// (through the pause after it too, so the mark does not flicker between
// turns), or -1 before the first.
export function lineAt(lines: readonly { startMs: number }[], ms: number): number {
  return upperBound(lines.length, (index) => lines[index]!.startMs, ms) - 1;
}

// The word being heard at `ms` among one line's words, or -1.
export function wordAt(words: readonly Word[], ms: number): number {
  return upperBound(words.length, (index) => words[index]!.startMs, ms) - 1;
}

// Every word of the transcript by track, in time order, so a line finds its
// own words (those of its track that start within it) by two searches.
export class WordIndex {
  private byTrack = new Map<TrackKind, Word[]>();

  constructor(words: readonly Word[]) {
    for (const word of words) {
      let track = this.byTrack.get(word.trackKind);
      if (!track) this.byTrack.set(word.trackKind, (track = []));
      track.push(word);
    }
    // Index order is time order within a track; sorted once more in case not.
    for (const track of this.byTrack.values()) track.sort((a, b) => a.startMs - b.startMs || a.idx - b.idx);
  }

  wordsOf(line: Line): Word[] {
    const track = line.track ? this.byTrack.get(line.track) : undefined;
    if (!track) return [];
    const first = upperBound(track.length, (index) => track[index]!.startMs, line.startMs - 1);
    let last = first;
    // A one-word line may end where its word starts.
    while (last < track.length && (track[last]!.startMs < line.endMs || track[last]!.startMs === line.startMs)) last++;
    return track.slice(first, last);
  }

  // The words to show for `line`: its words when they read as its text (a
  // word can then be clicked), none when the text says something else.
  shownWords(line: Line): Word[] {
    const words = this.wordsOf(line);
    if (words.length === 0) return words;
    return squash(words.map((word) => word.text).join(' ')) === squash(line.text) ? words : [];
  }
}

function squash(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}
