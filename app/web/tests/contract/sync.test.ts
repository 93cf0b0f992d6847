// The records of sync that answers only with a server to talk to, each
// device a library of cmd-harness's own: a group on the build's loopback
// test relay (set up, an invite, a pairing file, and a recording fetched
// from the device that has it), and the account on the loopback hosted sync
// service, signed in at the stand-in account server.
import { execFileSync } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { startAccounts } from './accounts';
import { HOLD, made, pause, record, runOn, sqliteLoad, startHarness, startStandIn } from './harness';
import { Records, type Step } from './records';

const MEETING = '01JC0000000000000000000009';

function sql(dir: string, statement: string): string {
  return execFileSync('sqlite3', [...sqliteLoad, join(dir, 'corvane.db'), statement], { encoding: 'utf8' }).trim();
}

async function until(what: string, test: () => boolean, seconds = 90): Promise<void> {
  const end = Date.now() + seconds * 1000;
  while (!test()) {
    if (Date.now() > end) throw new Error(`waited ${seconds} s for ${what}`);
    await new Promise((done) => setTimeout(done, 250));
  }
}

interface Relay {
  url: string;
  devices: { name: string; device_id: string; token: string }[];
}

it('the records of sync through a relay satisfy the page types', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'corvane-contract-sync-'));
  const relay = await startStandIn<Relay>('relay/test-relay', [
    '--dir', scratch, '--max-blob-bytes', '1048576', 'laptop',
  ]);
  const records = new Records();
  try {
    const run = (name: string, library: string, steps: Step[], env: Record<string, string> = {}) =>
      runOn(records, name, join(scratch, library), steps, env);
    const recordings = { voiceprints: true, settings: true, history: true, recordings: true };
    // One device set up on the relay, keeping a meeting's recording, invites
    // a second and makes its pairing file (the save panel confirmed with
    // one path).
    const laptop = join(scratch, 'laptop');
    await made(laptop);
    sql(laptop, `INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at,
                   updated_at) VALUES ('${MEETING}', 'Budget review', 1793111400000, 5000, 'zoom', 'dev', 'ready', 1, 1);`);
    mkdirSync(join(laptop, 'meetings', MEETING), { recursive: true });
    writeFileSync(join(laptop, 'meetings', MEETING, 'mix.flac'), Buffer.alloc(48_000, 7));
    const [device] = relay.started.devices;
    const [, , invite, pairing] = (await run(
      'a device set up on a relay, inviting and pairing others',
      'laptop',
      [
        ['sync_set_up', { relayUrl: relay.started.url, deviceId: device!.device_id, token: device!.token }],
        ['sync_set_selection', { selection: recordings }],
        ['sync_create_invite', { deviceName: 'Tablet' }],
        ['sync_add_device', { deviceName: 'Phone' }],
      ],
      { CMD_HARNESS_PANEL_PATH: join(scratch, 'phone') },
    )) as [unknown, unknown, { text: string } | undefined, { path: string; code: string } | undefined];
    await run('a device paired by its file', 'phone', [
      ['sync_pair', { path: pairing?.path ?? '', code: pairing?.code ?? '' }],
    ]);

    // The laptop runs on, sending the recording, until the device that
    // joined by the invite knows where the recording is; the tablet then
    // asks for it.
    const sending = startHarness(laptop, [['sync_now', {}], HOLD]);
    const tablet = join(scratch, 'tablet');
    await made(tablet);
    const joining: Step[] = [
      ['sync_connect_string', { text: invite?.text ?? '' }],
      ['sync_set_selection', { selection: recordings }],
      ['sync_set_recordings_mode', { mode: 'on_demand' }],
      HOLD,
      ['sync_download_recording', { meetingId: MEETING }],
    ];
    const fetching = startHarness(tablet, joining);
    try {
      await until('the recording known on the tablet', () =>
        sql(tablet, `SELECT COUNT(*) FROM track_blobs WHERE meeting_id = '${MEETING}'`) !== '0',
      );
    } finally {
      fetching.release();
      sending.release();
    }
    const fetched = await fetching.lines;
    record(records, 'a device joining by the invite, fetching the recording another keeps', joining, fetched);
    record(records, 'the device with the recording sending it', [['sync_now', {}], HOLD], await sending.lines);
  } finally {
    relay.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
  expect(records.problems).toEqual([]);
  expect(records.typeErrors('.generated-sync')).toBe('');
});

it('the records of sync through the account on the hosted service satisfy the page types', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'corvane-contract-hosted-'));
  const hosted = await startStandIn<{ url: string; token: string }>('hosted/test-hosted', ['--dir', scratch]);
  const accounts = await startAccounts(hosted.started.token);
  // The browser the sign-in opens: a stand-in that opens nothing.
  const bin = join(scratch, 'bin');
  mkdirSync(bin);
  writeFileSync(join(bin, 'xdg-open'), '#!/bin/sh\nexit 0\n');
  chmodSync(join(bin, 'xdg-open'), 0o755);
  const env = { ORVEK_ACCOUNTS_URL: accounts.base, ORVEK_SYNC_URL: hosted.started.url, PATH: `${bin}:/usr/bin:/bin` };
  const records = new Records();
  try {
    const run = (name: string, library: string, steps: Step[]) =>
      runOn(records, name, join(scratch, library), steps, env);
    // The stand-in confirms the sign-in at the first poll, which the
    // program sends once the code's interval (a second) has passed.
    const signIn: Step[] = [['sign_in_start', {}], pause(1100), ['sign_in_poll', {}]];
    // The first device makes the account's key and shows its recovery code;
    // the next ones wait for the key and open it with that code, typed in
    // each of the two names the command has.
    const [, , , code] = (await run('the first device of the account', 'first', [
      ...signIn,
      ['sync_connect_cloud', {}],
      ['sync_cloud_recovery_code', {}],
    ])) as [unknown, unknown, unknown, string];
    await run('a second device typing the recovery code', 'second', [
      ...signIn,
      ['sync_connect_cloud', {}],
      ['sync_cloud_use_recovery_code', { code }],
    ]);
    await run('a third device typing it too', 'third', [
      ...signIn,
      ['sync_connect_cloud', {}],
      ['sync_use_recovery_code', { code }],
    ]);
  } finally {
    hosted.stop();
    await accounts.close();
    rmSync(scratch, { recursive: true, force: true });
  }
  expect(records.problems).toEqual([]);
  expect(records.typeErrors('.generated-hosted')).toBe('');
});
