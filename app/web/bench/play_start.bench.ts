// How long Play takes to start, in the real program and window beside a bare
// WebKitGTK window (bare_player.cpp) that plays the same FLAC as the page's
// player does, from a loopback server of the same kind as the program's,
// from its file: address and from the program's own server, all with the
// same display and sound server in one run. Each figure is the time from
// the Play (the click on the page's button about a second after the page
// showed the recording read; the bare window's play() as long after its
// element read the file, since the engine's first Play of a file waits about
// as long as the file sat read): for the first Play after the meeting
// page opened, to when its time began to move steadily (the frame showing
// the first whole second played, less that second: the engine's time may
// tick by a millisecond and stand again), and for a second Play after a
// pause, to the first frame whose time has moved; over TRIES opened pages,
// compared by their mean, each try printed. The recordings are the library
// benchmark's talks of 3 minutes and 3 hours. Goals: the program's first
// Play within 1.2 times the bare window's from the loopback server, and
// under 300 ms where the bare window's is. Not a test: run by
// scripts/bench-window.
//
// Everything runs twice: on the sound server as the roads start it, whose
// null sink, with nothing playing, renders in blocks of two seconds and so
// starts any new stream up to two seconds late, and with that sink kept
// rendering in 20 ms blocks by a silent stream, as a sound card's output
// takes a new stream at once.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { it } from 'vitest';
import { mediaServer } from '../tests/roads/page_commands';
import { sourceDir, until, useWorld, type World } from '../tests/roads/road';
import { inputs, library, openOn } from './libraries';
import { LOADING, PAUSE, PLAY, present, ROW, sleep } from './page_probes';

const barePlayer = process.env.BENCH_BARE_PLAYER ?? join(sourceDir, 'build', 'app', 'bench-bare-player');
const TRIES = Number(process.env.BENCH_TRIES ?? 7);
const world = useWorld('bench-play-start');

interface Starts {
  first: number[];
  second: number[];
}

const mean = (values: number[]) => values.reduce((sum, v) => sum + v, 0) / values.length;
const under300 = (values: number[]) => `${values.filter((ms) => ms < 300).length} of ${values.length} under 300 ms`;

// TRIES plays of `flac` in one bare window, each a media element of its own:
// from its own loopback server, its file: address, or an http: address.
// Each plays `waitMs` after its file was read.
async function bare(w: World, flac: string, from: 'loopback' | 'file' | 'address', waitMs: number): Promise<Starts> {
  const args = [flac, from === 'file' ? '--file' : '--loopback', String(TRIES), String(Math.round(waitMs))];
  const child = spawn(barePlayer, args, { env: w.env, stdio: ['ignore', 'pipe', 'ignore'] });
  const starts: Starts = { first: [], second: [] };
  let text = '';
  await new Promise<void>((done, fail) => {
    child.stdout!.on('data', (chunk: Buffer) => (text += chunk.toString()));
    child.once('exit', () => (text.includes('done') ? done() : fail(new Error(`the bare player said: ${text}`))));
  });
  for (const line of text.split('\n').filter((l) => l.startsWith('{'))) {
    const figures = JSON.parse(line) as { first: number; second: number };
    starts.first.push(figures.first);
    starts.second.push(figures.second);
  }
  return starts;
}

// A click on Play through WebDriver, as a person's (the page plays only from
// one), timed inside the page from the click's event: `steady`, to the frame
// whose clock shows the first whole second played, less that second (the
// page plays from the start); else to the first frame whose player button
// says the sound has begun (not busy any more: the player's time has moved).
async function timedPlay(driver: WebDriver, steady: boolean): Promise<number> {
  await driver.executeScript(
    `const [selector, steady] = arguments;
     const play = document.querySelector(selector);
     const clock = () => document.querySelector('.player .time span')?.textContent;
     const from = clock();
     window.__playStart = null;
     play.addEventListener('click', () => {
       const start = performance.now();
       const look = () => {
         const button = document.querySelector('.player .play');
         const moved = steady
           ? clock() !== from
           : button && button.getAttribute('aria-label') === 'Pause' && button.getAttribute('aria-busy') !== 'true';
         if (moved) window.__playStart = performance.now() - start - (steady ? 1000 : 0);
         else requestAnimationFrame(look);
       };
       requestAnimationFrame(look);
     }, { capture: true, once: true });`,
    PLAY,
    steady,
  );
  await driver.findElement(By.css(PLAY)).click();
  return until('the time moving', () => driver.executeScript<number | null>('return window.__playStart;'), 60);
}

// Opens the meeting page of `id` from the list, then plays it twice.
async function programTry(driver: WebDriver, id: string, starts: Starts, waits: number[]): Promise<void> {
  await driver.executeScript('location.hash = arguments[0];', '#/meetings');
  await until('the list', () => present(driver, ROW));
  // When the page showed the recording read, to tell how long it then waited.
  await driver.executeScript(
    `const [play, loading] = arguments;
     window.__readAt = null;
     const watch = new MutationObserver(() => {
       if (document.querySelector(play) && !document.querySelector(loading)) {
         window.__readAt = performance.now();
         watch.disconnect();
       }
     });
     watch.observe(document.body, { subtree: true, childList: true });`,
    PLAY,
    LOADING,
  );
  await driver.executeScript('location.hash = arguments[0];', `#/meetings/${id}`);
  await until('the recording loaded', async () => !(await present(driver, LOADING)) && (await present(driver, PLAY)), 120);
  await sleep(1000);
  waits.push(await driver.executeScript<number>('return performance.now() - window.__readAt;'));
  starts.first.push(await timedPlay(driver, true));
  await sleep(500);
  await driver.findElement(By.css(PAUSE)).click();
  await until('the pause', () => present(driver, PLAY));
  await sleep(500);
  starts.second.push(await timedPlay(driver, false));
  await driver.findElement(By.css(PAUSE)).click();
}

function line(what: string, ours: number[], bare: number[], goal: string) {
  const [o, b] = [mean(ours), mean(bare)];
  console.log(
    `bench: ${what}, mean: the program ${o.toFixed(0)} ms (${under300(ours)}), a bare web view ${b.toFixed(0)} ms` +
      ` (${under300(bare)}), ratio ${(o / b).toFixed(2)}${goal}`,
  );
}

const SINKS = ['the sink idle', 'the sink kept rendering'] as const;

// A silent stream with a 20 ms latency on the default sink, until killed;
// the sink takes its latency at its next block, within two seconds.
async function keepRendering(w: World) {
  const format = ['--raw', '--format=s16le', '--rate=16000', '--channels=1'];
  const keeper = spawn('pacat', ['--playback', '--latency-msec=20', ...format, '--volume=0', '/dev/zero'], {
    env: w.env,
    stdio: 'ignore',
  });
  await sleep(2500);
  return keeper;
}

it('Play starts as soon as in a bare web view', { timeout: 40 * 60_000 }, async () => {
  const w = world();
  const lib = await library(inputs, 100);
  const driver = await openOn(w, lib);
  const { address } = await mediaServer(driver);
  const sides = new Map<string, Starts>();
  const side = (name: string) => sides.get(name) ?? sides.set(name, { first: [], second: [] }).get(name)!;
  // The engine's first Play of a file waits about as long as the file sat
  // read, so each bare window plays as long after reading its file as the
  // program's Play came after its page showed the recording read.
  const waited = new Map<string, number>();
  for (const sink of SINKS) {
    const keeper = sink === SINKS[1] ? await keepRendering(w) : null;
    for (const talk of lib.talks) {
      const flac = join(inputs, `silence-${talk.minutes}min.flac`);
      const name = `${talk.minutes} min, ${sink}`;
      console.log(`bench: the talk of ${name}`);
      const waits: number[] = [];
      for (let i = 0; i < TRIES; i++) await programTry(driver, talk.id, side(`program ${name}`), waits);
      waited.set(name, mean(waits));
      // The program's own server, with the address its page would give the player.
      const served = address + join(w.data, 'meetings', talk.id.toUpperCase(), 'mix.flac').split('/').map(encodeURIComponent).join('/');
      for (const [kind, file, from] of [
        ['loopback', flac, 'loopback'],
        ['file', flac, 'file'],
        ["program's server", served, 'address'],
      ] as const) {
        const starts = await bare(w, file, from, mean(waits));
        side(`bare ${kind} ${name}`).first.push(...starts.first);
        side(`bare ${kind} ${name}`).second.push(...starts.second);
      }
    }
    keeper?.kill();
  }
  await w.close();
  for (const [name, ms] of waited)
    console.log(`bench: ${name}: each first Play came ${ms.toFixed(0)} ms (mean) after the recording was read, on both sides`);
  for (const [name, starts] of sides)
    console.log(`bench: ${name}: first Play ${starts.first.map((ms) => ms.toFixed(0)).join(', ')} ms; second ${starts.second.map((ms) => ms.toFixed(0)).join(', ')} ms`);
  for (const name of waited.keys()) {
    const ours = side(`program ${name}`);
    const bareSide = (kind: string) => side(`bare ${kind} ${name}`);
    const [first, bareFirst] = [mean(ours.first), mean(bareSide('loopback').first)];
    const under = bareFirst < 300 ? `; under 300 ms: ${first < 300 ? 'holds' : 'misses'}` : '';
    const goal = `, goal ≤ 1.2: ${first <= 1.2 * bareFirst ? 'holds' : 'misses'}${under}`;
    line(`${name}, first Play to the time moving steadily, from the loopback server`, ours.first, bareSide('loopback').first, goal);
    line(`${name}, first Play to the time moving steadily, the bare view from a file: address`, ours.first, bareSide('file').first, '');
    line(`${name}, first Play to the time moving steadily, the bare view from the program's server`, ours.first, bareSide("program's server").first, '');
    line(`${name}, second Play to the time moving, from the loopback server`, ours.second, bareSide('loopback').second, '');
  }
});
