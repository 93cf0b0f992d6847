// A small library of people as the back end answers them.
import type { PersonDetail } from '../../src/bridge/types/people';
import type { PersonSummary } from '../../src/bridge/types/speakers';

export const OWNER = '01JP0000000000000000000001';
export const ANNA = '01JP0000000000000000000002';
export const BERT = '01JP0000000000000000000003';

function summary(id: string, name: string, extra: Partial<PersonSummary> = {}): PersonSummary {
  return {
    id,
    name,
    role: null,
    org: null,
    colorIdx: 1,
    isOwner: false,
    keepVoice: true,
    lastHeardAt: null,
    meetingCount: 0,
    talkMs: 0,
    ...extra,
  };
}

// In the back end's order: the most recently heard first.
const ANNA_SUMMARY = summary(ANNA, 'Anna Berg', {
  role: 'Designer',
  lastHeardAt: 1_793_111_400_000,
  meetingCount: 2,
  talkMs: 360_000,
});

export const PEOPLE: PersonSummary[] = [
  ANNA_SUMMARY,
  summary(OWNER, 'Åsa Lind', { isOwner: true, lastHeardAt: 1_793_000_000_000, meetingCount: 1, talkMs: 60_000 }),
  summary(BERT, 'Bert Olsen', { keepVoice: false }),
];

export function detailOf(person: PersonSummary, extra: Partial<PersonDetail> = {}): PersonDetail {
  return { ...person, consentNote: null, sampleCount: 3, meetings: [], ...extra };
}

export const MEETING_IDS = ['01JM0000000000000000000002', '01JM0000000000000000000001'];

export const ANNA_DETAIL = detailOf(ANNA_SUMMARY, {
  meetings: [
    { id: MEETING_IDS[0]!, title: 'Design review', startedAt: 1_793_111_400_000, talkMs: 300_000 },
    { id: MEETING_IDS[1]!, title: null, startedAt: 1_793_000_000_000, talkMs: 60_000 },
  ],
});

export const NO_TASKS = { owedToMe: [], mineToThem: [] };
