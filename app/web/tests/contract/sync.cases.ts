// The records the sync section and the sidebar's glance read: the overview
// and status while sync is off, then a group made in a plain folder, its
// device renamed, what it syncs and how it keeps recordings changed, its
// recovery code, a cycle asked for, a device removed, and disconnecting.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll } from 'vitest';
import type { ContractCase } from './cases';

// The folder a cloud drive would keep in step: a group is made in it once,
// and it goes when the contract test that read these cases is done.
const drive = mkdtempSync(join(tmpdir(), 'corvane-sync-contract-'));
afterAll(() => rmSync(drive, { recursive: true, force: true }));

export const cases: ContractCase[] = [
  {
    name: 'sync through a plain folder, from off to off again',
    commands: [
      ['sync_overview', {}],
      ['sync_status', {}],
      ['sync_connect_folder', { path: drive, code: null }],
      ['sync_rename_device', { name: 'Laptop A' }],
      ['sync_set_selection', { selection: { voiceprints: true, settings: false, history: true, recordings: true } }],
      ['sync_set_recordings_mode', { mode: 'on_demand' }],
      ['sync_recovery_code', {}],
      ['sync_now', {}],
      ['sync_status', {}],
      ['sync_remove_device', { id: '01MA6W7STTAQ4YP9NKTJWQW0SR' }],
      ['sync_disconnect', {}],
    ],
  },
];
