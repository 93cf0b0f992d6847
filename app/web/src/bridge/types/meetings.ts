// The meetings list, the sidebar's counts and the pipeline's progress.

// The stored state of a meeting, as the list shows it.
export type MeetingStatus = 'recording' | 'processing' | 'ready' | 'failed';

export type MeetingSource = 'teams' | 'zoom' | 'meet' | 'in_person' | 'import' | 'always_on' | 'other';

// One speaker of a meeting as shown; the optional keys are left out when empty.
export interface SpeakerRef {
  key: string;
  name: string;
  colorIdx: number | null;
  personId?: string;
  state?: string;
  isOwner?: boolean;
}

// One block of a meeting's speaker strip.
export interface TurnRef {
  speakerKey: string;
  startMs: number;
  endMs: number;
}

// One row of the meeting list.
export interface MeetingSummary {
  id: string;
  title: string | null;
  summary: string | null;
  startedAt: number;
  durationMs: number;
  endedAt: number | null;
  source: MeetingSource;
  collectionId: string | null;
  status: MeetingStatus;
  // Why the last transcription failed, while the meeting is failed.
  error: string | null;
  // A failed meeting's audio is still on this computer, so it can be
  // transcribed again; false for a meeting that did not fail.
  audioToTranscribe: boolean;
  // Its transcription waits for room on the disk, and starts by itself once
  // there is some.
  waitsForRoom: boolean;
  // While it waits for free space: the bytes it waits to have free, rounded
  // up to what a size shows; null when the disk lacks room for new files
  // instead, or it does not wait.
  roomNeeded: number | null;
  // Its delete is under way: its recordings are gone, and the rest goes the
  // next time Orvek starts.
  beingDeleted: boolean;
  speakers: SpeakerRef[];
  turns: TurnRef[];
}

// The list's filter: meetings that started at or after `since` and before
// `until`, newest first, at most `limit`.
export interface ListQuery {
  since?: number;
  until?: number;
  collectionId?: string;
  limit?: number;
}

export interface SidebarCounts {
  needsYou: number;
  people: number;
  followUps: number;
  calendarToday: number | null;
}

// The pipeline's own stage words, in the order a job reports them; a stage
// this page does not know yet is still passed on.
export type PipelineStage =
  | 'queued'
  | 'audio'
  | 'bleed'
  | 'waiting_gpu'
  | 'models'
  | 'transcribe'
  | 'speakers'
  | 'store'
  | (string & {});

export interface PipelineProgress {
  id: string;
  stage: PipelineStage;
  fraction: number;
}

export interface MeetingCommands {
  list_meetings: { args: { query?: ListQuery }; value: MeetingSummary[] };
  sidebar_counts: { args: Record<string, never>; value: SidebarCounts };
  set_meeting_starred: { args: { id: string; starred: boolean }; value: null };
  // Refused while the meeting records or is transcribed.
  delete_meeting: { args: { id: string }; value: null };
  // Starts a failed meeting's transcription again from its tracks; its
  // progress comes as for a just-stopped recording. Refused with a sentence
  // for any other meeting, or when its recording is gone.
  transcribe_again: { args: { id: string }; value: null };
}

export interface MeetingEvents {
  'meeting://updated': { id: string };
  'pipeline://progress': PipelineProgress;
}
