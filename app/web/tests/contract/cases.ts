// The view records the page reads, as the real program answers them: each
// case runs its commands through the program's own command table
// (cmd-harness) on a library of its own, after its seed, and every answer
// and event it printed is checked against the page's types.
import type { Step } from './records';

export interface ContractCase {
  name: string;
  // SQL run on the library before the commands (the library exists by then).
  seed?: string;
  // Commands in order, each with its arguments; all are checked. A step
  // meant to be refused names the sentence it expects.
  commands: Step[];
  // More of the harness's environment (a stand-in server's address, the
  // path every file panel confirms), and files laid out in the data folder
  // (which is also the home folder) before the commands run.
  env?: Record<string, string>;
  prepare?: (dataDir: string) => void;
}

const MEETING = '01JC0000000000000000000001';
const RUNNING = '01JC0000000000000000000002';
const STARTED = 1793111400000; // 2026-10-27 14:30 UTC

export const meetingsSeed = `
  INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
    VALUES ('${MEETING}', 'Budget review', ${STARTED}, 5400000, 'zoom', 'dev', 'ready', 1, 1),
           ('${RUNNING}', '<img src=x onerror=alert(1)>', ${STARTED + 86400000}, 60000, 'manual', 'dev',
            'processing', 1, 1);
`;

export const cases: ContractCase[] = [
  { name: 'an empty library', commands: [['startup_warnings', {}]] },
  {
    name: 'the calendar of upcoming meetings',
    seed: `
      INSERT INTO upcoming_meetings (id, external_id, title, starts_at, ends_at, source_app, attendees, auto_record,
                                     supplied_by)
        VALUES ('up-1', 'e1', 'Planning', ${STARTED}, ${STARTED + 1800000}, 'zoom', '["Ann", 3, " Bo "]', 1, 'agent'),
               ('up-2', 'e2', '   ', ${STARTED + 3600000}, NULL, NULL, NULL, 0, 'agent');
    `,
    commands: [['list_upcoming_meetings', { from: STARTED, until: STARTED + 86400000 }]],
  },
  {
    name: 'the speakers of a meeting and the questions about them',
    seed: `
      INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
        VALUES ('${MEETING}', 'Weekly planning', ${STARTED}, 120000, 'zoom', 'dev', 'ready', 1, 1);
      INSERT INTO people (id, name, color_idx, is_owner, created_at, updated_at)
        VALUES ('01JP0000000000000000000001', 'Anna Berg', 2, 0, 1, 1),
               ('01JP0000000000000000000002', 'Bert Lindqvist', 3, 0, 1, 1);
      INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, person_id, state, speech_ms)
        VALUES ('${MEETING}', 'mic:0', 'mic', '01JP0000000000000000000001', 'auto', 6000),
               ('${MEETING}', 'mic:1', 'mic', NULL, 'unknown', NULL),
               ('${MEETING}', 'sys:0', 'system', '01JP0000000000000000000002', 'suggested', 6000);
      INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
        VALUES ('01JT0000000000000000000001', '${MEETING}', 'mic', 'mic:0', 0, 6000, 'We agreed on the roadmap.'),
               ('01JT0000000000000000000002', '${MEETING}', 'system', 'sys:0', 6000, 12000, 'Next we plan the release.'),
               ('01JT0000000000000000000003', '${MEETING}', 'mic', 'mic:1', 12000, 16000, 'And the budget.');
      INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key)
        VALUES ('${MEETING}', 'mic', 0, 0, 6000, 'roadmap', 0.9, 'mic:0'),
               ('${MEETING}', 'system', 0, 6000, 12000, 'release', 0.9, 'sys:0'),
               ('${MEETING}', 'mic', 1, 12000, 16000, 'budget', 0.9, 'mic:1');
      INSERT INTO questions (id, meeting_id, speaker_key, guess_person_id, rank, state, created_at)
        VALUES ('01JQ0000000000000000000001', '${MEETING}', 'sys:0', '01JP0000000000000000000002', 2.0, 'open', 1),
               ('01JQ0000000000000000000002', '${MEETING}', 'mic:1', NULL, 1.0, 'open', 1);
    `,
    commands: [
      ['list_questions', {}],
      ['list_people', { q: 'an' }],
      ['clips_for', { meetingId: MEETING, speakerKey: 'sys:0' }],
      ['answer_question', { id: '01JQ0000000000000000000002', answer: 'skip' }],
      ['rename_speaker', { meetingId: MEETING, speakerKey: 'sys:0', answer: { newPerson: { name: 'Cleo Park' } } }],
      ['undo_auto', { meetingId: MEETING, speakerKey: 'mic:0' }],
      ['merge_speakers', { meetingId: MEETING, keepKey: 'mic:0', dropKey: 'mic:1' }],
      ['get_meeting', { id: MEETING }],
    ],
  },
  // A stored brief, a failed hand-off with its run and action, and a task,
  // for the meeting's summary, work and hand-off sections.
  {
    name: 'a meeting with its brief, hand-off and tasks',
    seed: `${meetingsSeed}
      UPDATE meetings SET summary_md = 'The **budget** is agreed.', format_label = 'Planning', summary_agent = 'Orvek'
        WHERE id = '${MEETING}';
      INSERT INTO meeting_briefs (meeting_id, body, template, model, agent_name, created_at, updated_at)
        VALUES ('${MEETING}',
          '{"title":"Budget agreed","format":"Planning","tldr":"The **budget** is agreed.","keyPoints":[{"text":"Spend is down","atMs":65000}],"decisions":[{"text":"Freeze hiring","atMs":null}],"actionItems":[{"text":"Send the plan","owner":"Anna","due":"Friday","atMs":200000}],"openQuestions":[],"chapters":[{"title":"Numbers","startMs":0,"summary":"The quarter."}],"people":[{"name":null,"speakerKey":"mix:2","fact":"Reviews the draft","kind":"commitment","atMs":null,"named":false}],"topics":["budget"]}',
          'standup', 'claude-sonnet-5-5', 'Orvek', ${STARTED}, ${STARTED});
      INSERT INTO handoff_jobs (id, meeting_id, kind, agent_name, executor, state, created_at, updated_at)
        VALUES ('01JJ0000000000000000000001', '${MEETING}', 'handoff', 'Orvek', 'laptop', 'failed', ${STARTED + 10}, ${STARTED + 20});
      INSERT INTO agent_runs (id, job_id, device, agent_name, engine, started_at, ended_at, status, exit_code,
          session_id, cost_usd, log_tail)
        VALUES ('01JR0000000000000000000001', '01JJ0000000000000000000001', 'dev', 'Orvek', 'api', ${STARTED + 11}, ${STARTED + 19},
          'failed', NULL, 'secret-session', 0.02, 'The API answered 401.');
      INSERT INTO agent_actions (id, meeting_id, run_id, kind, description, ref, created_at, created_by)
        VALUES ('01JA0000000000000000000001', '${MEETING}', '01JR0000000000000000000001', 'todo', 'Filed a task',
          'jira:FIN-12', ${STARTED + 15}, 'Orvek');
      INSERT INTO follow_ups (id, meeting_id, text, due_at, source_ms, state, created_by, created_at, updated_at)
        VALUES ('01JT0000000000000000000001', '${MEETING}', 'Send the plan', ${STARTED + 86400000}, 200000, 'open',
          'Orvek', ${STARTED}, ${STARTED});`,
    commands: [
      ['get_meeting_brief', { meetingId: MEETING }],
      ['list_templates', {}],
      ['list_tasks', { query: { meetingId: MEETING } }],
      ['list_agent_runs', { meetingId: MEETING }],
      ['get_receipt', { meetingId: MEETING }],
      ['regenerate_summary', { meetingId: MEETING, templateId: 'automatic' }],
      ['export_meeting', { id: MEETING, format: 'md' }],
      ['retry_handoff', { jobId: '01JJ0000000000000000000001' }],
    ],
  },
  // Two people who spoke in one meeting, one owing the user a task, and one
  // who never spoke: a person's page, an edit, a merge, and deleting (refused
  // for the one who owes a task).
  {
    name: 'a person, their tasks, an edit and a merge',
    seed: `
      INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
        VALUES ('${MEETING}', 'Weekly planning', ${STARTED}, 120000, 'zoom', 'dev', 'ready', 1, 1);
      INSERT INTO people (id, name, role, color_idx, is_owner, created_at, updated_at)
        VALUES ('01JP0000000000000000000001', 'Anna Berg', 'Designer', 2, 0, 1, 1),
               ('01JP0000000000000000000002', 'Anna B.', NULL, 3, 0, 1, 1),
               ('01JP0000000000000000000003', 'Cleo Park', NULL, 4, 0, 1, 1);
      INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, person_id, state, speech_ms)
        VALUES ('${MEETING}', 'mic:0', 'mic', '01JP0000000000000000000001', 'confirmed', 6000),
               ('${MEETING}', 'sys:0', 'system', '01JP0000000000000000000002', 'confirmed', 4000);
      INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, due_at, source_ms, state, created_by, created_at, updated_at)
        VALUES ('01JT0000000000000000000001', '${MEETING}', 'Send the plan', '01JP0000000000000000000001',
          ${STARTED + 86400000}, 20000, 'open', 'Orvek', ${STARTED}, ${STARTED});`,
    commands: [
      ['get_person', { id: '01JP0000000000000000000001' }],
      ['person_tasks', { personId: '01JP0000000000000000000001' }],
      ['update_person', { id: '01JP0000000000000000000001', patch: { org: 'Orvek', consentNote: 'Agreed in writing' } }],
      ['merge_people', { keepId: '01JP0000000000000000000001', dropId: '01JP0000000000000000000002' }],
      ['delete_person', { id: '01JP0000000000000000000001' }, 'This person still owes you open tasks.'],
      ['delete_person', { id: '01JP0000000000000000000003' }],
    ],
  },
  // Tasks of every kind on the task list, changed from the page, and the
  // follow-ups of a meeting.
  {
    name: 'the task list, its changes and the follow-ups',
    seed: `
      INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
        VALUES ('${MEETING}', 'Weekly planning', ${STARTED}, 120000, 'zoom', 'dev', 'ready', 1, 1);
      INSERT INTO people (id, name, color_idx, is_owner, created_at, updated_at)
        VALUES ('01JP0000000000000000000001', 'Anna Berg', 2, 0, 1, 1);
      INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, due_at, source_ms, state, labels, created_by,
                              created_at, updated_at)
        VALUES ('01JT0000000000000000000001', '${MEETING}', 'Send the plan', '01JP0000000000000000000001',
                ${STARTED + 86400000}, 20000, 'open', '["Work"]', 'Orvek', ${STARTED}, ${STARTED}),
               ('01JT0000000000000000000002', NULL, 'Book the room', NULL, NULL, NULL, 'open', NULL, 'user',
                ${STARTED}, ${STARTED});`,
    commands: [
      [
        'create_task',
        {
          input: {
            text: 'Water the plants',
            due: { date: '2026-10-28', time: '09:30' },
            labels: ['Home'],
            recurrence: 'weekly',
            owner: 'me',
          },
        },
      ],
      ['list_tasks', {}],
      ['update_task', { id: '01JT0000000000000000000002', patch: { due: { date: '2026-10-29' }, labels: ['Work'] } }],
      ['complete_task', { id: '01JT0000000000000000000002' }],
      ['set_task_state', { id: '01JT0000000000000000000002', state: 'open' }],
      ['reorder_tasks', { ids: ['01JT0000000000000000000002', '01JT0000000000000000000001'] }],
      ['task_labels', {}],
      ['list_follow_ups', {}],
      ['set_follow_up_state', { id: '01JT0000000000000000000001', state: 'dropped' }],
      ['list_follow_ups', { meetingId: MEETING }],
      ['delete_task', { id: '01JT0000000000000000000002' }],
    ],
  },
];
