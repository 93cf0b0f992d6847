// A meeting's speakers and the naming questions about them: renaming,
// merging and detecting speakers again, the open questions with their
// listening clips, and the people a speaker may be named after.
import type { TrackKind } from './meeting';

// What detecting a meeting's speakers again came to.
export interface RedetectView {
  speakers: number;
  // Small clusters folded into the speakers that stayed.
  folded: number;
  // Clusters set apart as an echo of the other track.
  droppedEcho: number;
}

// Who a speaker is, as the person answers: the app's guess, somebody in the
// library, somebody new, not now, or nobody (music, a recording played back).
export type Answer =
  | 'acceptGuess'
  | 'skip'
  | 'notAPerson'
  | { person: string }
  | { newPerson: { name: string } };

export type AnswerOutcome =
  | {
      kind: 'named';
      personId: string;
      // Every meeting whose speakers took the name, this one included, ascending.
      meetingIds: string[];
      // The voice was added to the person's saved samples.
      enrolled: boolean;
    }
  | { kind: 'skipped' }
  | { kind: 'notAPerson' }
  // Nothing changed: the voice is unlike the person's saved voice. The same
  // answer with `force` names them anyway.
  | { kind: 'probableWrongName'; bestSimilarity: number | null };

// A person as a speaker or a guess refers to them.
export interface PersonRef {
  id: string;
  name: string;
  colorIdx: number;
  isOwner: boolean;
}

// One person of the library as the people list shows them.
export interface PersonSummary extends PersonRef {
  role: string | null;
  org: string | null;
  keepVoice: boolean;
  lastHeardAt: number | null;
  meetingCount: number;
  talkMs: number;
}

// A few seconds of one speaker talking alone: offsets in the recording.
export interface Clip {
  startMs: number;
  endMs: number;
  text: string;
  // Set when the clip plays from this track's file alone: in the meeting's
  // recording another track talks over it.
  track?: TrackKind;
}

// One open naming question: a voice the app could not name by itself.
export interface QuestionView {
  id: string;
  meetingId: string;
  meetingTitle: string | null;
  meetingStartedAt: number;
  speakerKey: string;
  ordinal: number;
  // "Speaker 3": how the meeting shows the voice while it has no name.
  speakerLabel: string;
  speechMs: number | null;
  guess: PersonRef | null;
  clips: Clip[];
}

interface SpeakerArgs {
  meetingId: string;
  speakerKey: string;
}

export interface SpeakerCommands {
  redetect_speakers: { args: { meetingId: string }; value: RedetectView };
  // The dropped speaker's words and talk go to the kept one.
  merge_speakers: { args: { meetingId: string; keepKey: string; dropKey: string }; value: null };
  rename_speaker: { args: SpeakerArgs & { answer: Answer; force?: boolean }; value: AnswerOutcome };
  undo_auto: { args: SpeakerArgs; value: null };
  clips_for: { args: SpeakerArgs; value: Clip[] };
  // Every open question of the library, the most useful first.
  list_questions: { args: Record<string, never>; value: QuestionView[] };
  answer_question: { args: { id: string; answer: Answer; force?: boolean }; value: AnswerOutcome };
  // The people whose name contains `q` (any case); all without it.
  list_people: { args: { q?: string }; value: PersonSummary[] };
}

export interface SpeakerEvents {}
