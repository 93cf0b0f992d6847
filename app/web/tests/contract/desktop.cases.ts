// The records of what the program asks of the desktop: the file panels (each
// confirmed with one path), the desktop's settings program (a stand-in first
// on PATH that opens nothing), the browser a sign-in opens (the same) and the
// account server it asks for a code (a stand-in on loopback), an agent app
// found in the home folder, the writer a person chooses, and the windows the capsule opens.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll } from 'vitest';
import { startAccounts } from './accounts';
import { type ContractCase, meetingsSeed } from './cases';

const bin = mkdtempSync(join(tmpdir(), 'corvane-contract-desktop-'));
for (const program of ['gnome-control-center', 'xdg-open']) {
  writeFileSync(join(bin, program), '#!/bin/sh\nexit 0\n');
  chmodSync(join(bin, program), 0o755);
}

const accounts = await startAccounts();
afterAll(async () => {
  await accounts.close();
  rmSync(bin, { recursive: true, force: true });
});

const desktop = { PATH: `${bin}:/usr/bin:/bin`, XDG_CURRENT_DESKTOP: 'GNOME' };

export const cases: ContractCase[] = [
  {
    name: 'the file panels, the desktop settings and the windows',
    seed: meetingsSeed,
    env: { ...desktop, CMD_HARNESS_PANEL_PATH: join(bin, 'chosen') },
    commands: [
      ['export_tasks_csv', {}],
      ['import_pick_folder', {}],
      ['pick_audio_file', {}],
      ['pick_audio_files', {}],
      ['pick_brain_folder', {}],
      ['sync_pick_folder', {}],
      ['sync_pick_pairing_file', {}],
      ['open_notification_settings', {}],
      ['open_privacy_settings', { kind: 'microphone' }],
      ['request_microphone_permission', {}],
      ['capsule_panel', { open: true }],
      ['open_main_window', {}],
      ['finish_onboarding', {}],
      ['send_now', { meetingId: '01JC0000000000000000000001' }],
    ],
  },
  {
    name: 'the brain folder opened, and a writer chosen',
    env: desktop,
    commands: [
      ['set_brain_folder', { mode: 'created', path: null }],
      ['open_brain_folder', {}],
      ['set_ai_source', { source: { provider: 'compatible', baseUrl: 'http://127.0.0.1:9/v1', model: 'llama3' } }],
    ],
  },
  {
    name: 'an agent app found in the home folder, connected and disconnected',
    prepare: (dataDir) => mkdirSync(join(dataDir, '.cursor')),
    commands: [
      ['connect_agent_client', { client: 'cursor' }],
      ['disconnect_agent_client', { client: 'cursor' }],
    ],
  },
  {
    name: 'a sign-in started',
    env: { ...desktop, ORVEK_ACCOUNTS_URL: accounts.base },
    commands: [
      ['sign_in_start', {}],
      ['sign_in_cancel', {}],
    ],
  },
];
