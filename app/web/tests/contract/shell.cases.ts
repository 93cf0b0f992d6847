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
  {
    name: 'the recording and call detection while nothing records',
    commands: [
      ['recording_status', {}],
      ['detect_status', {}],
      ['list_marks', {}],
    ],
  },
];
