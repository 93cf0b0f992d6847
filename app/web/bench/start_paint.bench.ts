// What the window's start costs its web process: the CPU it spends in the
// first 10 s after the page loaded (the WebDriver session begins once it
// has) and its memory then, for the program on an empty library and on one
// of 10,000 meetings, beside a bare WebKitGTK window of the same size
// (bare_window.cpp) showing an empty page, as WebKit sets it up and painted
// without compositing (as the program paints where there is no GPU). The
// sides take turns, ROUNDS times; each figure is the median of its rounds,
// the CPU is split by the process's threads (the software renderer's are
// "llvmpipe-…") and the memory by process and kind of mapping to show where
// they went. Goals: at most 3 CPU-seconds on 10,000 meetings; the whole
// program's idle proportional memory within 1.2 times the bare window's.
// Not a test: run by scripts/bench-window.
import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { copyFileSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { it } from 'vitest';
import { sourceDir, until, useWorld, type World } from '../tests/roads/road';
import { inputs, install, library } from './libraries';
import { median, sleep } from './page_probes';
import { processTree, proportionalByKind, proportionalBytes, residentBytes, webProcesses } from './web_process';

const bare = process.env.BENCH_BARE_WINDOW ?? join(sourceDir, 'build', 'app', 'bench-bare-window');
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const WINDOW_MS = 10_000;
const world = useWorld('bench-start-paint');

const mb = (bytes: number) => `${(bytes / 1e6).toFixed(1)} MB`;

// CPU ticks (hundredths of a second) of each of the process's threads, by
// the thread's name with its number left off ("llvmpipe-3" → "llvmpipe").
function threadTicks(pid: number): Map<string, number> {
  const ticks = new Map<string, number>();
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${task}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')).replace(/[-:]?\d+$/, '');
      const fields = stat.slice(stat.lastIndexOf(') ') + 2).split(' ');
      ticks.set(name, (ticks.get(name) ?? 0) + Number(fields[11]) + Number(fields[12]));
    } catch {
      // ended meanwhile
    }
  }
  return ticks;
}

interface Start {
  cpuSeconds: number;
  threads: Map<string, number>;
  webResident: number;
  programPss: number;
  // Proportional memory by process name ("corvane", "WebKitWebProces", …),
  // and each process's by kind of mapping.
  byProcess: Map<string, number>;
  byKind: Map<string, Map<string, number>>;
}

// The web process's work over the next 10 s, then its memory and the whole
// program's.
async function measure(program: number, web: number): Promise<Start> {
  const before = threadTicks(web);
  await sleep(WINDOW_MS);
  const after = threadTicks(web);
  const threads = new Map<string, number>();
  for (const [name, ticks] of after) threads.set(name, (ticks - (before.get(name) ?? 0)) / 100);
  const byProcess = new Map<string, number>();
  const byKind = new Map<string, Map<string, number>>();
  for (const pid of processTree(program)) {
    let name: string;
    try {
      name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    } catch {
      continue; // ended meanwhile
    }
    byProcess.set(name, (byProcess.get(name) ?? 0) + proportionalBytes(pid));
    const kinds = byKind.get(name) ?? new Map<string, number>();
    for (const [kind, bytes] of proportionalByKind(pid)) kinds.set(kind, (kinds.get(kind) ?? 0) + bytes);
    byKind.set(name, kinds);
  }
  return {
    cpuSeconds: [...threads.values()].reduce((sum, s) => sum + s, 0),
    threads,
    webResident: residentBytes(web),
    programPss: [...byProcess.values()].reduce((sum, bytes) => sum + bytes, 0),
    byProcess,
    byKind,
  };
}

async function bareWindow(w: World, args: string[]): Promise<Start> {
  const child: ChildProcess = spawn(bare, args, { env: w.env, stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    await new Promise<void>((done, fail) => {
      child.stdout!.on('data', (chunk: Buffer) => chunk.toString().includes('loaded') && done());
      child.once('exit', () => fail(new Error('the bare window ended')));
    });
    const web = await until('the bare window’s web process', () => webProcesses(child.pid!)[0]);
    return await measure(child.pid!, web);
  } finally {
    const gone = new Promise((done) => child.once('exit', done));
    child.kill('SIGTERM');
    await gone;
  }
}

// The program on `meetings` meetings, or on the library the world began
// with (`empty`, first run done and nothing recorded).
async function program(w: World, meetings: number, empty: string): Promise<Start> {
  await w.close();
  if (meetings > 0) install(w, inputs, await library(inputs, meetings));
  else {
    for (const suffix of ['', '-wal', '-shm']) rmSync(join(w.data, `corvane.db${suffix}`), { force: true });
    copyFileSync(empty, join(w.data, 'corvane.db'));
  }
  await w.open();
  const pid = await until('the program', () => w.programPid());
  const web = await until('the web process', () => webProcesses(pid)[0]);
  return measure(pid, web);
}

function threadWords(start: Start): string {
  return [...start.threads]
    .filter(([, s]) => s >= 0.05)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 5)
    .map(([name, s]) => `${name} ${s.toFixed(2)} s`)
    .join(', ');
}

it('the start paints once', { timeout: 40 * 60_000 }, async () => {
  const w = world();
  const empty = join(w.out, 'empty.db');
  execFileSync('sqlite3', [join(w.data, 'corvane.db'), `.backup ${empty}`]);
  const sides: Record<string, Start[]> = { bare: [], painted: [], empty: [], library: [] };
  for (let round = 0; round < ROUNDS; round++) {
    sides.bare!.push(await bareWindow(w, []));
    sides.painted!.push(await bareWindow(w, ['--no-compositing']));
    sides.empty!.push(await program(w, 0, empty));
    sides.library!.push(await program(w, 10_000, empty));
    for (const [name, starts] of Object.entries(sides))
      console.log(`bench: round ${round + 1}, ${name}: ${starts.at(-1)!.cpuSeconds.toFixed(2)} CPU-s (${threadWords(starts.at(-1)!)})`);
  }
  await w.close();
  const figure = (name: string, pick: (s: Start) => number) => median(sides[name]!.map(pick));
  const names = {
    bare: 'a bare web view',
    painted: 'a bare web view painted without compositing',
    empty: 'an empty library',
    library: '10,000 meetings',
  } as const;
  for (const [name, words] of Object.entries(names)) {
    const cpu = figure(name, (s) => s.cpuSeconds);
    const goal = name === 'library' ? `, goal ≤ 3: ${cpu <= 3 ? 'holds' : 'misses'}` : '';
    console.log(
      `bench: the first 10 s after the page loaded, ${words}: web process ${cpu.toFixed(2)} CPU-s${goal};` +
        ` web process ${mb(figure(name, (s) => s.webResident))} resident, the program's processes ${mb(figure(name, (s) => s.programPss))} proportional`,
    );
  }
  for (const name of ['bare', 'painted', 'empty'] as const) {
    const last = sides[name]!.at(-1)!;
    const parts = [...last.byProcess].sort((a, b) => b[1] - a[1]).map(([process, bytes]) => {
      const kinds = [...last.byKind.get(process)!].sort((a, b) => b[1] - a[1]).filter(([, k]) => k >= 0.5e6);
      return `${process} ${mb(bytes)} (${kinds.map(([kind, k]) => `${kind} ${mb(k)}`).join(', ')})`;
    });
    console.log(`bench: what holds the memory of ${names[name]}, by process: ${parts.join('; ')}`);
  }
  const ratio = figure('empty', (s) => s.programPss) / figure('bare', (s) => s.programPss);
  const painted = figure('empty', (s) => s.programPss) / figure('painted', (s) => s.programPss);
  console.log(
    `bench: idle memory of the program on an empty library, all its processes: ${ratio.toFixed(2)} times the bare web view's, goal ≤ 1.2: ${ratio <= 1.2 ? 'holds' : 'misses'};` +
      ` ${painted.toFixed(2)} times the bare web view's painted without compositing`,
  );
});
