// A meeting's record and what its sections read about it: a stored brief,
// summary templates, tasks, hand-off runs and a receipt, as the back end
// writes them.
import type { Brief, MeetingBriefView, SummaryTemplate, TaskView } from '../../src/bridge/types/brief';
import type { AgentRunView, Receipt } from '../../src/bridge/types/handoffs';
import type { MeetingDetail } from '../../src/bridge/types/meeting';
import { meeting } from './meetings_fixtures';

export const MEETING_ID = '01JC0000000000000000000001';
export const OTHER_ID = '01JC0000000000000000000002';
export const JOB_ID = '01JJ0000000000000000000001';
export const WRITTEN_AT = Date.UTC(2026, 9, 27, 16, 0);

export function detailOf(fields: Partial<MeetingDetail> = {}): MeetingDetail {
  return {
    meeting: meeting(1, { id: MEETING_ID, title: 'Budget review' }),
    endedAt: null,
    engine: null,
    error: null,
    tracks: [],
    mixPath: '/library/meetings/x/mix.flac',
    audioOnServer: false,
    recordingReady: true,
    playableMs: null,
    audioToTranscribe: true,
    words: [],
    turns: [],
    speakers: [],
    summaryMd: null,
    summaryAgent: null,
    formatLabel: null,
    ...fields,
  };
}

export const BRIEF: Brief = {
  title: 'Budget agreed',
  format: 'Planning',
  tldr: 'The team agreed the **Q3 budget**.',
  keyPoints: [{ text: 'Spending is down 4 %', atMs: 65_000 }],
  decisions: [{ text: 'Freeze hiring until October', atMs: 125_000 }],
  actionItems: [
    { text: 'Send the revised plan', owner: 'Anna', due: 'Friday', atMs: 200_000 },
    { text: 'Book the room', owner: null, due: null, atMs: null },
  ],
  openQuestions: [],
  chapters: [],
  people: [
    { name: 'Anna', speakerKey: 'mix:1', fact: 'Leads finance', kind: 'role', atMs: 30_000, named: true },
    { name: null, speakerKey: 'mix:2', fact: 'Will review the draft', kind: 'commitment', atMs: null, named: false },
  ],
  topics: ['budget', 'hiring'],
};

export function briefView(fields: Partial<MeetingBriefView> = {}): MeetingBriefView {
  return {
    meetingId: MEETING_ID,
    brief: BRIEF,
    template: 'standup',
    model: 'claude-sonnet-5-5',
    agentName: 'Orvek',
    updatedAt: WRITTEN_AT,
    job: null,
    ...fields,
  };
}

export const TEMPLATES: SummaryTemplate[] = [
  { id: 'automatic', name: 'Automatic', instructions: 'Work out what kind of recording this is.', builtin: true },
  { id: 'standup', name: 'Standup', instructions: 'A short team standup.', builtin: true },
  { id: 'board-notes', name: 'Board notes', instructions: 'Mine.', builtin: false },
];

export function task(n: number, fields: Partial<TaskView> = {}): TaskView {
  return {
    id: `01JT${String(n).padStart(22, '0')}`,
    meetingId: MEETING_ID,
    meetingTitle: 'Budget review',
    meetingStartedAt: WRITTEN_AT,
    text: `Task ${n}`,
    notes: null,
    ownerId: null,
    ownerName: null,
    forId: null,
    forName: null,
    dueAt: null,
    dueAllDay: false,
    sourceMs: null,
    state: 'open',
    priority: 4,
    collectionId: null,
    labels: [],
    recurrence: null,
    completedAt: null,
    sortOrder: null,
    kind: 'mine',
    externalRef: null,
    createdBy: 'user',
    createdAt: WRITTEN_AT,
    ...fields,
  };
}

export function run(n: number, fields: Partial<AgentRunView> = {}): AgentRunView {
  return {
    id: `01JR${String(n).padStart(22, '0')}`,
    jobId: JOB_ID,
    device: 'Road box',
    agentName: 'Claude Code',
    engine: 'claude-code',
    startedAt: WRITTEN_AT,
    endedAt: WRITTEN_AT + 95_000,
    status: 'ok',
    exitCode: 0,
    costUsd: 0.12,
    logTail: 'tool write_summary ok\nSummary written.',
    ...fields,
  };
}

export function receipt(fields: Partial<Receipt> = {}): Receipt {
  return {
    jobId: JOB_ID,
    kind: 'handoff',
    state: 'done',
    agentName: 'Claude Code',
    at: WRITTEN_AT,
    imported: false,
    counts: { todo: 2, calendar_hold: 1, link: 0, brain_note: 0, other: 0 },
    actions: [
      { id: 'a1', kind: 'todo', description: 'Filed "Send the plan"', reference: 'jira:FIN-12', createdAt: WRITTEN_AT, createdBy: 'Claude Code' },
      { id: 'a2', kind: 'calendar_hold', description: '<b>Review</b> on Friday', reference: null, createdAt: null, createdBy: null },
    ],
    ...fields,
  };
}
