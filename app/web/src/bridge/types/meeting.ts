// One meeting's page: the record `get_meeting` answers with everything the
// page shows about it, its title, and the marks (star, tags, open tasks) the
// record itself does not carry.
import type { MeetingSummary, SpeakerRef } from './meetings';

export type TrackKind = 'mic' | 'system' | 'mixed';

export interface Track {
  kind: TrackKind;
  // Full path of the track's file inside the meeting's folder.
  path: string;
  sampleRate: number | null;
  durationMs: number | null;
}

export interface Word {
  trackKind: TrackKind;
  // The word's index within its track.
  idx: number;
  startMs: number;
  endMs: number;
  text: string;
  conf: number | null;
  speakerKey: string | null;
}

export interface Turn {
  id: string;
  trackKind: TrackKind;
  speakerKey: string | null;
  startMs: number;
  endMs: number;
  text: string;
}

// How the meeting was imported, copied from its receipt.
export interface ImportedView {
  kind: string;
  receipt: string;
  timing: 'exact' | 'estimated';
  attendees: string[];
}

// One turn of the transcript that came with an import.
export interface ImportedTurnView {
  // The label as written in the imported file.
  speaker: string | null;
  startMs: number | null;
  endMs: number | null;
  text: string;
}

export interface MeetingDetail {
  // The list row; its `summary` is always null here.
  meeting: MeetingSummary;
  endedAt: number | null;
  engine: string | null;
  error: string | null;
  tracks: Track[];
  // The mixed recording when it is on this computer.
  mixPath: string | null;
  // The recording is not here but the sync service holds it.
  audioOnServer: boolean;
  // False while the program gets the recording ready to play (it gives it
  // a seek table, writing it anew): nothing of it may be read until the
  // meeting is announced as updated and reads true.
  recordingReady: boolean;
  // The length a recording cut short plays, where its header says more.
  playableMs: number | null;
  // The files a transcription reads are in the meeting's folder: Transcribe
  // again has something to work on.
  audioToTranscribe: boolean;
  // By track kind, then index; empty when asked for without them (the page
  // reads them with `meeting_words`, after the turns are shown).
  words: Word[];
  // By start, then id.
  turns: Turn[];
  // Named and coloured, the same list as `meeting.speakers`.
  speakers: SpeakerRef[];
  summaryMd: string | null;
  summaryAgent: string | null;
  formatLabel: string | null;
  imported?: ImportedView;
  // The transcript that came with an import beside its audio: shown beside
  // one made from the audio since, or alone while the meeting has none.
  importedTurns?: ImportedTurnView[];
}

// The hand-made marks of one meeting; meetings without any are left out.
export interface MeetingMarksView {
  meetingId: string;
  starred: boolean;
  tags: string[];
  openTasks: number;
}

export interface MeetingPageCommands {
  // `words` false leaves the words out (they are most of a long meeting's record).
  get_meeting: { args: { id: string; words?: boolean }; value: MeetingDetail };
  // Every word of the meeting, by track kind, then index.
  meeting_words: { args: { id: string }; value: Word[] };
  // The stored title, or null when it was cleared.
  rename_meeting: { args: { id: string; title: string | null }; value: string | null };
  // Newest meeting first.
  meeting_marks: { args: Record<string, never>; value: MeetingMarksView[] };
}

export interface MeetingPageEvents {}
