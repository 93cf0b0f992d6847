// The libraries the library-scale benchmark opens, made once by
// bench-library (make_library.cpp, the core benchmarks' generator) into the
// benchmark's inputs folder and reused; each holds its meetings and two
// long ones, a talk of 3 minutes and one of 3 hours, whose recordings are
// speech of that length written by the program's own FLAC writer, as its
// recordings are stored (a player reads them as it would a real one's).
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

const flacTool = process.env.BENCH_FLAC_TOOL ?? join(sourceDir, 'build', 'app', 'bench-flac');

// Some seven minutes of speech, said again as long as a recording lasts.
const SAID = Array.from(
  { length: 40 },
  (_, i) =>
    `The quarterly budget review starts with the figures from the northern office, then we look at hiring, ` +
    `the product road map and the open questions from last week. Item ${i + 1}.`,
).join(' ');

// The recording of a talk of `minutes`.
export const recordingOf = (inputs: string, minutes: number) => join(inputs, `speech-${minutes}min.flac`);

// The recording of a talk as the FLAC writer wrote it before it gave its
// files seek tables: the marker and STREAMINFO, marked the last block, then
// the same frames. Made once from the talk's recording.
export function oldRecordingOf(inputs: string, minutes: number): string {
  const file = join(inputs, `speech-${minutes}min-no-seek-table.flac`);
  if (existsSync(file)) return file;
  const written = readFileSync(recordingOf(inputs, minutes));
  const STREAM_HEAD = 42;
  if ((written[STREAM_HEAD]! & 0x7f) !== 3) throw new Error('the talk\'s recording has no seek table after STREAMINFO');
  const head = Buffer.from(written.subarray(0, STREAM_HEAD));
  head.writeUInt8(head.readUInt8(4) | 0x80, 4);
  const frames = written.subarray(STREAM_HEAD + 4 + written.readUIntBE(STREAM_HEAD + 1, 3));
  writeFileSync(`${file}.part`, Buffer.concat([head, frames]));
  renameSync(`${file}.part`, file);
  return file;
}

// The same recording cut short, as a recorder stopped by a crash or a full
// disk leaves it: its header still says `minutes`, its frames end `kept` of
// the way through (mid-frame, where the writer stopped). It can never get a
// seek table. Made once from the old recording.
export function cutRecordingOf(inputs: string, minutes: number, kept: number): string {
  const file = join(inputs, `speech-${minutes}min-cut-${Math.round(kept * 100)}.flac`);
  if (existsSync(file)) return file;
  const whole = readFileSync(oldRecordingOf(inputs, minutes));
  writeFileSync(`${file}.part`, whole.subarray(0, Math.round(whole.length * kept)));
  renameSync(`${file}.part`, file);
  return file;
}

// A recording of `minutes` of speech, as the program's mixed recordings are stored.
async function speech(inputs: string, minutes: number): Promise<string> {
  const file = recordingOf(inputs, minutes);
  if (!existsSync(file)) {
    const said = join(inputs, 'said.wav');
    const wav = `${file}.part.wav`;
    if (!existsSync(said)) await run('espeak-ng', ['-s', '160', '-w', said, SAID]);
    await run('sox', [said, '-r', '16000', '-c', '1', '-b', '16', wav, 'repeat', String(Math.ceil(minutes / 7)), 'trim', '0', String(minutes * 60)]);
    await run(flacTool, [wav, `${file}.part`]);
    rmSync(wav);
    renameSync(`${file}.part`, file);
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
  for (const talk of talks) await speech(inputs, talk.minutes);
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
    const recording = recordingOf(inputs, talk.minutes);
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
