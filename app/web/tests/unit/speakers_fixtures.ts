// A finished meeting with three speakers as the back end describes it: Anna
// named by the app on the microphone (60 s of talk), and two voices of the
// call's audio it could not name (30 s and 10 s); one open question about the
// second, guessing Bert, and the library's people.
import type { MeetingDetail, Turn } from '../../src/bridge/types/meeting';
import type { SpeakerRef } from '../../src/bridge/types/meetings';
import type { PersonSummary, QuestionView } from '../../src/bridge/types/speakers';
import { meeting } from './meetings_fixtures';

export const MEETING_ID = '01JC0000000000000000000001';
export const QUESTION_ID = '01JQ0000000000000000000001';
export const ANNA = '01JP0000000000000000000001';
export const BERT = '01JP0000000000000000000002';

export const SPEAKERS: SpeakerRef[] = [
  { key: 'mic:0', name: 'Anna Berg', colorIdx: 2, personId: ANNA, state: 'auto' },
  { key: 'sys:0', name: 'Speaker 2', colorIdx: null, state: 'unknown' },
  { key: 'sys:1', name: 'Speaker 3', colorIdx: null, state: 'suggested' },
];

function turn(n: number, speakerKey: string, startMs: number, endMs: number): Turn {
  return { id: `t${n}`, trackKind: speakerKey.startsWith('mic') ? 'mic' : 'system', speakerKey, startMs, endMs, text: '…' };
}

export const TURNS: Turn[] = [
  turn(1, 'mic:0', 0, 40_000),
  turn(2, 'sys:0', 40_000, 70_000),
  turn(3, 'mic:0', 70_000, 90_000),
  turn(4, 'sys:1', 90_000, 100_000),
];

export function detailOf(fields: Partial<MeetingDetail> = {}): MeetingDetail {
  const summary = meeting(1, { id: MEETING_ID, title: 'Weekly planning', speakers: SPEAKERS });
  return {
    meeting: summary,
    endedAt: null,
    engine: 'onnx',
    error: null,
    tracks: [],
    mixPath: '/data/meetings/2026/mix.flac',
    audioOnServer: false,
    recordingReady: true,
    playableMs: null,
    audioToTranscribe: true,
    words: [],
    turns: TURNS,
    speakers: SPEAKERS,
    summaryMd: null,
    summaryAgent: null,
    formatLabel: null,
    ...fields,
  };
}

export function person(id: string, name: string, fields: Partial<PersonSummary> = {}): PersonSummary {
  return {
    id,
    name,
    colorIdx: 3,
    isOwner: false,
    role: null,
    org: null,
    keepVoice: true,
    lastHeardAt: null,
    meetingCount: 1,
    talkMs: 60_000,
    ...fields,
  };
}

export const PEOPLE: PersonSummary[] = [
  person('01JP0000000000000000000000', 'Sam Quill', { isOwner: true, colorIdx: 0 }),
  person(ANNA, 'Anna Berg', { colorIdx: 2 }),
  person(BERT, 'Bert Lindqvist'),
  person('01JP0000000000000000000003', 'Robert Kahn'),
];

export function questionOf(fields: Partial<QuestionView> = {}): QuestionView {
  return {
    id: QUESTION_ID,
    meetingId: MEETING_ID,
    meetingTitle: 'Weekly planning',
    meetingStartedAt: Date.UTC(2026, 9, 26, 14, 30),
    speakerKey: 'sys:0',
    ordinal: 2,
    speakerLabel: 'Speaker 2',
    speechMs: 30_000,
    guess: { id: BERT, name: 'Bert Lindqvist', colorIdx: 3, isOwner: false },
    clips: [
      { startMs: 40_000, endMs: 46_500, text: 'We should ship the beta next week.' },
      { startMs: 52_000, endMs: 57_000, text: 'I can take the release notes.' },
    ],
    ...fields,
  };
}
