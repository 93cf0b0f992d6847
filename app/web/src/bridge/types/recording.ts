// The recorder: its commands and the status it sends while it records
// (about ten a second). The bar renames the recording's meeting through the
// meeting page's own title command.

// "idle" also while the microphone is lent to voice enrolment.
export type RecState = 'idle' | 'recording' | 'stopping';

// Where a meeting came from, as `start_recording` takes it.
export type RecordingSource =
  | 'teams'
  | 'zoom'
  | 'meet'
  | 'browser'
  | 'phone'
  | 'in_person'
  | 'import'
  | 'imported:recording'
  | 'always_on'
  | 'unknown';

// The same, as the status names it to the page.
export type PageSource = 'teams' | 'zoom' | 'meet' | 'in_person' | 'import' | 'always_on' | 'other';

export type LiveSpeakerKey = 'you' | 'others';

export interface LiveTurn {
  speakerKey: string;
  startMs: number;
  endMs: number;
}

export interface LiveSpeaker {
  key: string;
  name: string;
  colorIdx: number | null;
  personId?: string;
  state?: string;
  isOwner?: true;
}

export interface RecordingStatus {
  // Rises with every status the recorder builds; an older one is stale.
  seq: number;
  state: RecState;
  meetingId?: string;
  // Paused time included; frozen while stopping.
  elapsedMs: number;
  // The five latest meter levels (0 silence to 1 full scale), oldest first.
  levels: number[];
  liveSpeaker: LiveSpeakerKey | null;
  // The title, or "Recording" when there is none (always while stopping).
  meetingName?: string;
  source?: PageSource;
  liveTurns?: LiveTurn[];
  // "you" then "others".
  liveSpeakers?: LiveSpeaker[];
  paused?: true;
  diskWarning?: string;
  // While the microphone is lent to the voice reading, which no recording
  // can start beside.
  micLent?: true;
}

export interface RecordingCommands {
  // The meeting's id; a recording already running answers its own id.
  start_recording: { args: { source?: RecordingSource }; value: string };
  stop_recording: { args: Record<string, never>; value: null };
  recording_status: { args: Record<string, never>; value: RecordingStatus };
  set_recording_paused: { args: { paused: boolean }; value: RecordingStatus };
}

export interface RecordingEvents {
  'recording://status': RecordingStatus;
}
