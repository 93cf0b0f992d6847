// Fails when the back end's answer and the page's expectation part: the
// records the real program gives (see cases.ts) are written into a
// TypeScript file as literals that must satisfy the page's command and event
// types, and the TypeScript compiler checks it. A key the back end sends that
// the page does not know, or one the page needs that the back end leaves out,
// fails here.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { expect, it } from 'vitest';
import { type ContractCase, cases as listed } from './cases';

// Besides cases.ts, each concern may keep its cases in a file of its own.
const more = import.meta.glob<{ cases: ContractCase[] }>('./*.cases.ts', { eager: true });
const cases = [...listed, ...Object.values(more).flatMap((module) => module.cases)];

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');
const harness = process.env.CMD_HARNESS ?? resolve(web, '../../build/app/cmd-harness');

interface Line {
  ok?: boolean;
  value?: unknown;
  event?: string;
  payload?: unknown;
}

function runHarness(dataDir: string, commands: [string, Record<string, unknown>][]): Line[] {
  const args = ['--data-dir', dataDir];
  for (const [command, commandArgs] of commands) args.push(command, JSON.stringify(commandArgs));
  const result = spawnSync(harness, args, {
    encoding: 'utf8',
    // The sync commands answer only with the program's sync running.
    env: { PATH: '/usr/bin:/bin', HOME: dataDir, LANG: 'C.UTF-8', CMD_HARNESS_SYNC: '1' },
    timeout: 60_000,
  });
  return result.stdout
    .split('\n')
    .filter((line) => line.startsWith('{'))
    .map((line) => JSON.parse(line) as Line);
}

it('the records the real program gives satisfy the page types', () => {
  const scratch = mkdtempSync(join(tmpdir(), 'corvane-contract-'));
  const generated = join(here, '.generated');
  rmSync(generated, { recursive: true, force: true });
  mkdirSync(generated, { recursive: true });
  const lines: string[] = [
    "import type { CommandValue } from '../../../src/bridge/commands';",
    "import type { EventPayload } from '../../../src/bridge/event_types';",
    '',
  ];
  try {
    cases.forEach((contract, index) => {
      const dataDir = join(scratch, String(index));
      mkdirSync(dataDir);
      // The first run makes the library; the seed goes in after it.
      runHarness(dataDir, [['startup_warnings', {}]]);
      if (contract.seed) execFileSync('sqlite3', [join(dataDir, 'corvane.db'), contract.seed]);
      const answers = runHarness(dataDir, contract.commands);
      let command = 0;
      for (const line of answers) {
        const label = `// ${contract.name}`;
        if (line.event !== undefined) {
          lines.push(label, `void (${JSON.stringify(line.payload)} satisfies EventPayload<'${line.event}'>);`);
        } else if (line.ok !== undefined) {
          const [name] = contract.commands[command++] ?? ['?'];
          if (line.ok) lines.push(label, `void (${JSON.stringify(line.value)} satisfies CommandValue<'${name}'>);`);
        }
      }
      expect(command, `${contract.name}: every command answered`).toBe(contract.commands.length);
    });
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
  writeFileSync(join(generated, 'records.ts'), `${lines.join('\n')}\n`);
  writeFileSync(
    join(generated, 'tsconfig.json'),
    JSON.stringify({
      extends: '../../../tsconfig.json',
      include: ['records.ts'],
      exclude: [],
      compilerOptions: { noEmit: true },
    }),
  );
  const check = spawnSync(process.execPath, [join(web, 'node_modules/typescript/bin/tsc'), '-p', generated], {
    encoding: 'utf8',
  });
  expect(check.stdout + check.stderr).toBe('');
  expect(check.status).toBe(0);
});
