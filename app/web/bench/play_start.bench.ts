// How long Play takes to start, in the real program and window beside a bare
// WebKitGTK window (bare_player.cpp) that plays the same FLAC as the page's
// player does, from a loopback server of the same kind as the program's,
// from its file: address and from the program's own server, all with the
// same display and sound server in one run. Each figure is the time from
// the Play (the click on the page's button a while after the page showed
// its player, read or not, as a person presses it: 1, 10 and 60 s; the
// bare window's play() as long
// after its element read the file, since the engine's first Play of a file
// waits about as long as the file sat read) to when the media's time moved,
// read from the media element on both sides: for the first Play after the
// meeting page opened, to when its time began to move steadily (the frame
// showing the first whole second played, less that second: the engine's
// time may tick by a millisecond and stand again), and for a second Play
// after a pause, to the first frame whose time has moved; over TRIES opened
// pages, compared by their mean, each try printed. After the second Play,
// a pause, a seek on the position bar to the middle of the recording and a
// Play half a second later are timed as a second Play is, with where the
// heard element began (goal: 95 % under 150 ms and none over a second,
// from the moment sought). The recordings are the
// library benchmark's talks of 3 minutes and 3 hours. Goal: the program's
// first Play within 150 ms, whatever the bare window does. The bare window
// plays from its file: address and from the program's server after the
// shortest wait only. Not a test: run by scripts/bench-window.
//
// Everything runs three times: on the sound server as the roads start it,
// whose null sink, with nothing playing, renders in blocks of two seconds
// and so starts any new stream up to two seconds late; with the server
// suspending idle sinks after 5 s, as desktop sound servers are set up; and
// with the sink kept rendering in 20 ms blocks by a silent stream, as a
// sound card's output takes a new stream at once.
//
// Then a recording written before the FLAC writer gave its files seek
// tables, the three-hour talk's, played from its middle and from 98 %.
//
// Then where a warm first Play from 0:00 is heard from, by the sound: the
// sink's monitor recorded around the Play and matched against the
// recording, beside a bare web view's element played from 0 ("play_start
// -t heard" runs only that).
import { execFile, spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, renameSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { By, type WebDriver } from 'selenium-webdriver';
import { it } from 'vitest';
import { mediaServer } from '../tests/roads/page_commands';
import { playerTime } from '../tests/roads/player_probes';
import { sqliteLoad, until, useWorld, type World } from '../tests/roads/road';
import { cutRecordingOf, inputs, library, oldRecordingOf, openOn, recordingOf } from './libraries';
import { LOADING, median, PAUSE, PLAY, POSITION, present, pressPause, ROW, seekOnBar, sleep } from './page_probes';
import { bare as barePlays, WATCH_MEDIA, type Starts } from './players';

const TRIES = Number(process.env.BENCH_TRIES ?? 3);
// How long the page sits before the first Play, in seconds (BENCH_WAITS, as
// 1,10,60).
const WAITS_S = (process.env.BENCH_WAITS ?? '1,10,60').split(',').map(Number);
const GOAL_MS = 150;
// A Play after a seek: how many of them may miss the goal, and the longest
// any may take.
const SEEK_PLAYS_UNDER = 0.95;
const SEEK_PLAY_LIMIT_MS = 1000;
// What a second Play that never started counts as.
const NEVER_MS = 60_000;
const world = useWorld('bench-play-start');

const mean = (values: number[]) => values.reduce((sum, v) => sum + v, 0) / values.length;
const underGoal = (values: number[]) =>
  `${values.filter((ms) => ms < GOAL_MS).length} of ${values.length} under ${GOAL_MS} ms`;

// A Play timed: its time to the sound (`ms`), where, in seconds, the heard
// element began (`fromS`) and, for an element told to read the file after
// the click, how long after the click it had the file's head (`headMs`).
interface PlayStart {
  ms: number;
  fromS: number;
  headMs: number | null;
}

// A click on Play through WebDriver, as a person's (the page plays only from
// one), timed inside the page from the click's event to the media's time
// moving, as the bare window times it: `first`, from the start to the frame
// whose heard time shows the first whole second played from where the heard
// element began (the element that stood at the click, heard at once, from
// where it stood; one read afresh, or muted until it reached its place,
// from its first heard frame), less that second (a warm-up's muted time is
// not the person's); else to the first frame whose time differs from where
// the heard element began.
// `limitS`: how long it may take (a first Play may stand as long as the page sat).
async function timedPlay(driver: WebDriver, first: boolean, limitS = 60): Promise<PlayStart> {
  await driver.executeScript(
    `const [selector, first] = arguments;
     const play = document.querySelector(selector);
     window.__playStart = null;
     play.addEventListener('click', () => {
       const start = performance.now();
       const stood = window.__media;
       const stoodAt = stood ? stood.currentTime : 0;
       let from = null;
       let wentMuted = false;
       let headMs = null;
       const look = () => {
         const media = window.__media;
         const heard = media && !media.muted && !media.paused;
         wentMuted ||= !!media && media.muted;
         if (heard && from === null) {
           from = media === stood && !wentMuted ? stoodAt : media.currentTime;
           if (media.__loadAt >= start && media.__headAt !== null) headMs = media.__headAt - start;
         }
         const at = heard ? media.currentTime : from;
         if (from !== null && (first ? at >= from + 1 : at !== from))
           window.__playStart = { ms: performance.now() - start - (first ? 1000 * (at - from) : 0), fromS: from, headMs };
         else requestAnimationFrame(look);
       };
       requestAnimationFrame(look);
     }, { capture: true, once: true });`,
    PLAY,
    first,
  );
  await driver.findElement(By.css(PLAY)).click();
  return until(
    'the time moving',
    () => driver.executeScript<PlayStart | null>('return window.__playStart;'),
    limitS,
  );
}

// Opens the meeting page of `id` from the list, then plays it twice, and
// once more after a seek to `middleS` during a pause; `began` gets the first
// Play timed, `sought` the one after the seek.
async function programTry(
  driver: WebDriver,
  id: string,
  waitMs: number,
  starts: Starts,
  waits: number[],
  began: PlayStart[],
  middleS: number,
  sought: PlayStart[],
): Promise<void> {
  await driver.executeScript('location.hash = arguments[0];', '#/meetings');
  await driver.executeScript(WATCH_MEDIA);
  await until('the list', () => present(driver, ROW));
  // When the page showed its player, to tell how long it then waited: a
  // person presses Play as soon as they see it, read or not.
  await driver.executeScript(
    `const [play] = arguments;
     window.__shownAt = null;
     const watch = new MutationObserver(() => {
       if (document.querySelector(play)) {
         window.__shownAt = performance.now();
         watch.disconnect();
       }
     });
     watch.observe(document.body, { subtree: true, childList: true, attributes: true });`,
    PLAY,
  );
  await driver.executeScript('location.hash = arguments[0];', `#/meetings/${id}`);
  await until('the player shown', () => present(driver, PLAY), 120);
  const shownMs = await driver.executeScript<number>('return performance.now() - window.__shownAt;');
  await sleep(Math.max(0, waitMs - shownMs));
  waits.push(await driver.executeScript<number>('return performance.now() - window.__shownAt;'));
  const first = await timedPlay(driver, true, waitMs / 1000 + 60);
  starts.first.push(first.ms);
  began.push(first);
  await sleep(500);
  await pressPause(driver);
  await sleep(500);
  starts.second.push(
    await timedPlay(driver, false).then(({ ms }) => ms, async () => {
      const shown = await driver.executeScript<string>(
        "return [document.querySelector('.player .time')?.textContent, window.__media?.currentTime].join(' ');",
      );
      console.log(`bench: a second Play never started: the player shows ${shown}`);
      return NEVER_MS;
    }),
  );
  await pressPause(driver);
  await sleep(500);
  await seekOnBar(driver, middleS);
  await sleep(500);
  sought.push(
    await timedPlay(driver, false).catch(() => {
      console.log('bench: a Play after a seek never started');
      return { ms: NEVER_MS, fromS: Number.NaN, headMs: null };
    }),
  );
  await driver.findElement(By.css(PAUSE)).click();
}

// The Plays after a seek to the middle (`middleS`) during a pause, against
// their goal, and where each began.
function seekLine(name: string, plays: PlayStart[], middleS: number) {
  const ms = plays.map((play) => play.ms);
  const under = ms.filter((each) => each < GOAL_MS).length;
  const holds = under >= SEEK_PLAYS_UNDER * ms.length && ms.every((each) => each <= SEEK_PLAY_LIMIT_MS);
  console.log(
    `bench: ${name}, Play after a seek to ${middleS} s during a pause: ${ms.map((each) => each.toFixed(0)).join(', ')} ms, ` +
      `mean ${mean(ms).toFixed(0)} ms (${under} of ${ms.length} under ${GOAL_MS} ms, longest ${Math.max(...ms).toFixed(0)} ms); ` +
      `began ${plays.map((play) => ((play.fromS - middleS) * 1000).toFixed(0)).join(', ')} ms from the moment sought; ` +
      `goal: ${SEEK_PLAYS_UNDER * 100} % under ${GOAL_MS} ms, none over ${SEEK_PLAY_LIMIT_MS} ms: ${holds ? 'holds' : 'misses'}`,
  );
}

function line(what: string, ours: number[], bare: number[], verdict: string) {
  const [o, b] = [mean(ours), mean(bare)];
  console.log(
    `bench: ${what}, mean: the program ${o.toFixed(0)} ms (${underGoal(ours)}), a bare web view ${b.toFixed(0)} ms` +
      ` (${underGoal(bare)}), ratio ${(o / b).toFixed(2)}${verdict}`,
  );
}

const SINKS = ['the sink idle', 'the server suspending idle sinks', 'the sink kept rendering'] as const;
type Sink = (typeof SINKS)[number];

// A silent stream with a 20 ms latency on the default sink, until killed;
// the sink takes its latency at its next block, within two seconds.
async function keepRendering(w: World) {
  const format = ['--raw', '--format=s16le', '--rate=16000', '--channels=1'];
  const keeper = spawn('pacat', ['--playback', '--latency-msec=20', ...format, '--volume=0', '/dev/zero'], {
    env: w.env,
    stdio: 'ignore',
  });
  await sleep(2500);
  return () => void keeper.kill();
}

// The sound server set up as `sink` says; gives a step that puts it back.
async function soundAs(w: World, sink: Sink): Promise<() => Promise<void> | void> {
  if (sink === 'the sink kept rendering') return keepRendering(w);
  if (sink === 'the sink idle') return () => {};
  // As desktop sound servers load it: an idle sink is suspended after 5 s.
  const module = (await w.sh('pactl', ['load-module', 'module-suspend-on-idle', 'timeout=5'])).trim();
  return async () => void (await w.sh('pactl', ['unload-module', module]));
}

it('Play starts at once however long the page sat open', { timeout: 240 * 60_000 }, async () => {
  const w = world();
  const lib = await library(inputs, 100);
  const driver = await openOn(w, lib);
  const { address } = await mediaServer(driver);
  const sides = new Map<string, Starts>();
  const side = (name: string) => sides.get(name) ?? sides.set(name, { first: [], second: [] }).get(name)!;
  // How long each Play came after the page showed its player, on both sides.
  const waited = new Map<string, number>();
  // Each first Play timed, the page having opened at the start, and each
  // Play after a seek to the middle during a pause.
  const began = new Map<string, PlayStart[]>();
  const sought = new Map<string, { middleS: number; plays: PlayStart[] }>();
  for (const sink of SINKS) {
    const putBack = await soundAs(w, sink);
    for (const talk of lib.talks) {
      const flac = recordingOf(inputs, talk.minutes);
      // The program's own server, with the address its page would give the player.
      const served = address + join(w.data, 'meetings', talk.id.toUpperCase(), 'mix.flac').split('/').map(encodeURIComponent).join('/');
      for (const waitS of WAITS_S) {
        const name = `${talk.minutes} min, ${sink}, Play ${waitS} s after the page showed`;
        console.log(`bench: ${name}`);
        const waits: number[] = [];
        began.set(name, []);
        const afterSeek = { middleS: talk.minutes * 30, plays: [] as PlayStart[] };
        sought.set(name, afterSeek);
        for (let i = 0; i < TRIES; i++)
          await programTry(driver, talk.id, waitS * 1000, side(`program ${name}`), waits, began.get(name)!, afterSeek.middleS, afterSeek.plays);
        waited.set(name, mean(waits));
        const kinds = [['loopback', flac, 'loopback'], ['file', flac, 'file'], ["program's server", served, 'address']] as const;
        for (const [kind, file, from] of waitS === WAITS_S[0] ? kinds : kinds.slice(0, 1)) {
          const starts = await barePlays(w, file, from, TRIES, mean(waits));
          side(`bare ${kind} ${name}`).first.push(...starts.first);
          side(`bare ${kind} ${name}`).second.push(...starts.second);
        }
      }
    }
    await putBack();
  }
  await w.close();
  for (const [name, ms] of waited) {
    const firsts = began.get(name)!;
    const afresh = firsts.flatMap(({ headMs }) => (headMs === null ? [] : [headMs]));
    console.log(
      `bench: ${name}: each first Play came ${ms.toFixed(0)} ms (mean) after it, and began ` +
        `${firsts.map(({ fromS }) => (fromS * 1000).toFixed(0)).join(', ')} ms into the recording; ` +
        (afresh.length === 0
          ? 'none read the file afresh'
          : `${afresh.length} read the file afresh and had its head ${afresh.map((head) => head.toFixed(0)).join(', ')} ms after the click`),
    );
  }
  for (const [name, starts] of sides)
    console.log(`bench: ${name}: first Play ${starts.first.map((ms) => ms.toFixed(0)).join(', ')} ms; second ${starts.second.map((ms) => ms.toFixed(0)).join(', ')} ms`);
  for (const name of waited.keys()) {
    const ours = side(`program ${name}`);
    const bareSide = (kind: string) => side(`bare ${kind} ${name}`);
    const verdict = `; goal: every first Play under ${GOAL_MS} ms: ${ours.first.every((ms) => ms < GOAL_MS) ? 'holds' : 'misses'}`;
    line(`${name}, first Play to the time moving steadily, from the loopback server`, ours.first, bareSide('loopback').first, verdict);
    if (sides.has(`bare file ${name}`)) {
      line(`${name}, first Play, the bare view from a file: address`, ours.first, bareSide('file').first, '');
      line(`${name}, first Play, the bare view from the program's server`, ours.first, bareSide("program's server").first, '');
    }
    const stuck = ours.second.filter((ms) => ms >= NEVER_MS).length;
    const started = `; every second Play started: ${stuck === 0 ? 'holds' : `misses (${stuck} never did)`}`;
    line(`${name}, second Play to the time moving, from the loopback server`, ours.second, bareSide('loopback').second, started);
    const { middleS, plays } = sought.get(name)!;
    seekLine(name, plays, middleS);
  }
});

// The old recording put in place of the talk's and of two other meetings'
// recordings before the program starts, those two made the newest, so that
// the pass at start is giving one of them a table (as in a library from
// before) when the talk's page is opened at the moment, as a click on a
// search hit opens it. Each try counts from that click: when the transcript and the player showed, then
// Play pressed as soon as the player shows, timed to the time moving
// steadily as a first Play is, and where the heard element began. Goal:
// every Play heard within a second of the click on it, or, where the player
// said it was getting the recording ready, within three seconds.
const FAR_GOAL_MS = 1000;
const READYING_GOAL_MS = 3000;
const READYING = '.said [role="status"]';
const FAR_AT = [
  ['the middle', 0.5],
  ['98 %', 0.98],
] as const;

it('an old recording without a seek table plays from a far moment within a second', { timeout: 60 * 60_000 }, async () => {
  const w = world();
  const lib = await library(inputs, 100);
  const talk = lib.talks.find((each) => each.minutes === 180)!;
  const old = oldRecordingOf(inputs, talk.minutes);
  let driver = await openOn(w, lib);
  const mixOf = (id: string) => join(w.data, 'meetings', id.toUpperCase(), 'mix.flac');
  const { stdout: newest } = await promisify(execFile)('sqlite3', [
    lib.file,
    `SELECT id FROM meetings WHERE status IN ('ready', 'failed') AND upper(id) NOT IN ` +
      `(${lib.talks.map(({ id }) => `'${id.toUpperCase()}'`).join(', ')}) ORDER BY started_at DESC LIMIT 2;`,
  ]);
  const others = newest.trim().split('\n');
  // The others made the newest meetings, so the pass at start is under way
  // on one of them when the talk's page is opened.
  await w.close();
  for (const id of others) {
    await promisify(execFile)('sqlite3', [
      ...sqliteLoad,
      join(w.data, 'corvane.db'),
      `UPDATE meetings SET started_at = (SELECT max(started_at) FROM meetings) + 60000 WHERE id = '${id}';`,
    ]);
  }
  const mixes = [talk.id, ...others].map(mixOf);
  const lengthMs = talk.minutes * 60_000;
  const rows: string[] = [];
  for (const [where, fraction] of FAR_AT) {
    const shown: { turnMs: number; playerMs: number }[] = [];
    const plays: (PlayStart & { pressMs: number; readying: boolean })[] = [];
    for (let i = 0; i < TRIES; i++) {
      await w.close();
      for (const mix of mixes) {
        mkdirSync(dirname(mix), { recursive: true });
        copyFileSync(old, `${mix}.old`);
        renameSync(`${mix}.old`, mix);
      }
      // On the disk, as a library from before holds them, not waiting in
      // the cache to be written while the program starts.
      await promisify(execFile)('sync');
      driver = await w.open();
      await driver.executeScript(WATCH_MEDIA);
      await until('the list', () => present(driver, ROW), 60);
      const atMs = Math.round(lengthMs * fraction);
      const clickedAt = Date.now();
      await driver.executeScript('location.hash = arguments[0];', `#/meetings/${talk.id}?at=${atMs}`);
      await until('the player', () => present(driver, PLAY), 120);
      const playerMs = Date.now() - clickedAt;
      await until('the transcript', () => present(driver, '.turn'), 120);
      shown.push({ turnMs: Date.now() - clickedAt, playerMs });
      const readying = (await driver.executeScript<string | null>(
        'return document.querySelector(arguments[0])?.textContent ?? null;',
        READYING,
      ))?.includes('Getting the recording ready') ?? false;
      const pressMs = Date.now() - clickedAt;
      const play = await timedPlay(driver, true, 30).catch(async () => {
        const said = await driver.executeScript<string>(
          "return [document.querySelector('.player .time')?.textContent, document.querySelector('.said [role=alert]')?.textContent].join(' ');",
        );
        console.log(`bench: a Play at ${where} of the old recording never moved: the player shows ${said}`);
        return { ms: NEVER_MS, fromS: Number.NaN, headMs: null };
      });
      plays.push({ ...play, pressMs, readying });
      if (await present(driver, PAUSE)) await driver.findElement(By.css(PAUSE)).click();
    }
    // A Play heard from elsewhere than its moment did not reach it.
    const askedS = (lengthMs * fraction) / 1000;
    const ms = plays.map(({ ms, fromS }) => (Math.abs(fromS - askedS) < 1 ? ms : NEVER_MS));
    const holds = plays.every((play, i) => ms[i]! < (play.readying ? READYING_GOAL_MS : FAR_GOAL_MS));
    rows.push(
      `bench: an old recording (no seek table), 3 h, two more in the pass at start, opened at ${where}, from the click on it: the player showed in ` +
        `${shown.map(({ playerMs }) => playerMs.toFixed(0)).join(', ')} ms, the transcript in ` +
        `${shown.map(({ turnMs }) => turnMs.toFixed(0)).join(', ')} ms; Play pressed at ` +
        `${plays.map(({ pressMs, readying }) => `${pressMs.toFixed(0)}${readying ? ' (getting it ready)' : ''}`).join(', ')} ms, ` +
        `heard at ${plays.map(({ pressMs }, i) => (pressMs + ms[i]!).toFixed(0)).join(', ')} ms ` +
        `(${ms.map((each) => each.toFixed(0)).join(', ')} ms after the press), ` +
        `from ${plays.map(({ fromS }) => fromS.toFixed(1)).join(', ')} s (asked ${askedS.toFixed(1)} s); ` +
        `goal: every Play heard within ${FAR_GOAL_MS} ms of its press, or ${READYING_GOAL_MS} ms while the player ` +
        `gets the recording ready: ${holds ? 'holds' : 'misses'}`,
    );
  }
  await w.close();
  for (const row of rows) console.log(row);
});

// A warm first Play from 0:00 heard, as the sink's monitor records it: where
// in the recording the first sound comes from, for the program's page (the
// 3-minute talk's, its Play 8 s after the page showed it read, past its
// warm-up) and for a bare web view's element played from 0 from the
// program's server, on the three sound servers above, BENCH_TRIES each,
// with whether each Play played the warmed-up element or read the file
// afresh. Goal: the program's first sound within 20 ms of where the bare
// view's begins.
const HEARD_RATE = 16_000;
const HEARD_GOAL_MS = 20;
// A captured sample louder than this is sound (the null sink's monitor is
// exact zeros otherwise).
const SOUND_LEVEL = 300;
const sox = promisify(execFile);

// The recording's first two seconds, as the monitor is recorded.
async function opening(flac: string): Promise<Int16Array> {
  const { stdout } = await sox('sox', [flac, '-t', 'raw', '-r', String(HEARD_RATE), '-c', '1', '-b', '16', '-e', 'signed', '-', 'trim', '0', '2'], {
    encoding: 'buffer',
    maxBuffer: 1 << 24,
  });
  return new Int16Array(stdout.buffer, stdout.byteOffset, stdout.length / 2);
}

// Records the default sink's monitor while `during` runs.
async function heardDuring(w: World, during: () => Promise<unknown>): Promise<Int16Array> {
  const file = join(w.out, 'heard.raw');
  rmSync(file, { force: true });
  const format = ['--raw', '--format=s16le', `--rate=${HEARD_RATE}`, '--channels=1', '--latency-msec=10'];
  const recorder = spawn('parec', ['-d', '@DEFAULT_MONITOR@', ...format, file], { env: w.env, stdio: 'ignore' });
  await sleep(700);
  await during();
  await sleep(300);
  const ended = new Promise((done) => recorder.once('exit', done));
  recorder.kill();
  await ended;
  const bytes = readFileSync(file);
  return new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 2));
}

// Where in the recording (`file`) the first sound of `heard` comes from, in
// seconds: the quarter second from just before that sound matched, by
// normalised cross-correlation, against the recording's first second.
function firstSoundFrom(heard: Int16Array, file: Int16Array): number | null {
  const onset = heard.findIndex((sample) => Math.abs(sample) > SOUND_LEVEL);
  if (onset < 0) return null;
  const lead = Math.round(0.01 * HEARD_RATE);
  const window = heard.subarray(Math.max(0, onset - lead), Math.max(0, onset - lead) + HEARD_RATE / 4);
  const energy = (values: ArrayLike<number>, from: number, count: number) => {
    let sum = 0;
    for (let i = 0; i < count; i++) sum += values[from + i]! * values[from + i]!;
    return sum;
  };
  const own = energy(window, 0, window.length);
  let best = { lag: 0, score: -Infinity };
  for (let lag = 0; lag + window.length <= file.length && lag <= HEARD_RATE; lag++) {
    let dot = 0;
    for (let i = 0; i < window.length; i++) dot += window[i]! * file[lag + i]!;
    const score = dot / Math.sqrt(own * energy(file, lag, window.length) || 1);
    if (score > best.score) best = { lag, score };
  }
  return (best.lag + Math.min(lead, onset)) / HEARD_RATE;
}

// The meeting page of `id` opened from the list, its recording read, with
// the page's own element watched only: not one of a page before.
async function openFresh(driver: WebDriver, id: string, atS?: number): Promise<void> {
  await driver.executeScript('location.hash = arguments[0];', '#/meetings');
  await until('the list', () => present(driver, ROW));
  await driver.executeScript(`${WATCH_MEDIA}; window.__media = null;`);
  const at = atS === undefined ? '' : `?at=${Math.round(atS * 1000)}`;
  await driver.executeScript('location.hash = arguments[0];', `#/meetings/${id}${at}`);
  await until('the recording loaded', async () => !(await present(driver, LOADING)) && (await present(driver, PLAY)), 120);
}

it('a warm first Play from 0:00 is heard from where a bare element starts', { timeout: 60 * 60_000 }, async () => {
  const w = world();
  const lib = await library(inputs, 100);
  const talk = lib.talks.find((each) => each.minutes === 3)!;
  const flac = recordingOf(inputs, talk.minutes);
  const file = await opening(flac);
  const fileSound = file.findIndex((sample) => Math.abs(sample) > SOUND_LEVEL) / HEARD_RATE;
  const driver = await openOn(w, lib);
  const { address } = await mediaServer(driver);
  const served = address + join(w.data, 'meetings', talk.id.toUpperCase(), 'mix.flac').split('/').map(encodeURIComponent).join('/');
  const rows: string[] = [];
  const shown = (values: (number | null)[]) => values.map((s) => (s === null ? 'nothing' : `${(s * 1000).toFixed(0)} ms`)).join(', ');
  for (const sink of SINKS) {
    const putBack = await soundAs(w, sink);
    const ours: (number | null)[] = [];
    const bares: (number | null)[] = [];
    // Whether each Play played the element warmed up, or read the file
    // afresh (the warm-up not over, or given up).
    const played: string[] = [];
    for (let i = 0; i < TRIES; i++) {
      await openFresh(driver, talk.id);
      await sleep(8000);
      await driver.executeScript('window.__warm = window.__media;');
      const heard = await heardDuring(w, async () => {
        await driver.findElement(By.css(PLAY)).click();
        await sleep(2500);
        await driver.findElement(By.css(PAUSE)).click();
      });
      ours.push(firstSoundFrom(heard, file));
      played.push((await driver.executeScript<boolean>('return window.__media === window.__warm;')) ? 'warm' : 'afresh');
      bares.push(firstSoundFrom(await heardDuring(w, () => barePlays(w, served, 'address', 1, 1000)), file));
    }
    await putBack();
    const holds = ours.every((s, i) => s !== null && bares[i] !== null && (s - bares[i]!) * 1000 <= HEARD_GOAL_MS);
    rows.push(
      `bench: 3 min, ${sink}, a warm first Play from 0:00, heard: the program's first sound is the recording from ${shown(ours)} (${played.join(', ')}); ` +
        `a bare web view's from ${shown(bares)} (the file's own first sound at ${(fileSound * 1000).toFixed(0)} ms); ` +
        `goal: within ${HEARD_GOAL_MS} ms of the bare view's: ${holds ? 'holds' : 'misses'}`,
    );
  }
  await w.close();
  for (const row of rows) console.log(row);
});

// Seeks while playing: the position bar moved while the recording plays, to
// SEEKS moments spread over the whole of it, one every 1.5 s, on the sound
// server as the roads start it. Each is timed inside the page from the
// bar's input to the first frame whose heard element (playing, not muted,
// not seeking) shows a time past the moment sought and within a second of
// it. Goal: every one within 150 ms, and none stands again once heard: a
// `waiting` from its element before the next seek is a halt a person
// hears, however soon the time first moved.
const SEEKS = Number(process.env.BENCH_SEEKS ?? 40);
const SEEK_GAP_MS = 1500;

// One seek on the bar to `atS`, timed; NEVER_MS when it is not heard from
// there within 10 s. Its element's halts once heard are kept in the page
// (`seekHalts`).
async function timedSeek(driver: WebDriver, atS: number): Promise<number> {
  await driver.executeScript(
    `const [selector, atS] = arguments;
     window.__sought = null;
     window.__halts = [];
     const bar = document.querySelector(selector);
     const start = performance.now();
     const media = window.__media;
     if (window.__haltsOf !== media) {
       window.__haltsOf = media;
       media?.addEventListener('waiting', () => {
         if (window.__sought !== null) window.__halts.push(performance.now() - window.__soughtStart);
       });
     }
     window.__soughtStart = start;
     const look = () => {
       const media = window.__media;
       const heard = media && !media.muted && !media.paused && !media.seeking;
       if (heard && media.currentTime > atS && media.currentTime < atS + 1) window.__sought = performance.now() - start;
       else if (performance.now() - start < 10000) requestAnimationFrame(look);
     };
     bar.value = String(atS * 1000);
     bar.dispatchEvent(new Event('input', { bubbles: true }));
     requestAnimationFrame(look);`,
    POSITION,
    atS,
  );
  return until('the seek heard', () => driver.executeScript<number | null>('return window.__sought;'), 15).catch(() => NEVER_MS);
}

// When the last seek's element stood again after it was heard, in ms from
// the seek; empty when it played on.
async function seekHalts(driver: WebDriver): Promise<number[]> {
  return driver.executeScript<number[]>('return window.__halts ?? [];');
}

it('a seek while playing is heard from the new moment at once', { timeout: 60 * 60_000 }, async () => {
  const w = world();
  const lib = await library(inputs, 100);
  const driver = await openOn(w, lib);
  const rows: string[] = [];
  for (const talk of lib.talks) {
    await openFresh(driver, talk.id);
    await sleep(2000);
    await timedPlay(driver, false);
    const lengthS = talk.minutes * 60;
    const seeks: number[] = [];
    const halted: string[] = [];
    for (let i = 0; i < SEEKS; i++) {
      // Spread over the recording, never twice near the same place.
      const atS = Math.round(lengthS * (0.05 + ((i * 0.618034) % 1) * 0.9));
      seeks.push(await timedSeek(driver, atS));
      await sleep(SEEK_GAP_MS);
      const halts = await seekHalts(driver);
      if (halts.length > 0) halted.push(`${atS} s at ${halts.map((ms) => ms.toFixed(0)).join(' and ')} ms`);
    }
    await driver.findElement(By.css(PAUSE)).click();
    const under = seeks.filter((ms) => ms < GOAL_MS).length;
    const holds = under === seeks.length && halted.length === 0;
    rows.push(
      `bench: ${talk.minutes} min, the sink idle, ${SEEKS} seeks while playing, to the time moving on from the moment sought: ` +
        `${seeks.map((ms) => ms.toFixed(0)).join(', ')} ms; median ${median(seeks).toFixed(0)} ms, longest ${Math.max(...seeks).toFixed(0)} ms ` +
        `(${under} of ${seeks.length} under ${GOAL_MS} ms); stood again once heard: ${halted.length === 0 ? 'none' : halted.join(', ')}; ` +
        `goal: every one under ${GOAL_MS} ms and none standing again: ${holds ? 'holds' : 'misses'}`,
    );
  }
  await w.close();
  for (const row of rows) console.log(row);
});

// A recording cut short, as a recorder stopped by a crash leaves it: the
// three-hour talk's old recording (no seek table) with its frames ending
// at 60 % (1 h 48 min) while its header still says 3 h. Its page opened at
// moments it holds, as a search hit opens it, and Play pressed, timed as a
// first Play is; then seeks while playing to moments it holds, timed as
// above. Goal: every one heard from its moment within a second.
const CUT_KEPT = 0.6;
const CUT_OPENED_AT = [0.1, 0.5, 0.93];
const CUT_SEEKS = 12;
const CUT_GOAL_MS = 1000;

it('a recording cut short plays from a moment it holds within a second', { timeout: 60 * 60_000 }, async () => {
  const w = world();
  const lib = await library(inputs, 100);
  const talk = lib.talks.find((each) => each.minutes === 180)!;
  const cut = cutRecordingOf(inputs, talk.minutes, CUT_KEPT);
  await openOn(w, lib);
  await w.close();
  const mix = join(w.data, 'meetings', talk.id.toUpperCase(), 'mix.flac');
  copyFileSync(cut, `${mix}.cut`);
  renameSync(`${mix}.cut`, mix);
  rmSync(`${mix}.no-seek-table`, { force: true });
  const driver = await w.open();
  await until('the list', () => present(driver, ROW), 60);
  // The first page that opens it finds it cut, and notes the length its
  // frames play.
  await openFresh(driver, talk.id);
  const heldS = (
    await until('the player to know the length it plays', async () => {
      const time = await playerTime(driver);
      return time.of > 0 && time.of < talk.minutes * 60 ? time : null;
    }, 300)
  ).of;
  const opened: string[] = [];
  const misses: number[] = [];
  for (const fraction of CUT_OPENED_AT) {
    const atS = Math.round(heldS * fraction);
    await openFresh(driver, talk.id, atS);
    const play = await timedPlay(driver, true, 30).catch(() => ({ ms: NEVER_MS, fromS: Number.NaN, headMs: null }));
    const ms = Math.abs(play.fromS - atS) < 1 ? play.ms : NEVER_MS;
    if (ms >= CUT_GOAL_MS) misses.push(ms);
    opened.push(`${atS} s: ${ms.toFixed(0)} ms, from ${play.fromS.toFixed(1)} s`);
    if (await present(driver, PAUSE)) await driver.findElement(By.css(PAUSE)).click();
  }
  await openFresh(driver, talk.id);
  await timedPlay(driver, false);
  const seeks: number[] = [];
  for (let i = 0; i < CUT_SEEKS; i++) {
    const atS = Math.round(heldS * (0.05 + ((i * 0.618034) % 1) * 0.9));
    seeks.push(await timedSeek(driver, atS));
    await sleep(SEEK_GAP_MS);
  }
  await driver.findElement(By.css(PAUSE)).click();
  await w.close();
  const under = seeks.filter((ms) => ms < CUT_GOAL_MS).length;
  const holds = misses.length === 0 && under === seeks.length;
  console.log(
    `bench: a recording cut short (its header ${talk.minutes} min, its frames ${(heldS / 60).toFixed(0)} min), ` +
      `its page opened at a moment and played, from the press to the moment heard: ${opened.join('; ')}; ` +
      `${CUT_SEEKS} seeks while playing: ${seeks.map((ms) => ms.toFixed(0)).join(', ')} ms, median ${median(seeks).toFixed(0)} ms ` +
      `(${under} of ${seeks.length} under ${CUT_GOAL_MS} ms); goal: every one within ${CUT_GOAL_MS} ms: ${holds ? 'holds' : 'misses'}`,
  );
});
