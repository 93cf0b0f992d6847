// The pages at library scale, in the real program and window: the meetings
// list on libraries of 100 and 10,000 meetings (time to the first rows
// drawn after a reload and when the person comes from another page, the
// page's elements, the web process's memory, and a scroll through the
// whole list frame by frame), and a meeting's page for a talk of 3 minutes
// and one of 3 hours (about 30,000 words: time to the first turns drawn,
// elements, memory, the frames of playback following its position and the
// work of each step of the position). Both sides of each figure are
// measured in the same run and printed side by side with their ratio and
// whether the goal holds: 10,000 meetings within 1.5 times 100 on every
// figure of the list, the 3-hour page drawn within twice the 3-minute one,
// and no frame of playback over 16 ms. Not a test: run by scripts/bench-window.
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { By, type WebDriver } from 'selenium-webdriver';
import { it } from 'vitest';
import { until, useWorld, type World } from '../tests/roads/road';
import { install, library, type Library, type Talk } from './libraries';
import {
  elementCount,
  framesFor,
  keySteps,
  reloadToDrawn,
  scrollThrough,
  timeToDrawn,
  type Frames,
  type Scrolled,
  type Steps,
} from './page_probes';
import { residentBytes, webProcesses } from './web_process';

const inputs = process.env.BENCH_INPUTS ?? join(process.env.ROAD_OUT ?? join(tmpdir(), 'corvane-roads'), 'inputs');
const world = useWorld('bench-library-scale');

const SIZES = [100, 10_000] as const;
// Each time is the median of this many tries.
const TRIES = 3;
// A quick fling: about seven rows a frame.
const SCROLL_STEP_PX = 400;
const PLAYBACK_MS = 10_000;
const STEPS = 20;

const ROW = 'a[href^="#/meetings/"]';
const TURN = '.transcript [role="listitem"]';
const PLAY = 'button[aria-label="Play"]';
const PAUSE = 'button[aria-label="Pause"]';
const POSITION = 'input[aria-label="Position"]';

interface ListFigures {
  reloadMs: number;
  reloadEarly: boolean;
  fromOtherPageMs: number;
  elements: number;
  residentMb: number;
  scroll: Scrolled;
  elementsAfterScroll: number;
  residentMbAfterScroll: number;
}

interface TalkFigures {
  talk: Talk;
  drawnMs: number;
  elements: number;
  residentMb: number;
  playback: Frames;
  steps: Steps;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const mb = (bytes: number) => bytes / 1e6;
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function webProcess(w: World): Promise<number> {
  const program = await until('the program', () => w.programPid());
  return until('the web process', () => webProcesses(program)[0]);
}

async function go(driver: WebDriver, hash: string): Promise<void> {
  await driver.executeScript('location.hash = arguments[0];', hash);
}

async function present(driver: WebDriver, selector: string): Promise<boolean> {
  return driver.executeScript<boolean>('return !!document.querySelector(arguments[0]);', selector);
}

// Opens the program on `lib` and waits for its list.
async function openOn(w: World, lib: Library): Promise<{ driver: WebDriver; pid: number }> {
  await w.close();
  install(w, inputs, lib);
  const driver = await w.open();
  await driver.manage().setTimeouts({ script: 600_000 });
  await until('the list', () => present(driver, ROW), 60);
  return { driver, pid: await webProcess(w) };
}

async function measureList(driver: WebDriver, pid: number, lib: Library): Promise<ListFigures> {
  const fromOther: number[] = [];
  for (let i = 0; i < TRIES; i++) {
    await go(driver, '#/models');
    await until('another page', async () => !(await present(driver, ROW)));
    await sleep(500);
    fromOther.push(await timeToDrawn(driver, ROW, { hash: '#/meetings' }));
  }
  const reloads: { ms: number; early: boolean }[] = [];
  for (let i = 0; i < TRIES; i++) {
    reloads.push(await reloadToDrawn(driver, ROW));
    await sleep(1000);
  }
  const reload = reloads.sort((a, b) => a.ms - b.ms)[Math.floor(TRIES / 2)]!;
  await sleep(2000);
  const elements = await elementCount(driver);
  const residentMb = mb(residentBytes(pid));
  const scroll = await scrollThrough(driver, ROW, `a[href="#/meetings/${lib.oldest}"]`, SCROLL_STEP_PX, 600_000);
  await sleep(2000);
  return {
    reloadMs: reload.ms,
    reloadEarly: reload.early,
    fromOtherPageMs: median(fromOther),
    elements,
    residentMb,
    scroll,
    elementsAfterScroll: await elementCount(driver),
    residentMbAfterScroll: mb(residentBytes(pid)),
  };
}

async function measureTalk(driver: WebDriver, pid: number, talk: Talk): Promise<TalkFigures> {
  const drawn: number[] = [];
  for (let i = 0; i < TRIES; i++) {
    await go(driver, '#/meetings');
    await until('the list', () => present(driver, ROW));
    await sleep(500);
    drawn.push(await timeToDrawn(driver, TURN, { hash: `#/meetings/${talk.id}` }));
  }
  await sleep(2000);
  const elements = await elementCount(driver);
  const residentMb = mb(residentBytes(pid));
  // A click of WebDriver's own: the page may start playback only from the person's input.
  await until('the recording loaded', () => driver.findElement(By.css(PLAY)).isEnabled(), 60);
  await driver.findElement(By.css(PLAY)).click();
  const moving = 'const bar = document.querySelector(arguments[0]); return !!bar && Number(bar.value) > 0;';
  await until('playback', () => driver.executeScript<boolean>(moving, POSITION), 60);
  const playback = await framesFor(driver, PLAYBACK_MS);
  const steps = await keySteps(driver, POSITION, 'PageUp', STEPS);
  await driver.findElement(By.css(PAUSE)).click();
  return { talk, drawnMs: drawn.length ? median(drawn) : NaN, elements, residentMb, playback, steps };
}

function line(what: string, small: number, large: number, unit: string, goal: number | null, names: [string, string]) {
  // Nothing against nothing is even.
  const ratio = small === 0 ? (large === 0 ? 1 : Infinity) : large / small;
  const fixed = (v: number) => (unit === '' ? String(Math.round(v)) : `${v.toFixed(1)} ${unit}`);
  const verdict = goal === null ? '' : `, goal ≤ ${goal}: ${ratio <= goal ? 'holds' : 'misses'}`;
  console.log(
    `bench: ${what}: ${names[0]} ${fixed(small)}, ${names[1]} ${fixed(large)}, ratio ${ratio.toFixed(2)}${verdict}`,
  );
}

it('the list and the meeting page at library scale', { timeout: 60 * 60_000 }, async () => {
  const w = world();
  const libs = await Promise.all(SIZES.map((size) => library(inputs, size)));
  const lists: ListFigures[] = [];
  let talks: TalkFigures[] = [];
  for (const lib of libs) {
    console.log(`bench: the library of ${lib.meetings} meetings`);
    const { driver, pid } = await openOn(w, lib);
    lists.push(await measureList(driver, pid, lib));
    if (lib === libs[0]) {
      talks = [];
      for (const talk of lib.talks) talks.push(await measureTalk(driver, pid, talk));
    }
  }
  await w.close();

  const sizes: [string, string] = ['100 meetings', '10,000 meetings'];
  const [s, l] = [lists[0]!, lists[1]!];
  line('list, first rows drawn after a reload', s.reloadMs, l.reloadMs, 'ms', 1.5, sizes);
  if (s.reloadEarly || l.reloadEarly) console.log('bench:   (a reload had its rows before the probe looked: the time of that look)');
  line('list, first rows drawn coming from another page', s.fromOtherPageMs, l.fromOtherPageMs, 'ms', 1.5, sizes);
  line('list, elements in the page', s.elements, l.elements, '', 1.5, sizes);
  line('list, web process memory', s.residentMb, l.residentMb, 'MB', 1.5, sizes);
  for (const [name, figures] of [['100', s], ['10,000', l]] as const) {
    const f = figures.scroll;
    console.log(
      `bench: scrolling through ${name} meetings: ${f.frames} frames in ${f.seconds.toFixed(1)} s, gaps over 16.7 ms ${f.gapsOver16}` +
        ` (over 33 ms ${f.gapsOver33}, longest ${f.maxGap.toFixed(1)} ms), frame work median ${f.medianWork.toFixed(1)} ms,` +
        ` longest ${f.maxWork.toFixed(1)} ms, over 16.7 ms ${f.workOver16}; ${f.rows} rows in the page at the end` +
        `${f.reachedEnd ? ', the oldest among them' : ', the oldest not reached'}`,
    );
  }
  line('scrolling through, frame gaps over 16.7 ms per 100 frames', per100(s.scroll), per100(l.scroll), '%', 1.5, sizes);
  line('list after scrolling through, elements in the page', s.elementsAfterScroll, l.elementsAfterScroll, '', 1.5, sizes);
  line('list after scrolling through, web process memory', s.residentMbAfterScroll, l.residentMbAfterScroll, 'MB', 1.5, sizes);

  if (talks.length === 2) {
    const [short, long] = [talks[0]!, talks[1]!];
    const names: [string, string] = [
      `${short.talk.minutes} min (${short.talk.words} words)`,
      `${long.talk.minutes} min (${long.talk.words} words)`,
    ];
    line('meeting page, first turns drawn', short.drawnMs, long.drawnMs, 'ms', 2, names);
    line('meeting page, elements in the page', short.elements, long.elements, '', null, names);
    line('meeting page, web process memory', short.residentMb, long.residentMb, 'MB', null, names);
    for (const t of talks) {
      const p = t.playback;
      console.log(
        `bench: playing ${t.talk.minutes} min for ${PLAYBACK_MS / 1000} s: ${p.frames} frames, frame work median ${p.medianWork.toFixed(1)} ms,` +
          ` longest ${p.maxWork.toFixed(1)} ms, over 16.7 ms ${p.workOver16}; gaps over 16.7 ms ${p.gapsOver16}` +
          ` (over 33 ms ${p.gapsOver33}, longest ${p.maxGap.toFixed(1)} ms); a step of the position` +
          ` (${STEPS} × 30 s) median ${t.steps.medianMs.toFixed(1)} ms, longest ${t.steps.maxMs.toFixed(1)} ms` +
          `; goal no frame of playback over 16 ms: ${p.workOver16 === 0 && t.steps.maxMs <= 1000 / 60 ? 'holds' : 'misses'}`,
      );
    }
  }
});

function per100(f: Scrolled): number {
  return f.frames ? (100 * f.gapsOver16) / f.frames : 0;
}
