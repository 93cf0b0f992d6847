// Fails when the back end's answer and the page's expectation part: the
// records the real program's command table gives (see cases.ts), run by
// cmd-harness, must satisfy the page's command and event types (records.ts).
// What answers only with the program's services running (call detection,
// dictation, the recorder and its ticker) is checked against the real
// program by the live contract road.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';
import { type ContractCase, cases as listed } from './cases';
import { type Answer, Records, type Step } from './records';

// Besides cases.ts, each concern may keep its cases in a file of its own.
const more = import.meta.glob<{ cases: ContractCase[] }>('./*.cases.ts', { eager: true });
const cases = [...listed, ...Object.values(more).flatMap((module) => module.cases)];

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');
const harness = process.env.CMD_HARNESS ?? resolve(web, '../../build/app/cmd-harness');
// The loopback test relay the build makes beside the harness.
const relayProgram = process.env.TEST_RELAY ?? resolve(dirname(harness), '../tests/support/relay/test-relay');

interface Line extends Answer {
  event?: string;
  payload?: unknown;
}

// Runs while the test's own stand-in servers answer, so never blocking.
function runHarness(dataDir: string, commands: Step[], env: Record<string, string> = {}): Promise<Line[]> {
  const args = ['--data-dir', dataDir];
  for (const [command, commandArgs] of commands) args.push(command, JSON.stringify(commandArgs));
  // The sync commands answer only with the program's sync running.
  const base = { PATH: '/usr/bin:/bin', HOME: dataDir, LANG: 'C.UTF-8', CMD_HARNESS_SYNC: '1' };
  return new Promise((done) => {
    // A refusal ends the harness with status 1: its lines still say why.
    execFile(harness, args, { env: { ...base, ...env }, timeout: 60_000, maxBuffer: 16 << 20 }, (_error, stdout) =>
      done(
        String(stdout)
          .split('\n')
          .filter((line) => line.startsWith('{'))
          .map((line) => JSON.parse(line) as Line),
      ),
    );
  });
}

it('the records the real program gives satisfy the page types', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'corvane-contract-'));
  const records = new Records();
  try {
    for (const [index, contract] of cases.entries()) {
      const dataDir = join(scratch, String(index));
      mkdirSync(dataDir);
      // The first run makes the library; the seed goes in after it.
      await runHarness(dataDir, [['startup_warnings', {}]]);
      if (contract.seed) execFileSync('sqlite3', [join(dataDir, 'corvane.db'), contract.seed]);
      contract.prepare?.(dataDir);
      const answers = await runHarness(dataDir, contract.commands, contract.env);
      let command = 0;
      for (const line of answers) {
        if (line.event !== undefined) records.event(contract.name, line.event, line.payload);
        else if (line.ok !== undefined) records.answer(contract.name, contract.commands[command++] ?? ['?', {}], line);
      }
      expect(command, `${contract.name}: every command answered`).toBe(contract.commands.length);
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
  expect(records.problems).toEqual([]);
  expect(records.typeErrors('.generated')).toBe('');
});

interface Relay {
  url: string;
  devices: { name: string; device_id: string; token: string }[];
  stop: () => void;
}

// The test relay with these devices on loopback; it serves until its
// standard input closes.
function startRelay(dir: string, names: string[]): Promise<Relay> {
  const child = spawn(relayProgram, ['--dir', dir, ...names], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    let text = '';
    child.stdout.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (!text.includes('\n')) return;
      const started = JSON.parse(text) as Omit<Relay, 'stop'>;
      done({ ...started, stop: () => child.stdin.end() });
    });
    child.once('exit', (code) => fail(new Error(`the test relay ended with ${code}`)));
  });
}

it('the records of sync through a relay satisfy the page types', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'corvane-contract-sync-'));
  const relay = await startRelay(scratch, ['laptop']);
  const records = new Records();
  try {
    const run = async (name: string, library: string, steps: Step[], env: Record<string, string> = {}) => {
      const dataDir = join(scratch, library);
      mkdirSync(dataDir, { recursive: true });
      await runHarness(dataDir, [['startup_warnings', {}]]);
      const answers = await runHarness(dataDir, steps, env);
      const values: unknown[] = [];
      for (const line of answers) {
        if (line.event !== undefined) records.event(name, line.event, line.payload);
        else if (line.ok !== undefined) {
          records.answer(name, steps[values.length] ?? ['?', {}], line);
          values.push(line.value);
        }
      }
      expect(values.length, `${name}: every command answered`).toBe(steps.length);
      return values;
    };
    // One device set up on the relay invites a second and makes its
    // pairing file (the save panel confirmed with one path).
    const [laptop] = relay.devices;
    const [, invite, pairing] = (await run(
      'a device set up on a relay, inviting and pairing others',
      'laptop',
      [
        ['sync_set_up', { relayUrl: relay.url, deviceId: laptop!.device_id, token: laptop!.token }],
        ['sync_create_invite', { deviceName: 'Tablet' }],
        ['sync_add_device', { deviceName: 'Phone' }],
      ],
      { CMD_HARNESS_PANEL_PATH: join(scratch, 'phone') },
    )) as [unknown, { text: string } | undefined, { path: string; code: string } | undefined];
    await run('a device joining by the invite', 'tablet', [['sync_connect_string', { text: invite?.text ?? '' }]]);
    await run('a device paired by its file', 'phone', [
      ['sync_pair', { path: pairing?.path ?? '', code: pairing?.code ?? '' }],
    ]);
  } finally {
    relay.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
  expect(records.problems).toEqual([]);
  expect(records.typeErrors('.generated-sync')).toBe('');
});
