// What both halves of the contract share: the answers and events the real
// program gave, written into a TypeScript file as literals that must satisfy
// the page's command and event types, and the compiler's verdict on it. A
// key the back end sends that the page does not know, or one the page needs
// that the back end leaves out, fails the check.
//
// An answer that is an error sentence has no record to check, so it passes
// only where the step names the sentence it expects: a case whose own
// arguments went wrong, or a state that refuses, would otherwise hide every
// key of the record it never got.
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

// One command of a case: its name, its arguments and, where the case means
// it to be refused, the sentence the refusal must contain.
export type Step = [command: string, args: Record<string, unknown>, refusal?: string];

export interface Answer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../..');

export class Records {
  private readonly lines: string[] = [
    "import type { CommandValue } from '../../../src/bridge/commands';",
    "import type { EventPayload } from '../../../src/bridge/event_types';",
    '',
  ];
  readonly problems: string[] = [];
  readonly answeredOk = new Set<string>();
  readonly eventsSeen = new Set<string>();

  event(label: string, name: string, payload: unknown): void {
    this.eventsSeen.add(name);
    this.lines.push(`// ${label}`, `void (${JSON.stringify(payload)} satisfies EventPayload<'${name}'>);`);
  }

  answer(label: string, [name, args, refusal]: Step, answer: Answer): void {
    const call = `${label}: ${name} ${JSON.stringify(args)}`;
    if (!answer.ok) {
      const sentence = String(answer.error);
      if (refusal === undefined) this.problems.push(`${call} was refused: "${sentence}"`);
      else if (!sentence.includes(refusal)) this.problems.push(`${call} was refused with "${sentence}", not "${refusal}"`);
      return;
    }
    if (refusal !== undefined) this.problems.push(`${call} answered, where "${refusal}" was expected`);
    this.answeredOk.add(name);
    this.lines.push(`// ${label}`, `void (${JSON.stringify(answer.value)} satisfies CommandValue<'${name}'>);`);
  }

  // The compiler's complaints about the records, empty when they all fit;
  // `folder` names the generated files' folder under this one.
  typeErrors(folder: string): string {
    const generated = join(here, folder);
    rmSync(generated, { recursive: true, force: true });
    mkdirSync(generated, { recursive: true });
    writeFileSync(join(generated, 'records.ts'), `${this.lines.join('\n')}\n`);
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
    return `${check.stdout}${check.stderr}${check.status === 0 ? '' : `(tsc ended with ${check.status})`}`;
  }
}
