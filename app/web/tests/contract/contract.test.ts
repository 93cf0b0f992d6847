// Fails when the back end's answer and the page's expectation part: the
// records the real program's command table gives (see cases.ts), run by
// cmd-harness, must satisfy the page's command and event types (records.ts).
// What answers only with the program's services running (call detection,
// dictation, the recorder and its ticker) is checked against the real
// program by the live contract road, and sync with a server to talk to by
// sync.test.ts.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { expect, it } from 'vitest';
import { type ContractCase, cases as listed } from './cases';
import { made, record, runHarness, sqliteLoad } from './harness';
import { Records } from './records';

// Besides cases.ts, each concern may keep its cases in a file of its own.
const more = import.meta.glob<{ cases: ContractCase[] }>('./*.cases.ts', { eager: true });
const cases = [...listed, ...Object.values(more).flatMap((module) => module.cases)];

it('the records the real program gives satisfy the page types', async () => {
  const scratch = mkdtempSync(join(tmpdir(), 'corvane-contract-'));
  const records = new Records();
  try {
    for (const [index, contract] of cases.entries()) {
      const dataDir = join(scratch, String(index));
      // The first run makes the library; the seed goes in after it.
      await made(dataDir);
      if (contract.seed) execFileSync('sqlite3', [...sqliteLoad, join(dataDir, 'corvane.db'), contract.seed]);
      contract.prepare?.(dataDir);
      record(records, contract.name, contract.commands, await runHarness(dataDir, contract.commands, contract.env));
    }
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
  expect(records.problems).toEqual([]);
  expect(records.typeErrors('.generated')).toBe('');
});

