// The records the main window's shell, first run, the models page and the
// recording's windows read.
import type { ContractCase } from './cases';
import { meetingsSeed } from './cases';

export const cases: ContractCase[] = [
  {
    name: 'the shell on a library with meetings',
    seed: meetingsSeed,
    commands: [
      ['list_meetings', { query: { limit: 10 } }],
      ['sidebar_counts', {}],
      ['get_settings', {}],
      ['update_status', {}],
      ['get_profile', {}],
    ],
  },
  {
    name: 'first run and the models page',
    commands: [
      ['get_account', {}],
      ['owner_status', {}],
      ['owner_default_name', {}],
      ['microphone_permission', {}],
      ['notification_permission', {}],
      ['models_overview', {}],
    ],
  },
  // Call detection's status answers only where detection runs: the live
  // contract road reads it from the real program.
  {
    name: 'the recording while nothing records, and the marks of a meeting',
    seed: meetingsSeed,
    commands: [
      ['recording_status', {}],
      ['list_marks', { meetingId: '01JC0000000000000000000001' }],
    ],
  },
];
