// The dictation history as the real program lists it: one dictation pasted
// into an app during a meeting and one only copied, found again by its
// text. The settings, the state and the shortcut answer only where
// dictation has started (the window's roads read them).
import type { ContractCase } from './cases';

const MEETING = '01JC0000000000000000000041';
const STARTED = 1793111400000; // 2026-10-27 14:30 UTC

export const cases: ContractCase[] = [
  {
    name: 'the dictation history',
    seed: `
      INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
        VALUES ('${MEETING}', 'Budget review', ${STARTED}, 60000, 'zoom', 'dev', 'ready', 1, 1);
      INSERT INTO dictations (id, created_at, text, app, output, audio_ms, latency_ms, meeting_id)
        VALUES ('01JD0000000000000000000041', ${STARTED + 60000}, 'Send the minutes to Anna', 'gedit', 'paste',
                2400, 310, '${MEETING}'),
               ('01JD0000000000000000000042', ${STARTED + 120000}, 'Book the room', NULL, 'copy', 1200, 280, NULL);
    `,
    commands: [
      ['list_dictations', {}],
      ['list_dictations', { query: 'minutes', limit: 5 }],
      ['delete_dictation', { id: '01JD0000000000000000000042' }],
      ['clear_dictations', {}],
    ],
  },
];
