// The view records the page reads, as the real program answers them: each
// case runs its commands through the program's own command table
// (cmd-harness) on a library of its own, after its seed, and every answer
// and event it printed is checked against the page's types.
export interface ContractCase {
  name: string;
  // SQL run on the library before the commands (the library exists by then).
  seed?: string;
  // Commands in order, each with its arguments; all are checked.
  commands: [command: string, args: Record<string, unknown>][];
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
];
