// Running the program's own command table for the contract: cmd-harness on a
// library of its own, its answers and events checked into the records, and
// the build's loopback stand-ins (the test relay, the hosted sync service)
// started beside it.
import { execFile, spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect } from 'vitest';
import type { Answer, Records, Step } from './records';

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');
const harness = process.env.CMD_HARNESS ?? resolve(web, '../../build/app/cmd-harness');
const support = resolve(dirname(harness), '../tests/support');
// The library's tokenizer for the sqlite3 shell: every full-text index of
// the library names it, so a seed that writes a meeting needs it.
export const sqliteLoad = ['-cmd', `.load ${resolve(dirname(harness), '../search_words')}`];

export interface Line extends Answer {
  event?: string;
  payload?: unknown;
}

// Steps that answer nothing: a pause of the harness, and a hold until the
// test releases it (its sync runs on meanwhile).
export const pause = (ms: number): Step => ['--wait-ms', { ms }];
export const HOLD: Step = ['--wait-input', {}];
const waits = (command: string) => command.startsWith('--wait-');

export interface HarnessRun {
  lines: Promise<Line[]>;
  release: () => void;
}

// Runs while the test's own stand-in servers answer, so never blocking.
export function startHarness(dataDir: string, steps: Step[], env: Record<string, string> = {}): HarnessRun {
  const args = ['--data-dir', dataDir];
  for (const [command, commandArgs] of steps) {
    const given = command === '--wait-ms' ? String(commandArgs.ms) : waits(command) ? '-' : JSON.stringify(commandArgs);
    args.push(command, given);
  }
  // The sync commands answer only with the program's sync running.
  const base = { PATH: '/usr/bin:/bin', HOME: dataDir, LANG: 'C.UTF-8', CMD_HARNESS_SYNC: '1' };
  let child: ReturnType<typeof execFile> | undefined;
  const lines = new Promise<Line[]>((done) => {
    // A refusal ends the harness with status 1: its lines still say why.
    const options = { env: { ...base, ...env }, timeout: 180_000, maxBuffer: 16 << 20 };
    child = execFile(harness, args, options, (_error, stdout) =>
      done(
        String(stdout)
          .split('\n')
          .filter((line) => line.startsWith('{'))
          .map((line) => JSON.parse(line) as Line),
      ),
    );
  });
  // Without a hold the input ends at once.
  if (!steps.some(([command]) => command === HOLD[0])) child?.stdin?.end();
  return { lines, release: () => child?.stdin?.end() };
}

export function runHarness(dataDir: string, steps: Step[], env: Record<string, string> = {}): Promise<Line[]> {
  return startHarness(dataDir, steps, env).lines;
}

// The answers and events of a run into the records, under `label`; the
// answers' values in the order of the steps that answer.
export function record(records: Records, label: string, steps: Step[], lines: Line[]): unknown[] {
  const answering = steps.filter(([command]) => !waits(command));
  const values: unknown[] = [];
  for (const line of lines) {
    if (line.event !== undefined) records.event(label, line.event, line.payload);
    else if (line.ok !== undefined) {
      records.answer(label, answering[values.length] ?? ['?', {}], line);
      values.push(line.value);
    }
  }
  expect(values.length, `${label}: every command answered`).toBe(answering.length);
  return values;
}

// A library in `dir` made by a first run, then these steps run on it.
export async function runOn(
  records: Records,
  label: string,
  dir: string,
  steps: Step[],
  env: Record<string, string> = {},
): Promise<unknown[]> {
  await made(dir);
  return record(records, label, steps, await runHarness(dir, steps, env));
}

export async function made(dir: string): Promise<void> {
  mkdirSync(dir, { recursive: true });
  await runHarness(dir, [['startup_warnings', {}]]);
}

export interface StandIn<T> {
  started: T;
  stop: () => void;
}

// One of the build's loopback stand-ins (tests/support): it prints one JSON
// line of what it serves, and serves until its standard input closes.
export function startStandIn<T>(
  program: 'relay/test-relay' | 'hosted/test-hosted',
  args: string[],
): Promise<StandIn<T>> {
  const child = spawn(join(support, program), args, { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((done, fail) => {
    let text = '';
    child.stdout.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (!text.includes('\n')) return;
      done({ started: JSON.parse(text) as T, stop: () => child.stdin.end() });
    });
    child.once('exit', (code) => fail(new Error(`${program} ended with ${code}`)));
  });
}
