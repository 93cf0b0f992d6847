// The pipeline's stage words and the meetings' states as a person reads them.
import type { MeetingDetail } from '../bridge/types/meeting';
import type { MeetingSource, MeetingStatus, PipelineStage } from '../bridge/types/meetings';
import { roomText } from './format';
import { clamped, sentence, type PageText } from './outside_text';

const STAGES: Record<string, string> = {
  queued: 'Waiting to start',
  audio: 'Preparing the audio',
  bleed: 'Removing the echo',
  waiting_gpu: 'Waiting for the graphics card',
  models: 'Loading the speech models',
  transcribe: 'Transcribing',
  speakers: 'Finding who spoke',
  store: 'Saving the transcript',
};

// A stage this page does not know yet shows as the pipeline names it.
export function stageWords(stage: PipelineStage): string {
  return STAGES[stage] ?? stage;
}

const STATUSES: Record<MeetingStatus, string> = {
  recording: 'Recording',
  processing: 'Processing',
  ready: 'Ready',
  failed: 'Failed',
};

export function statusWords(status: MeetingStatus): string {
  return STATUSES[status] ?? status;
}

// A meeting whose transcription waits for room on the disk: its row's state,
// and what its page says, with the room it waits for (`roomNeeded`): free
// space, or room for new files on a disk that has space but no more files.
export const WAITING_FOR_ROOM = 'Waiting for room on the disk';
export function waitingForRoomText(roomNeeded: number | null): string {
  if (roomNeeded === null)
    return 'The disk can hold no more files, so this meeting waits to be transcribed. Its recording is kept, and it is transcribed once some files on the disk are deleted.';
  return `The disk is full, so this meeting waits to be transcribed. Its recording is kept, and it is transcribed once ${roomText(roomNeeded)} is free.`;
}

// The back end's refusals for a full library disk begin so. Such a refusal
// no longer holds once the library saves a change again.
const LIBRARY_DISK_FULL = 'The disk that holds the library is full';
export function saysLibraryDiskFull(text: string): boolean {
  return text.includes(LIBRARY_DISK_FULL);
}

export const UNTITLED = 'Untitled meeting';

// A meeting's title where a list shows it: cut short when it is long, and
// "Untitled meeting" when there is none.
export function listedTitle(title: string | null | undefined): string {
  return title?.trim() ? clamped(title).shown : UNTITLED;
}

// The speech engine's words when it could not fetch a model it needs,
// inside the meeting's failure sentence ("Transcription failed: cannot
// install model …").
const MODELS_NOT_INSTALLED = /\bcannot install model\b/;

// The stored sentence of a failure the engine itself reported, its text
// after the colon.
const ENGINE_REPORTED = 'Transcription failed: ';

// Whether the meeting failed because the speech models could not be
// downloaded: once they are, transcribing it again can work.
export function failedOnModels(error: string | null): boolean {
  return error !== null && MODELS_NOT_INSTALLED.test(error);
}

const MODELS_FAILURE_TEXT = 'The speech models could not be downloaded, so this meeting was not transcribed.';
export const MODELS_NEXT_TEXT = 'Once they are downloaded, transcribe it again.';
// Said instead of offering Transcribe again on a meeting without audio.
export const NO_AUDIO_TEXT = 'The recording of this meeting is not on this computer, so it cannot be transcribed again.';
// An import keeps its copy through a failed transcription, so a failed
// import without audio is one whose file never came in (no room, not
// found, not audio): the file is where it was.
export const NOT_BROUGHT_IN_TEXT =
  'The recording of this meeting was not brought into the library, so it cannot be transcribed.';

// Why a failed meeting without its audio offers no Transcribe again.
export function noAudioWords(source: MeetingSource): string {
  return source === 'import' ? NOT_BROUGHT_IN_TEXT : NO_AUDIO_TEXT;
}
// While the models a recording's transcription needs are not on this computer.
export const MODELS_WAITING_TEXT =
  'The speech models are not on this computer yet: recordings are kept and wait for them. Once they are downloaded, choose Transcribe again on a recording that failed.';
const ENGINE_FAILURE_TEXT = 'The speech engine could not transcribe this meeting.';

// Why a meeting's transcription failed, as a person reads it first, and the
// program's stored sentence under it when that carries the engine's own
// words (a path, an address, a library's message). The other stored
// sentences are a person's already, and stand alone.
export function failureWords(error: string): { said: string; detail: string | null } {
  if (failedOnModels(error)) return { said: MODELS_FAILURE_TEXT, detail: error };
  if (error.startsWith(ENGINE_REPORTED)) return { said: ENGINE_FAILURE_TEXT, detail: error };
  return { said: error, detail: null };
}

// The windows of time the list can be narrowed to, by when meetings started.
export const TIME_WINDOWS = [
  { value: 'any', label: 'Any time' },
  { value: 'today', label: 'Today' },
  { value: 'week', label: 'Past 7 days' },
  { value: 'month', label: 'Past 30 days' },
  { value: 'year', label: 'Past 12 months' },
] as const;

export type TimeWindow = (typeof TIME_WINDOWS)[number]['value'];

const DAY = 86_400_000;

// The first moment of a window (Unix ms), `now` being the moment it is
// chosen; none for any time. Today starts at local midnight.
export function sinceOf(window: TimeWindow, now: number): number | undefined {
  switch (window) {
    case 'any':
      return undefined;
    case 'today': {
      const midnight = new Date(now);
      midnight.setHours(0, 0, 0, 0);
      return midnight.getTime();
    }
    case 'week':
      return now - 7 * DAY;
    case 'month':
      return now - 30 * DAY;
    case 'year':
      return now - 365 * DAY;
  }
}

// The question asked before one meeting is deleted, in the list and on its
// page alike.
export function deleteOneTitle(title: string | null | undefined): PageText {
  const named = title?.trim();
  return sentence`Delete “${named ? named : UNTITLED}”?`;
}

// What a meeting whose delete is under way shows for its state: its
// recordings are gone, and the rest goes at the next start.
export const BEING_DELETED = 'Being deleted';
export const BEING_DELETED_TEXT =
  'This meeting is being deleted. Its recordings are gone; the rest is removed the next time Orvek starts.';

// What deleting takes away, for the question asked first.
export const DELETE_ONE_TEXT =
  'Its recording, transcript, summary and tasks are removed from the library. This cannot be undone.';
export const DELETE_MANY_TEXT =
  'Their recordings, transcripts, summaries and tasks are removed from the library. This cannot be undone.';

// What a meeting without a transcript says in place of one, and in place of
// its speakers. "yet" only where more can come: a recording still running,
// being transcribed or waiting for room, or a failed one whose audio is
// here to transcribe again. A finished meeting in which nobody spoke, and a
// failed one without its audio, will not get one.
export const NO_TRANSCRIPT_YET = 'No transcript yet.';
export const NOTHING_SAID = 'Nothing was said in this meeting.';
export const NOT_TRANSCRIBED = 'This meeting was not transcribed.';
export const NOBODY_HEARD_YET = 'Nobody has been heard in this meeting yet.';
export const NOBODY_HEARD = 'Nobody was heard in this meeting.';
export const NOBODY_FOUND = 'Nobody was found speaking, as this meeting was not transcribed.';
// A meeting made from imported notes alone: nothing was recorded, so it has
// neither a transcript nor speakers, however much was said.
export const FROM_NOTES_NO_TRANSCRIPT = 'This meeting came from imported notes, so it has no transcript.';
export const FROM_NOTES_NO_SPEAKERS = 'This meeting came from imported notes, so no voices were heard.';
// Beside the transcript that came with an import, whose speakers it names.
export const NAMED_IN_IMPORT = 'The speakers are named in the imported transcript.';

// The meeting's row: its `audioToTranscribe` is said of a failed meeting only.
type Untranscribed = { status: MeetingStatus; waitsForRoom: boolean; audioToTranscribe: boolean };

// Made by an import from notes alone (the receipt's kind), with no recording
// or transcript file of its own.
export function fromNotesOnly(detail: Pick<MeetingDetail, 'imported'>): boolean {
  return detail.imported?.kind === 'imported:notes';
}

function transcriptMayCome({ status, waitsForRoom, audioToTranscribe }: Untranscribed): boolean {
  return waitsForRoom || status === 'recording' || status === 'processing' || (status === 'failed' && audioToTranscribe);
}

export function noTranscriptWords(meeting: Untranscribed, fromNotes = false): string {
  if (transcriptMayCome(meeting)) return NO_TRANSCRIPT_YET;
  if (fromNotes) return FROM_NOTES_NO_TRANSCRIPT;
  return meeting.status === 'ready' ? NOTHING_SAID : NOT_TRANSCRIBED;
}

export function noSpeakersWords(meeting: Untranscribed, importNamesSpeakers: boolean, fromNotes = false): string {
  if (importNamesSpeakers) return NAMED_IN_IMPORT;
  if (transcriptMayCome(meeting)) return NOBODY_HEARD_YET;
  if (fromNotes) return FROM_NOTES_NO_SPEAKERS;
  return meeting.status === 'ready' ? NOBODY_HEARD : NOBODY_FOUND;
}
