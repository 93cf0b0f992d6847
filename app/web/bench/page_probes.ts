// What the library-scale benchmark measures inside the page, through
// WebDriver and the Performance API. A frame's work is the time from the
// start of its animation-frame callbacks to the first task after them,
// which runs once the frame's style, layout and paint are done; a frame's
// gap is the time between two animation frames. Both are in milliseconds,
// which is as finely as WebKit's clock tells: a frame on time at 60 Hz shows
// a gap of 16 or 17 ms, so a frame is late when its gap is over 17.7 ms.
import { By, type WebDriver } from 'selenium-webdriver';
import { until } from '../tests/roads/road';

// The meeting pages' elements the benchmarks wait for: a row of the
// meetings list, the player's buttons, and the player busy reading its
// recording or starting (its "Loading the recording…" shows only once a
// wait is long enough to notice).
export const ROW = 'a[href^="#/meetings/"]';
export const PLAY = 'button[aria-label="Play"]';
export const PAUSE = 'button[aria-label="Pause"]';
export const LOADING = '.player[aria-busy="true"]';
export const POSITION = 'input[aria-label="Position"]';

export const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

// Moves the player's position bar to `seconds`, as a drag of it does.
export async function seekOnBar(driver: WebDriver, seconds: number): Promise<void> {
  await driver.executeScript(
    `const bar = document.querySelector(arguments[0]);
     bar.value = String(arguments[1] * 1000);
     bar.dispatchEvent(new Event('input', { bubbles: true }));`,
    POSITION,
    seconds,
  );
}

export async function present(driver: WebDriver, selector: string): Promise<boolean> {
  return driver.executeScript<boolean>('return !!document.querySelector(arguments[0]);', selector);
}

// Presses Pause and waits up to `seconds` for Play to show again. A click
// WebDriver reports done has been seen, about once in a hundred presses
// right after a Play was heard, never to reach the page (no click event at
// all, the button untouched): such a press is said and made again, twice at
// most. A press the page took that does not pause fails.
export async function pressPause(driver: WebDriver, seconds = 30): Promise<void> {
  for (let press = 1; ; press++) {
    await driver.executeScript(
      `window.__pauseTaken = false;
       document.querySelector(arguments[0])?.addEventListener('click', () => (window.__pauseTaken = true), { capture: true, once: true });`,
      PAUSE,
    );
    await driver.findElement(By.css(PAUSE)).click();
    if (await until('the pause', () => present(driver, PLAY), 5).then(() => true, () => false)) return;
    if (press === 3 || (await driver.executeScript<boolean>('return window.__pauseTaken;'))) break;
    console.log('bench: a press on Pause never reached the page (no click event came); pressed again');
  }
  await until('the pause', () => present(driver, PLAY), seconds);
}

export interface Frames {
  frames: number;
  // Gaps over one frame at 60 Hz (16.7 ms, and the clock's millisecond) and
  // over two (a frame dropped).
  late: number;
  dropped: number;
  maxGap: number;
  medianWork: number;
  maxWork: number;
  workOver16: number;
}

// The page-side half of `Frames`, shared by the probes below: `sample`
// starts a frame's measure, `summary` reads them all.
const FRAME_METER = `
  const gaps = [];
  const work = [];
  let last = null;
  const channel = new MessageChannel();
  let began = 0;
  channel.port1.onmessage = () => work.push(performance.now() - began);
  function sample(time) {
    if (last !== null) gaps.push(time - last);
    last = time;
    began = performance.now();
    channel.port2.postMessage(0);
  }
  function summary() {
    const sorted = [...work].sort((a, b) => a - b);
    return {
      frames: gaps.length,
      late: gaps.filter((gap) => gap > 1000 / 60 + 1).length,
      dropped: gaps.filter((gap) => gap > 2000 / 60 + 1).length,
      maxGap: Math.max(0, ...gaps),
      medianWork: sorted[Math.floor(sorted.length / 2)] ?? 0,
      maxWork: sorted.at(-1) ?? 0,
      workOver16: work.filter((ms) => ms > 1000 / 60).length,
    };
  }`;

// Runs `action` and answers how long until an element matching `selector`
// was in the page and its frame drawn. The action: the address to go to
// ("#/meetings") or the selector of an element to click.
export async function timeToDrawn(
  driver: WebDriver,
  selector: string,
  action: { hash: string } | { click: string },
): Promise<number> {
  const ms = await driver.executeAsyncScript<number | null>(
    `
    const [selector, action, done] = arguments;
    const began = performance.now();
    let seen = false;
    setTimeout(() => {
      if (!seen) done(null);
    }, 60000);
    const drawn = () => {
      if (seen || !document.querySelector(selector)) return;
      seen = true;
      observer.disconnect();
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => done(performance.now() - began);
        channel.port2.postMessage(0);
      });
    };
    const observer = new MutationObserver(drawn);
    observer.observe(document.body, { childList: true, subtree: true });
    if (action.hash) location.hash = action.hash;
    else document.querySelector(action.click).click();
    drawn();`,
    selector,
    action,
  );
  if (ms === null) throw new Error(`no ${selector} a minute after ${JSON.stringify(action)}`);
  return ms;
}

// Reloads the page and answers how long from the new document's start (its
// navigation, the Performance API's time origin) until an element matching
// `selector` was drawn. The probe goes into the new document as soon as
// WebDriver reaches it; when the element was there already, the time of
// that first look is answered, and `early` says so.
export async function reloadToDrawn(driver: WebDriver, selector: string): Promise<{ ms: number; early: boolean }> {
  const before = await driver.executeScript<number>('return performance.timeOrigin;');
  await driver.executeScript('setTimeout(() => location.reload(), 0);');
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    const look = await driver
      .executeScript<{ origin: number; ms: number | null; early: boolean } | null>(
        `
        const [selector] = arguments;
        if (!document.body) return null;
        if (!window.__benchFirst) {
          const first = (window.__benchFirst = { ms: null, early: false });
          if (document.querySelector(selector)) {
            first.ms = performance.now();
            first.early = true;
          } else {
            const observer = new MutationObserver(() => {
              if (!document.querySelector(selector)) return;
              observer.disconnect();
              requestAnimationFrame(() => {
                const channel = new MessageChannel();
                channel.port1.onmessage = () => (first.ms = performance.now());
                channel.port2.postMessage(0);
              });
            });
            observer.observe(document.body, { childList: true, subtree: true });
          }
        }
        return { origin: performance.timeOrigin, ms: window.__benchFirst.ms, early: window.__benchFirst.early };`,
        selector,
      )
      .catch(() => null);
    if (look && look.origin !== before && look.ms !== null) return { ms: look.ms, early: look.early };
  }
  throw new Error(`no ${selector} after the reload`);
}

export async function elementCount(driver: WebDriver): Promise<number> {
  return driver.executeScript<number>('return document.getElementsByTagName("*").length;');
}

export interface Scrolled extends Frames {
  rows: number;
  reachedEnd: boolean;
  seconds: number;
}

// Scrolls the list holding `rowSelector` down by `stepPx` each frame until it
// stops moving for a second (its end, with nothing more to read) or
// `limitMs` passes; `lastSelector` finds the list's last row.
export async function scrollThrough(
  driver: WebDriver,
  rowSelector: string,
  lastSelector: string,
  stepPx: number,
  limitMs: number,
): Promise<Scrolled> {
  return driver.executeAsyncScript<Scrolled>(
    `
    const [rowSelector, lastSelector, stepPx, limitMs, done] = arguments;
    ${FRAME_METER}
    const scrolls = (node) =>
      node.scrollHeight > node.clientHeight + 1 && /(auto|scroll)/.test(getComputedStyle(node).overflowY);
    let scroller = document.querySelector(rowSelector);
    while (scroller && !scrolls(scroller)) scroller = scroller.parentElement;
    scroller = scroller ?? document.scrollingElement;
    const start = performance.now();
    let still = 0;
    // Only the frames that scrolled are counted: at the end of what is
    // loaded the list stands still, and a frame with nothing to draw would
    // make a short list look cheaper than a long one.
    function frame(time) {
      const before = scroller.scrollTop;
      scroller.scrollTop = before + stepPx;
      still = scroller.scrollTop === before ? still + 1 : 0;
      if (still === 0) sample(time);
      else last = null;
      if (still >= 60 || time - start > limitMs) {
        done({
          ...summary(),
          rows: document.querySelectorAll(rowSelector).length,
          reachedEnd: !!document.querySelector(lastSelector),
          seconds: (performance.now() - start) / 1000,
        });
      } else requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);`,
    rowSelector,
    lastSelector,
    stepPx,
    limitMs,
  );
}

// The frames of the next `ms` milliseconds, whatever the page does in them
// (playback following its position).
export async function framesFor(driver: WebDriver, ms: number): Promise<Frames> {
  return driver.executeAsyncScript<Frames>(
    `
    const [ms, done] = arguments;
    ${FRAME_METER}
    const start = performance.now();
    function frame(time) {
      sample(time);
      if (time - start > ms) setTimeout(() => done(summary()), 50);
      else requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);`,
    ms,
  );
}

export interface Steps {
  steps: number;
  medianMs: number;
  maxMs: number;
}

// The page's work for each of `count` steps of the position: a key pressed
// on the element `selector` (the player's position bar), `keys` in turn,
// timed from the key to the end of the frame that shows where it moved to.
export async function keySteps(driver: WebDriver, selector: string, keys: string[], count: number): Promise<Steps> {
  return driver.executeAsyncScript<Steps>(
    `
    const [selector, keys, count, done] = arguments;
    const target = document.querySelector(selector);
    const times = [];
    function step() {
      if (times.length === count) {
        const sorted = [...times].sort((a, b) => a - b);
        done({ steps: count, medianMs: sorted[Math.floor(count / 2)], maxMs: sorted.at(-1) });
        return;
      }
      const began = performance.now();
      const key = keys[times.length % keys.length];
      target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          times.push(performance.now() - began);
          setTimeout(step, 100);
        };
        channel.port2.postMessage(0);
      });
    }
    step();`,
    selector,
    keys,
    count,
  );
}
