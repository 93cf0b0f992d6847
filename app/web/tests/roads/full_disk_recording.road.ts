// A recording whose disk fills while it runs: the program runs with its
// library on a file system a little over the gigabyte a recording needs to
// start, which a file then fills. The recording stops within seconds and
// the window says that the disk is full, when it stopped and how much room
// its transcription waits for. For the minute
// the disk stays full the meeting neither fails nor reads as recording or
// being transcribed: its row and its page say it waits for room, and its
// page how much. Once the file leaves that room free, and not more, it is
// transcribed by itself, with the length it was recorded to, without a
// press or a new start, and the promise to do so goes.
import { copyFileSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, truncateSync } from 'node:fs';
import { join } from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { describe, expect, it } from 'vitest';
import { elapsedSeconds } from './floating_windows';
import { bodyText, click, control, find, smallDiskProgram, sqliteLoad, text, until, useWorld, type World } from './road';

const run = promisify(execFile);

// The gigabyte a recording needs to start, and room for the seed and what
// the start writes. The file system lives in memory, so the road holds about
// that much while the disk is full.
const disk = smallDiskProgram('full_disk_recording', 1024 * 1024 * 1024 + 96 * 1024 * 1024);
const world = useWorld('full_disk_recording', { models: true, program: disk.program });

// A path of the program's library as the program sees it.
function inside(path: string): string {
  return `/proc/${readFileSync(disk.pidFile, 'utf8').trim()}/root${path}`;
}

// A query of the program's library. SQLite follows the links in a path, so
// it cannot open the library where the program sees it: it reads a copy.
async function library(w: World, statement: string): Promise<string> {
  const copy = join(w.out, 'library-copy');
  rmSync(copy, { recursive: true, force: true });
  mkdirSync(copy);
  for (const file of ['corvane.db', 'corvane.db-wal'])
    if (existsSync(inside(join(w.data, file)))) copyFileSync(inside(join(w.data, file)), join(copy, file));
  const { stdout } = await run('sqlite3', [...sqliteLoad, join(copy, 'corvane.db'), statement]);
  return stdout.trim();
}

// How long the road keeps the disk full after the recording stopped.
const HELD_FULL_MS = 60_000;

describe('a recording on a disk that fills', () => {
  it('stops, says so and when, waits for room while the disk stays full, and is transcribed once there is room', async () => {
    const w = world();
    const driver = await w.open();
    await find(driver, control('Record'), 'the Record button', 60);

    const speech = join(w.out, 'speech.wav');
    await w.sh('espeak-ng', ['-w', speech, 'We agreed to ship the new recorder on Friday, and to test it first.']);

    await click(driver, control('Record'), 'the Record button');
    await until('the library to record', async () => (await library(w, 'SELECT status FROM meetings')) === 'recording');
    w.spawn('paplay', ['-d', 'micfeed', speech]);
    await find(driver, control('Stop'), 'the Stop button');
    await until('a few seconds recorded', async () => (await elapsedSeconds(driver)) >= 3, 30);

    // dd ends with "No space left on device" once the disk is full.
    const fill = inside(join(w.data, 'fill'));
    await run('dd', ['if=/dev/zero', `of=${fill}`, 'bs=1M']).catch(() => undefined);

    const stopSentence =
      /The disk is full, so the recording stopped at (\d+):(\d\d)\. What was recorded until then is kept and will be transcribed once (\d+) MB is free\./;
    const told = await until('the window to say the disk is full', async () => stopSentence.exec(await bodyText(driver)), 20);
    const stoppedAtMs = (Number(told[1]) * 60 + Number(told[2])) * 1000;
    await find(driver, control('Record'), 'the Record button back', 10);
    expect(await bodyText(driver)).not.toContain('did not stop cleanly');

    const hopeless = async () =>
      (await library(w, "SELECT 'failed: ' || coalesce(error, '') FROM meetings WHERE status = 'failed'")) || null;
    // The disk stays full: the meeting waits, and says so, the whole time.
    const waiting = 'Waiting for room on the disk';
    await until('the row to say the meeting waits for room', async () => (await bodyText(driver)).includes(waiting), 20);
    const heldUntil = Date.now() + HELD_FULL_MS;
    while (Date.now() < heldUntil) {
      const failed = await hopeless();
      if (failed) throw new Error(`the meeting ended while the disk was full: ${failed}`);
      const shown = await bodyText(driver);
      expect(shown).toContain(waiting);
      expect(shown).not.toMatch(/Transcribing|Processing|Failed/);
      await new Promise((resolve) => setTimeout(resolve, 1000));
    }
    await click(driver, control('Untitled meeting'), 'the waiting meeting');
    await find(driver, text('The disk is full, so this meeting waits to be transcribed.'), 'the page saying it waits');
    const wanted = /it is transcribed once (\d+) MB is free\./.exec(await bodyText(driver));
    if (!wanted) throw new Error(`the page names no room it waits for: ${await bodyText(driver)}`);
    // A few seconds of audio: the margin and little more, nowhere near the
    // 200 MB a running recording stops below.
    const wantedMb = Number(wanted[1]);
    // The banner named the same room.
    expect(Number(told[3])).toBe(wantedMb);
    expect(wantedMb).toBeGreaterThanOrEqual(16);
    expect(wantedMb).toBeLessThan(24);
    expect(await bodyText(driver)).not.toContain('Still recording');
    await driver.navigate().back();
    await find(driver, text(waiting), 'the list again');

    // The room it asks for and a little for the log, and no more.
    truncateSync(fill, statSync(fill).size - (wantedMb + 4) * 1024 * 1024);
    await until(
      'the meeting ready',
      async () => (await library(w, 'SELECT status FROM meetings')) === 'ready' && (await bodyText(driver)).includes('Ready'),
      180,
      hopeless,
    );
    // There was room, so the promise is gone with the banner that made it.
    expect(await bodyText(driver)).not.toMatch(stopSentence);
    // The length it was recorded to: the second the window named.
    const duration = Number(await library(w, 'SELECT duration_ms FROM meetings'));
    expect(duration).toBeGreaterThanOrEqual(stoppedAtMs);
    expect(duration).toBeLessThan(stoppedAtMs + 1000);
  }, 420_000);
});
