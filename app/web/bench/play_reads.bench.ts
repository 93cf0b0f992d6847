// What the program reads of a recording to play it, in the real program and
// window: the bytes its recordings' server reads (the rchar of its disk
// threads, "media disk", in /proc/<pid>/task; the program's own total, its
// database's reads among them, beside it) to open a meeting page and
// play 10 s from the start, then to seek to the middle on the position bar
// and play 10 s there, on the library benchmark's talks of 3 minutes and 3
// hours of speech (as the program's FLAC writer stores them); beside it, a
// bare web view (bare_player.cpp) given the program's server's address,
// which reads the file's head and plays about a second, twice. Also the
// longest frame in the 2 s after the first Play. Goals: each figure at most
// the part of the file played plus 5 MB, and no frame over 50 ms. Each try
// opens the page anew; BENCH_TRIES tries (default 2), each printed. Then a
// page left open 60 s and 180 s before its Play of 10 s, on the same talks:
// what was read by the end of the sit, and by the end of the Play
// ("play_reads -t 'left open'" runs only that). Not a test: run by
// scripts/bench-window.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { it } from 'vitest';
import { mediaServer } from '../tests/roads/page_commands';
import { until, useWorld } from '../tests/roads/road';
import { inputs, library, openOn, recordingOf, type Talk } from './libraries';
import { LOADING, PAUSE, PLAY, present, ROW, seekOnBar, sleep } from './page_probes';
import { bare, WATCH_MEDIA } from './players';

const TRIES = Number(process.env.BENCH_TRIES ?? 2);
const PLAYED_S = 10;
const ROOM_MB = 5;
// How long each page is left open, in seconds (BENCH_SITS, as 60,180).
const SITS_S = (process.env.BENCH_SITS ?? '60,180').split(',').map(Number);
const FRAME_GOAL_MS = 50;
const world = useWorld('bench-play-reads');

const mb = (bytes: number) => bytes / 1e6;
const rchar = (path: string) => Number(/^rchar:\s+(\d+)/m.exec(readFileSync(`${path}/io`, 'utf8'))?.[1] ?? 0);

interface Read {
  served: number;
  all: number;
}

// What the recordings' server and the whole program have read so far.
function readBytes(pid: number): Read {
  let served = 0;
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    const task = `/proc/${pid}/task/${tid}`;
    try {
      if (readFileSync(`${task}/comm`, 'utf8').trim() === 'media disk') served += rchar(task);
    } catch {
      // gone meanwhile
    }
  }
  return { served, all: rchar(`/proc/${pid}`) };
}

const since = (before: Read, after: Read): Read => ({ served: after.served - before.served, all: after.all - before.all });

// Waits until the page's media element has played `seconds` past `from`.
async function playedTo(driver: WebDriver, seconds: number): Promise<void> {
  await until(`${seconds} s played`, () =>
    driver.executeScript<boolean>('return !!window.__media && !window.__media.muted && window.__media.currentTime >= arguments[0];', seconds),
  90);
}

// Clicks Play and answers the longest gap between frames in the 2 s after.
async function playWatchingFrames(driver: WebDriver): Promise<number> {
  await driver.executeScript(
    `const play = document.querySelector(arguments[0]);
     window.__afterPlay = null;
     play.addEventListener('click', () => {
       const start = performance.now();
       let last = start, longest = 0;
       const frame = (time) => {
         longest = Math.max(longest, time - last);
         last = time;
         if (time - start < 2000) requestAnimationFrame(frame);
         else window.__afterPlay = longest;
       };
       requestAnimationFrame(frame);
     }, { capture: true, once: true });`,
    PLAY,
  );
  await driver.findElement(By.css(PLAY)).click();
  return until('2 s of frames', () => driver.executeScript<number | null>('return window.__afterPlay;'), 60);
}

// Opens the meeting page of `talk` from the list, its media watched, and
// waits for its recording to load; what was read before the click.
async function openMeetingPage(driver: WebDriver, pid: number, talk: Talk): Promise<Read> {
  await driver.executeScript('location.hash = arguments[0];', '#/meetings');
  await until('the list', () => present(driver, ROW));
  await driver.executeScript(WATCH_MEDIA);
  await sleep(1000);
  const before = readBytes(pid);
  await driver.executeScript('location.hash = arguments[0];', `#/meetings/${talk.id}`);
  await until('the recording loaded', async () => !(await present(driver, LOADING)) && (await present(driver, PLAY)), 120);
  return before;
}

interface Reads {
  openAndPlay: Read[];
  seekAndPlay: Read[];
  longestFrame: number[];
}

// Opens the meeting page of `talk` from the list, plays 10 s from its start,
// then moves the position bar to the middle and plays 10 s there.
async function programTry(driver: WebDriver, pid: number, talk: Talk, reads: Reads): Promise<void> {
  const before = await openMeetingPage(driver, pid, talk);
  // Past the player's warm-up, as a person reads the page before Play.
  await sleep(3000);
  reads.longestFrame.push(await playWatchingFrames(driver));
  await playedTo(driver, PLAYED_S);
  await driver.findElement(By.css(PAUSE)).click();
  await until('the pause', () => present(driver, PLAY));
  const opened = readBytes(pid);
  reads.openAndPlay.push(since(before, opened));
  const middleS = (talk.minutes * 60) / 2;
  await seekOnBar(driver, middleS);
  await sleep(500);
  await driver.findElement(By.css(PLAY)).click();
  await playedTo(driver, middleS + PLAYED_S);
  await driver.findElement(By.css(PAUSE)).click();
  await until('the pause', () => present(driver, PLAY));
  reads.seekAndPlay.push(since(opened, readBytes(pid)));
}

it('the player reads what it plays', { timeout: 60 * 60_000 }, async () => {
  const w = world();
  const lib = await library(inputs, 100);
  const driver = await openOn(w, lib);
  const pid = await until('the program', () => w.programPid());
  const { address } = await mediaServer(driver);
  const rows: string[] = [];
  for (const talk of lib.talks) {
    const file = recordingOf(inputs, talk.minutes);
    const size = statSync(file).size;
    const played = (size * PLAYED_S) / (talk.minutes * 60);
    const goal = played + ROOM_MB * 1e6;
    const reads: Reads = { openAndPlay: [], seekAndPlay: [], longestFrame: [] };
    for (let i = 0; i < TRIES; i++) await programTry(driver, pid, talk, reads);
    // The bare view from the program's own server, once per try.
    const servedAt = address + join(w.data, 'meetings', talk.id.toUpperCase(), 'mix.flac').split('/').map(encodeURIComponent).join('/');
    const bareReads: Read[] = [];
    for (let i = 0; i < TRIES; i++) {
      const before = readBytes(pid);
      await bare(w, servedAt, 'address', 1, 1000);
      bareReads.push(since(before, readBytes(pid)));
    }
    // A program whose disk threads have no name of their own (one built
    // before they had) is measured by all it reads.
    const named = [...reads.openAndPlay, ...reads.seekAndPlay].some((read) => read.served > 0);
    const measured = (read: Read) => (named ? read.served : read.all);
    const list = (values: Read[]) =>
      values
        .map((read) => `${mb(measured(read)).toFixed(1)} MB` + (named ? ` (the program ${mb(read.all).toFixed(1)} MB)` : ''))
        .join(', ');
    const verdict = (values: Read[]) => (values.every((read) => measured(read) <= goal) ? 'holds' : 'misses');
    const name = `${talk.minutes} min (${mb(size).toFixed(2)} MB, 10 s is ${mb(played).toFixed(2)} MB)`;
    rows.push(
      `bench: ${name}, open and play 10 s from the start: ${named ? 'its server' : 'the program'} read ${list(reads.openAndPlay)}; ` +
        `a bare web view, open and play about a second twice: ${list(bareReads)}; ` +
        `goal ≤ ${mb(goal).toFixed(2)} MB: ${verdict(reads.openAndPlay)}`,
      `bench: ${name}, seek to the middle and play 10 s: ${named ? 'its server' : 'the program'} read ${list(reads.seekAndPlay)}; ` +
        `goal ≤ ${mb(goal).toFixed(2)} MB: ${verdict(reads.seekAndPlay)}`,
      `bench: ${name}, longest frame in the 2 s after the first Play: ` +
        `${reads.longestFrame.map((ms) => `${ms.toFixed(0)} ms`).join(', ')}; goal ≤ ${FRAME_GOAL_MS} ms: ` +
        `${reads.longestFrame.every((ms) => ms <= FRAME_GOAL_MS) ? 'holds' : 'misses'}`,
    );
  }
  await w.close();
  for (const row of rows) console.log(row);
});

// Opens the meeting page of `talk` from the list, leaves it open `sitS`,
// then plays 10 s from its start; what was read from the click on the
// meeting to the end of the sit, and to the end of the Play.
async function sitTry(driver: WebDriver, pid: number, talk: Talk, sitS: number): Promise<{ sat: Read; played: Read }> {
  const before = await openMeetingPage(driver, pid, talk);
  await sleep(sitS * 1000);
  const sat = since(before, readBytes(pid));
  await driver.findElement(By.css(PLAY)).click();
  await playedTo(driver, PLAYED_S);
  await driver.findElement(By.css(PAUSE)).click();
  await until('the pause', () => present(driver, PLAY));
  return { sat, played: since(before, readBytes(pid)) };
}

it('a page left open reads only what it plays', { timeout: 120 * 60_000 }, async () => {
  const w = world();
  const lib = await library(inputs, 100);
  const driver = await openOn(w, lib);
  const pid = await until('the program', () => w.programPid());
  const rows: string[] = [];
  for (const talk of lib.talks) {
    const size = statSync(recordingOf(inputs, talk.minutes)).size;
    const played = (size * PLAYED_S) / (talk.minutes * 60);
    const goal = played + ROOM_MB * 1e6;
    for (const sitS of SITS_S) {
      const tries: { sat: Read; played: Read }[] = [];
      for (let i = 0; i < TRIES; i++) tries.push(await sitTry(driver, pid, talk, sitS));
      const named = tries.some(({ played }) => played.served > 0);
      const measured = (read: Read) => mb(named ? read.served : read.all);
      const list = (values: Read[]) => values.map((read) => `${measured(read).toFixed(1)} MB`).join(', ');
      const holds = tries.every(({ sat, played }) => measured(sat) <= mb(goal) && measured(played) <= mb(goal));
      rows.push(
        `bench: ${talk.minutes} min (${mb(size).toFixed(2)} MB), the page left open ${sitS} s, then play 10 s from the start: ` +
          `${named ? 'its server' : 'the program'} read ${list(tries.map(({ sat }) => sat))} by the end of the sit, ` +
          `${list(tries.map(({ played }) => played))} by the end of the Play; goal ≤ ${mb(goal).toFixed(2)} MB: ${holds ? 'holds' : 'misses'}`,
      );
    }
  }
  await w.close();
  for (const row of rows) console.log(row);
});
