// A meeting's record as the pages show it: its source in words, the files
// its player plays and the length the player is given.
import type { MeetingDetail, Track } from '../bridge/types/meeting';
import type { MeetingSource } from '../bridge/types/meetings';
import type { Clip } from '../bridge/types/speakers';

const SOURCES: Record<MeetingSource, string> = {
  teams: 'Microsoft Teams',
  zoom: 'Zoom',
  meet: 'Google Meet',
  in_person: 'In person',
  import: 'Imported',
  always_on: 'Always on',
  other: 'Other',
};

export function sourceWords(source: MeetingSource): string {
  return SOURCES[source] ?? source;
}

// The recording the page plays: the mix when it is here, else the mixed
// track, else the first track (a meeting without a mix yet). None while it
// records, or when only another device holds it.
export function playedFile(detail: MeetingDetail): string | null {
  if (detail.mixPath) return detail.mixPath;
  if (detail.meeting.status === 'recording' || detail.audioOnServer) return null;
  const tracks: Track[] = detail.tracks;
  return (tracks.find((track) => track.kind === 'mixed') ?? tracks[0])?.path ?? null;
}

// The file a speaker's clip plays from: the recording the page plays, or
// that track's own file for a clip heard on one track alone (in the
// recording another track talks over it). None where the page plays none.
export function clipFile(detail: MeetingDetail, clip: Clip): string | null {
  const played = playedFile(detail);
  if (!played || !clip.track) return played;
  return detail.tracks.find((track) => track.kind === clip.track)?.path ?? null;
}

// What the player is told of the recording's length before it reads the
// file: what a file cut short plays, where its header says more, else the
// meeting's length.
export function recordingLength(detail: MeetingDetail): { durationMs: number; playableMs?: number } {
  const playableMs = detail.playableMs ?? undefined;
  return { durationMs: playableMs ?? detail.meeting.durationMs, playableMs };
}
