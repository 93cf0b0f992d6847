// The pages at library scale, in the real program and window: the meetings
// list on libraries of 100 and 10,000 meetings (time to the first rows
// drawn after a reload and when the person comes from another page, the
// page's elements, the web process's memory, and a scroll through the
// whole list frame by frame), and a meeting's page for a talk of 3 minutes
// and one of 3 hours (about 30,000 words: time to the first turns drawn,
// elements, memory, the work of each frame while playback follows its
// position from the middle of the talk, and of each 30 s step of the
// position bar). Both sides of each figure are measured in the same run and
// printed side by side with their ratio and whether the goal holds: 10,000
// meetings within 1.5 times 100 on every figure of the list; the 3-hour
// page's first turns within twice the 3-minute one's in each of three
// rounds, its position step within twice theirs, and no frame of playback
// over 16.7 ms on either. The libraries are opened in turn, ROUNDS times,
// and each time is the median of all its tries. The list and the meeting
// page are two tests of this file: `-t list` or `-t page` after the
// benchmark's name runs one. Not a test: run by scripts/bench-window.
import { By, type WebDriver } from 'selenium-webdriver';
import { it } from 'vitest';
import { until, useWorld, type World } from '../tests/roads/road';
import { inputs, library, openOn, type Library, type Talk } from './libraries';
import {
  elementCount,
  framesFor,
  keySteps,
  LOADING,
  median,
  PAUSE,
  PLAY,
  present,
  reloadToDrawn,
  ROW,
  scrollThrough,
  sleep,
  timeToDrawn,
  type Frames,
  type Scrolled,
  type Steps,
} from './page_probes';
import { anonymousBytes, residentBytes, webProcesses } from './web_process';

const world = useWorld('bench-library-scale');

const SIZES = [100, 10_000] as const;
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 2);
// Rounds of the meeting page's first turns, each the median of its tries:
// the page's goals must hold in every one (BENCH_PAGE_ROUNDS, default 3).
const PAGE_ROUNDS = Number(process.env.BENCH_PAGE_ROUNDS ?? 3);
// A page that answers at once shows its first turns within this, however
// long the talk.
const FIRST_TURNS_MS = 250;
// Tries of each time in a round.
const TRIES = 3;
// A quick fling: five or six rows a frame.
const SCROLL_STEP_PX = 400;
const PLAYBACK_MS = 20_000;
const STEPS = 20;

const TURN = '.transcript [role="listitem"]';
const POSITION = 'input[aria-label="Position"]';

interface ListFigures {
  reloadMs: number[];
  fromOtherPageMs: number[];
  elements: number;
  residentMb: number;
  anonymousMb: number;
  scroll: Scrolled;
  elementsAfterScroll: number;
  residentMbAfterScroll: number;
  anonymousMbAfterScroll: number;
}

interface TalkFigures {
  talk: Talk;
  // Each round's median of its tries.
  drawnMs: number[];
  elements: number;
  residentMb: number;
  playback: Frames;
  steps: Steps;
}

const mb = (bytes: number) => bytes / 1e6;

async function webProcess(w: World): Promise<number> {
  const program = await until('the program', () => w.programPid());
  return until('the web process', () => webProcesses(program)[0]);
}

async function go(driver: WebDriver, hash: string): Promise<void> {
  await driver.executeScript('location.hash = arguments[0];', hash);
}

// Opens the program on `lib`, its list shown, and its web process.
async function opened(w: World, lib: Library): Promise<{ driver: WebDriver; pid: number }> {
  const driver = await openOn(w, lib);
  await driver.manage().setTimeouts({ script: 600_000 });
  return { driver, pid: await webProcess(w) };
}

// The first rows drawn coming from another page, then after a reload.
async function listTimes(driver: WebDriver, figures: Pick<ListFigures, 'reloadMs' | 'fromOtherPageMs'>) {
  for (let i = 0; i < TRIES; i++) {
    await go(driver, '#/models');
    await until('another page', async () => !(await present(driver, ROW)));
    await sleep(500);
    figures.fromOtherPageMs.push(await timeToDrawn(driver, ROW, { hash: '#/meetings' }));
  }
  for (let i = 0; i < TRIES; i++) {
    const reload = await reloadToDrawn(driver, ROW);
    if (reload.early) console.log('bench:   a reload had its rows before the probe looked: the time of that look');
    figures.reloadMs.push(reload.ms);
    await sleep(1000);
  }
}

async function measureList(driver: WebDriver, pid: number, lib: Library): Promise<ListFigures> {
  const times = { reloadMs: [] as number[], fromOtherPageMs: [] as number[] };
  await listTimes(driver, times);
  await sleep(2000);
  const elements = await elementCount(driver);
  const residentMb = mb(residentBytes(pid));
  const anonymousMb = mb(anonymousBytes(pid));
  const scroll = await scrollThrough(driver, ROW, `a[href="#/meetings/${lib.oldest}"]`, SCROLL_STEP_PX, 600_000);
  await sleep(2000);
  return {
    ...times,
    elements,
    residentMb,
    anonymousMb,
    scroll,
    elementsAfterScroll: await elementCount(driver),
    residentMbAfterScroll: mb(residentBytes(pid)),
    anonymousMbAfterScroll: mb(anonymousBytes(pid)),
  };
}

// The first turns drawn coming from the list.
async function drawnOnce(driver: WebDriver, talk: Talk): Promise<number> {
  await go(driver, '#/meetings');
  await until('the list', () => present(driver, ROW));
  await sleep(500);
  return timeToDrawn(driver, TURN, { hash: `#/meetings/${talk.id}` });
}

async function measureTalk(driver: WebDriver, pid: number, talk: Talk, drawnMs: number[]): Promise<TalkFigures> {
  await go(driver, '#/meetings');
  await until('the list', () => present(driver, ROW));
  await go(driver, `#/meetings/${talk.id}`);
  await until('the turns', () => present(driver, TURN), 60);
  await sleep(2000);
  const elements = await elementCount(driver);
  const residentMb = mb(residentBytes(pid));
  // Playback from the middle of the talk, where a transcript read lazily
  // has the most on either side.
  await go(driver, '#/meetings');
  await until('the list', () => present(driver, ROW));
  await go(driver, `#/meetings/${talk.id}?at=${(talk.minutes * 60_000) / 2}`);
  // The recording read, then a click of WebDriver's own: the page may start
  // playback only from the person's input.
  await until('the recording loaded', async () => !(await present(driver, LOADING)) && (await present(driver, PLAY)), 120);
  await driver.findElement(By.css(PLAY)).click();
  await until('playback', () => present(driver, PAUSE), 60);
  await sleep(1000);
  const playback = await framesFor(driver, PLAYBACK_MS);
  // Forth and back, so a short talk never runs out: each step moves the
  // mark by a few turns on either page.
  const steps = await keySteps(driver, POSITION, ['PageUp', 'PageDown'], STEPS);
  for (const pause of await driver.findElements(By.css(PAUSE))) await pause.click();
  for (const alert of await driver.findElements(By.css('[role="alert"]')))
    console.log(`bench:   the page said: ${await alert.getText()}`);
  return { talk, drawnMs, elements, residentMb, playback, steps };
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

function frameWords(f: Frames): string {
  return (
    `${f.frames} frames, frame work median ${f.medianWork.toFixed(1)} ms, longest ${f.maxWork.toFixed(1)} ms,` +
    ` over 16.7 ms ${f.workOver16}; frames late ${f.late} (a frame dropped ${f.dropped}, longest gap ${f.maxGap.toFixed(1)} ms)`
  );
}

function latePer100(f: Frames): number {
  return f.frames ? (100 * f.late) / f.frames : 0;
}

it('the meetings list at library scale', { timeout: 90 * 60_000 }, async () => {
  const w = world();
  const libs = await Promise.all(SIZES.map((size) => library(inputs, size)));
  const lists: ListFigures[] = [];
  // A first start of its own, so neither side pays for the machine's cold caches.
  await opened(w, libs[0]!);
  for (let round = 0; round < ROUNDS; round++) {
    for (const [index, lib] of libs.entries()) {
      console.log(`bench: round ${round + 1}, the library of ${lib.meetings} meetings`);
      const { driver, pid } = await opened(w, lib);
      if (round > 0) await listTimes(driver, lists[index]!);
      else lists.push(await measureList(driver, pid, lib));
    }
  }
  await w.close();

  const sizes: [string, string] = ['100 meetings', '10,000 meetings'];
  const [s, l] = [lists[0]!, lists[1]!];
  line('list, first rows drawn after a reload', median(s.reloadMs), median(l.reloadMs), 'ms', 1.5, sizes);
  line('list, first rows drawn coming from another page', median(s.fromOtherPageMs), median(l.fromOtherPageMs), 'ms', 1.5, sizes);
  line('list, elements in the page', s.elements, l.elements, '', 1.5, sizes);
  line('list, web process memory', s.residentMb, l.residentMb, 'MB', 1.5, sizes);
  line("list, web process's own memory (anonymous)", s.anonymousMb, l.anonymousMb, 'MB', null, sizes);
  for (const [name, figures] of [['100', s], ['10,000', l]] as const) {
    const f = figures.scroll;
    console.log(
      `bench: scrolling through ${name} meetings in ${f.seconds.toFixed(1)} s: ${frameWords(f)};` +
        ` ${f.rows} rows in the page at the end${f.reachedEnd ? ', the oldest among them' : ', the oldest not reached'}`,
    );
  }
  line('scrolling through, frames late per 100 frames', latePer100(s.scroll), latePer100(l.scroll), '%', 1.5, sizes);
  line('scrolling through, frame work median', s.scroll.medianWork, l.scroll.medianWork, 'ms', 1.5, sizes);
  line('list after scrolling through, elements in the page', s.elementsAfterScroll, l.elementsAfterScroll, '', 1.5, sizes);
  // The page keeps about 3.4 MB more for 10,000 meetings than for 100: with
  // the script engine made to collect in full, the ratio is 1.12. The rest is
  // garbage the engine has not yet collected on its own schedule, which a
  // page cannot ask it to change, so the memory after a scroll has the
  // list's goal of 1.5 rather than a tighter one.
  line('list after scrolling through, web process memory', s.residentMbAfterScroll, l.residentMbAfterScroll, 'MB', 1.5, sizes);
  line(
    "list after scrolling through, web process's own memory (anonymous)",
    s.anonymousMbAfterScroll,
    l.anonymousMbAfterScroll,
    'MB',
    null,
    sizes,
  );
});

it("a meeting's page for a talk of 3 minutes and one of 3 hours", { timeout: 60 * 60_000 }, async () => {
  const w = world();
  const lib = await library(inputs, SIZES[0]);
  const { driver, pid } = await opened(w, lib);
  // A first look at each talk of its own, so neither pays for cold caches.
  for (const talk of lib.talks) await drawnOnce(driver, talk);
  const drawn = lib.talks.map(() => [] as number[]);
  for (let round = 0; round < PAGE_ROUNDS; round++) {
    console.log(`bench: round ${round + 1} of the talks' first turns`);
    // The talks take turns try by try, so a machine that gets busier
    // during a round weighs on both alike.
    const tries = lib.talks.map(() => [] as number[]);
    for (let i = 0; i < TRIES; i++)
      for (const [index, talk] of lib.talks.entries()) tries[index]!.push(await drawnOnce(driver, talk));
    for (const [index, times] of tries.entries()) drawn[index]!.push(median(times));
  }
  const talks: TalkFigures[] = [];
  for (const [index, talk] of lib.talks.entries()) {
    console.log(`bench: the talk of ${talk.minutes} minutes`);
    talks.push(await measureTalk(driver, pid, talk, drawn[index]!));
  }
  await w.close();

  const [short, long] = [talks[0]!, talks[1]!];
  const names: [string, string] = [
    `${short.talk.minutes} min (${short.talk.words} words)`,
    `${long.talk.minutes} min (${long.talk.words} words)`,
  ];
  for (let round = 0; round < PAGE_ROUNDS; round++)
    line(`meeting page, first turns drawn, round ${round + 1}`, short.drawnMs[round]!, long.drawnMs[round]!, 'ms', 2, names);
  for (const t of talks) {
    const within = t.drawnMs.filter((ms) => ms <= FIRST_TURNS_MS).length;
    const verdict = within === t.drawnMs.length ? 'holds' : 'misses';
    console.log(
      `bench: meeting page, first turns drawn, ${t.talk.minutes} min: ${within} of ${t.drawnMs.length} rounds within` +
        ` ${FIRST_TURNS_MS} ms (${t.drawnMs.map((ms) => ms.toFixed(0)).join(', ')} ms), goal every round: ${verdict}`,
    );
  }
  line('meeting page, elements in the page', short.elements, long.elements, '', null, names);
  line('meeting page, web process memory', short.residentMb, long.residentMb, 'MB', null, names);
  for (const t of talks) {
    console.log(`bench: playing ${t.talk.minutes} min for ${PLAYBACK_MS / 1000} s from its middle: ${frameWords(t.playback)}`);
    console.log(
      `bench: a 30 s step of the position, ${t.talk.minutes} min: median ${t.steps.medianMs.toFixed(1)} ms,` +
        ` longest ${t.steps.maxMs.toFixed(1)} ms over ${t.steps.steps} steps`,
    );
  }
  line('meeting page, a 30 s step of the position, median', short.steps.medianMs, long.steps.medianMs, 'ms', 2, names);
  const over = talks.map((t) => `${t.talk.minutes} min ${t.playback.workOver16} of ${t.playback.frames}`).join(', ');
  const still = talks.every((t) => t.playback.workOver16 === 0);
  console.log(`bench: meeting page, playback frames whose work is over 16.7 ms: ${over}, goal none: ${still ? 'holds' : 'misses'}`);
});
