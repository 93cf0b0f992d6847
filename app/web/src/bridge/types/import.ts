// Bringing in recordings, folders and what other tools made: the folder's scan, its plan and the run that imports it.

// How sure a start is: an instant, a wall-clock time of this computer, or only a day.
export type Precision = 'exact' | 'local' | 'day';

// A meeting's start as the plan writes it: `utcMs` for "exact", `local`
// (YYYY-MM-DDTHH:MM:SS) for "local"; `date` (YYYY-MM-DD) always.
export interface Started {
  precision: Precision;
  utcMs: number | null;
  local: string | null;
  date: string;
}

export type ItemRole = 'note' | 'transcript' | 'meetily' | 'vibe' | 'audio' | 'not_a_meeting' | 'failed';

export type MeetingKind =
  | 'imported:notes'
  | 'imported:transcript'
  | 'imported:notes+transcript'
  | 'imported:meetily'
  | 'imported:vibe'
  | 'imported:audio';

export type TranscriptFormat = 'markdown' | 'text' | 'otter' | 'srt' | 'vtt' | 'docx' | 'json' | 'vibe' | 'meetily';

// [start, end] in milliseconds of a longer recording.
export type Segment = [start: number, end: number];

// One meeting the import will make (or bring up to date). Items are named by id.
export interface PlannedMeeting {
  key: string;
  title: string;
  started: Started | null;
  durationMs: number | null;
  note: string | null;
  // May be the same id as `recording` when a recording folder brings its own transcript.
  transcript: string | null;
  recording: string | null;
  audioItems: string[];
  // Every audio file the meeting gets, once each.
  audio: string[];
  segment: Segment | null;
  kind: MeetingKind;
  // What the meeting was made from, in words stored with it.
  receipt: string;
  paired: boolean;
}

// One scanned file or recording folder.
export interface PlanItem {
  id: string;
  path: string;
  source: string | null;
  role: ItemRole;
  format: TranscriptFormat | null;
  title: string | null;
  when: Started | null;
  durationMs: number | null;
  lastTurnEndMs: number | null;
  turns: number;
  segment: Segment | null;
  pellam: boolean;
  hasTranscript: boolean;
  audio: string[];
  // Why it cannot be a meeting ("not_a_meeting" and "failed" only).
  problem: string | null;
}

export type ConflictReason = 'several_transcripts' | 'several_notes';

// Where the pairing chose between several candidates; `itemIds` has the chosen one first.
export interface Conflict {
  reason: ConflictReason;
  claimed: string;
  chosen: string;
  itemIds: string[];
}

export type SkipReason =
  | 'superseded'
  | 'not_a_meeting'
  | 'failed'
  | 'duplicate_content'
  | 'segment_parent'
  | 'by_user';

export interface Skipped {
  itemId: string;
  reason: SkipReason;
  // The item this one has the same content as.
  sameAs: string | null;
}

export interface ImportPlan {
  groups: PlannedMeeting[];
  // One item per meeting that has no note with something beside it.
  unpaired: string[];
  conflicts: Conflict[];
  skipped: Skipped[];
  // Element i is scanned item i.
  items: PlanItem[];
}

export interface ImportScanView {
  // Passed back to `import_run`.
  scanId: string;
  roots: string[];
  plan: ImportPlan;
  // Files passed over because nothing of their kind can be imported.
  ignored: number;
  // "<path>: <reason>" for each folder or file that could not be read.
  warnings: string[];
}

// A change to the plan: `toKey` absent or null moves the item into a meeting of its own.
export type Override =
  | { op: 'move'; itemId: string; toKey?: string | null }
  | { op: 'skip'; itemId: string }
  | { op: 'unskip'; itemId: string };

// A planned meeting (by key) that could not be written or whose audio did not come in.
export interface ImportFailure {
  key: string;
  error: string;
}

export interface ImportReportView {
  created: number;
  updated: number;
  unchanged: number;
  skipped: number;
  turns: number;
  importedTurns: number;
  followUps: number;
  peopleNames: number;
  // Meetings imported again whose summary an agent or the brief wrote, kept
  // in place of the note's text.
  keptSummaries: number;
  // Meetings that carried audio, and how many of them went to transcription.
  pendingAudio: number;
  queued: number;
  failures: ImportFailure[];
}

export interface ImportProgress {
  phase: 'scan' | 'import';
  done: number;
  total: number;
}

export interface ImportCommands {
  // Null when the person closed the picker.
  pick_audio_file: { args: Record<string, never>; value: string | null };
  // Empty when the person closed the picker.
  pick_audio_files: { args: Record<string, never>; value: string[] };
  // The new meeting's id; its transcription starts behind the answer.
  import_recording: { args: { path: string }; value: string };
  import_pick_folder: { args: Record<string, never>; value: string | null };
  import_scan: { args: { paths: string[] }; value: ImportScanView };
  // Without a collection, new meetings go where the library files them ("Work" when it exists).
  import_run: {
    args: { scanId: string; overrides: Override[]; collectionId?: string | null };
    value: ImportReportView;
  };
}

export interface ImportEvents {
  'import-progress': ImportProgress;
}
