// What a long recording costs the window: the recording's status arrives
// about ten times a second for as long as it runs, and each one must cost
// the page the same small work. Records for BENCH_MINUTES (default 3) in the
// real program and window and samples, every 30 s, the web process's
// resident memory and CPU share, the number of elements in the page and how
// long a typed key takes to show in a text field, after a baseline of 30 s
// before the recording. Prints one line per sample
// and the growth from the first sample to the last. Not a test: run by
// scripts/bench-window.
import { By } from 'selenium-webdriver';
import { expect, it } from 'vitest';
import { sql, until, useWorld } from '../tests/roads/road';
import { cpuTicks, residentBytes, webProcesses } from './web_process';

const minutes = Number(process.env.BENCH_MINUTES ?? 3);
const world = useWorld('bench-recording-window', { models: true });

it(`a recording of ${minutes} minutes leaves the window's memory and work flat`, { timeout: (minutes + 6) * 60_000 }, async () => {
  const w = world();
  const driver = await w.open();
  await until('the page', async () => (await driver.getCurrentUrl()).includes('index.html'));
  // Before the recording only the main window's page runs; the capsule's
  // comes with the recording.
  const program = await until('the program', () => w.programPid());
  const pid = await until('the web process', () => webProcesses(program)[0]);
  // The same window before the recording, for a baseline: a session driving
  // the window costs its web process some CPU of its own.
  const idleTicks = cpuTicks(pid);
  await new Promise((done) => setTimeout(done, 30_000));
  console.log(
    `bench: window before recording: ${(residentBytes(pid) / 1e6).toFixed(1)} MB resident, ${((cpuTicks(pid) - idleTicks) / 100 / 30 * 100).toFixed(1)} % CPU`,
  );
  const started = await driver.executeAsyncScript<string>(`
    const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd: 'start_recording', args: {} })).then(done);`);
  expect(JSON.parse(started).ok, started).toBe(true);
  await until('the recording', async () => (await sql(w, "SELECT count(*) FROM meetings WHERE status = 'recording'")) === '1');
  // A field of the test's own, so typing never changes the library.
  await driver.executeScript(`
    const probe = document.createElement('input');
    probe.id = 'bench-probe';
    probe.setAttribute('aria-label', 'bench probe');
    document.body.append(probe);`);
  const ticksPerSecond = 100;
  const samples: { at: number; rss: number; cpu: number; elements: number; keyMs: number }[] = [];
  let lastTicks = cpuTicks(pid);
  let lastTime = Date.now();
  const begin = Date.now();
  while (Date.now() - begin < minutes * 60_000) {
    await new Promise((done) => setTimeout(done, 30_000));
    const now = Date.now();
    const ticks = cpuTicks(pid);
    const probe = await driver.findElement(By.id('bench-probe'));
    await probe.clear();
    const typed = Date.now();
    await probe.sendKeys('x');
    await until('the key', async () => (await probe.getAttribute('value')) === 'x', 5);
    samples.push({
      at: Math.round((now - begin) / 1000),
      rss: residentBytes(pid),
      cpu: ((ticks - lastTicks) / ticksPerSecond / ((now - lastTime) / 1000)) * 100,
      elements: await driver.executeScript<number>('return document.getElementsByTagName("*").length'),
      keyMs: Date.now() - typed,
    });
    lastTicks = ticks;
    lastTime = now;
    const s = samples.at(-1)!;
    console.log(
      `bench: window at ${s.at} s: ${(s.rss / 1e6).toFixed(1)} MB resident, ${s.cpu.toFixed(1)} % CPU, ${s.elements} elements, key shown in ${s.keyMs} ms`,
    );
  }
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd: 'stop_recording', args: {} })).then(done);`);
  const first = samples[0]!;
  const last = samples.at(-1)!;
  console.log(
    `bench: window over ${last.at - first.at} s of recording: memory ${((last.rss - first.rss) / 1e6).toFixed(1)} MB, elements ${last.elements - first.elements}`,
  );
});
