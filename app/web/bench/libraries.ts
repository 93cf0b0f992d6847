// The libraries the library-scale benchmark opens, made once by
// bench-library (make_library.cpp, the core benchmarks' generator) into the
// benchmark's inputs folder and reused; each holds its meetings and two
// long ones, a talk of 3 minutes and one of 3 hours, whose recordings are
// silence of that length (the page fetches and decodes them as it would a
// real one; silence keeps the files small).
import { execFile } from 'node:child_process';
import { copyFileSync, existsSync, linkSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import type { WebDriver } from 'selenium-webdriver';
import { sourceDir, until, type World } from '../tests/roads/road';
import { present, ROW } from './page_probes';

const run = promisify(execFile);

// Where the libraries and their recordings are made once and kept.
export const inputs = process.env.BENCH_INPUTS ?? join(process.env.ROAD_OUT ?? join(tmpdir(), 'corvane-roads'), 'inputs');

const tool = process.env.BENCH_LIBRARY_TOOL ?? join(sourceDir, 'build', 'app', 'bench-library');

// The long meetings' lengths, in minutes.
export const TALKS = [3, 180] as const;

export interface Talk {
  minutes: number;
  id: string;
  words: number;
  turns: number;
}

export interface Library {
  meetings: number;
  file: string;
  talks: Talk[];
  // The meeting that started first: the list's last row.
  oldest: string;
}

// A recording of `minutes` of silence, as the program's mixed recordings are stored.
async function silence(inputs: string, minutes: number): Promise<string> {
  const file = join(inputs, `silence-${minutes}min.flac`);
  if (!existsSync(file)) {
    await run('sox', ['-n', '-r', '16000', '-c', '1', '-b', '16', `${file}.part.flac`, 'trim', '0', String(minutes * 60)]);
    renameSync(`${file}.part.flac`, file);
  }
  return file;
}

export async function library(inputs: string, meetings: number): Promise<Library> {
  mkdirSync(inputs, { recursive: true });
  const file = join(inputs, `library-${meetings}.db`);
  const about = join(inputs, `library-${meetings}.json`);
  if (!existsSync(file) || !existsSync(about)) {
    rmSync(`${file}.part`, { force: true });
    const { stdout } = await run(tool, [`${file}.part`, String(meetings), ...TALKS.map(String)], {
      maxBuffer: 1 << 20,
    });
    writeFileSync(about, stdout);
    renameSync(`${file}.part`, file);
  }
  const talks = readFileSync(about, 'utf8')
    .trim()
    .split('\n')
    .map((line) => JSON.parse(line) as Talk);
  for (const talk of talks) await silence(inputs, talk.minutes);
  const { stdout } = await run('sqlite3', [file, 'SELECT id FROM meetings ORDER BY started_at, id LIMIT 1;']);
  return { meetings, file, talks, oldest: stdout.trim() };
}

// Puts `library` in place of the world's library (the program must be
// closed), with each talk's recording in its meeting folder.
export function install(world: World, inputs: string, library: Library): void {
  for (const suffix of ['', '-wal', '-shm']) rmSync(join(world.data, `corvane.db${suffix}`), { force: true });
  rmSync(join(world.data, 'meetings'), { recursive: true, force: true });
  copyFileSync(library.file, join(world.data, 'corvane.db'));
  for (const talk of library.talks) {
    const folder = join(world.data, 'meetings', talk.id.toUpperCase());
    mkdirSync(folder, { recursive: true });
    const recording = join(inputs, `silence-${talk.minutes}min.flac`);
    try {
      linkSync(recording, join(folder, 'mix.flac'));
    } catch {
      copyFileSync(recording, join(folder, 'mix.flac'));
    }
  }
}

// Starts the program again on `library` and waits for its list.
export async function openOn(world: World, library: Library): Promise<WebDriver> {
  await world.close();
  install(world, inputs, library);
  const driver = await world.open();
  await until('the list', () => present(driver, ROW), 60);
  return driver;
}
