// What a long recording costs the windows: the recording's status arrives
// about ten times a second for as long as it runs, and each one must cost
// the pages the same small work. Records for BENCH_MINUTES (default 3) in
// the real program and window, the capsule shown, and samples every 30 s
// each web process's resident memory and CPU share (one per process the
// program runs pages in: the capsule's shares the main window's, or has
// one of its own), the program's proportional memory over all its
// processes, the number of elements in each window's page and how long a
// typed key takes to show in a text field, after a baseline of 30 s before
// the recording. Prints one line per sample, the growth of each web
// process's own memory (its heaps and buffers: the pages of its libraries
// come and go as a busy machine reclaims them) from the first sample to the
// last and over the last 5 minutes, whose goal is under 2 MB. Not a test: run by scripts/bench-window.
import { By } from 'selenium-webdriver';
import { expect, it } from 'vitest';
import { sql, until, useWorld } from '../tests/roads/road';
import { anonymousBytes, cpuTicks, processTree, proportionalBytes, residentBytes, webProcesses } from './web_process';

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
  const mainWindow = await driver.getWindowHandle();
  // Each window's elements, the main window's first; the session comes back to it.
  const elementsPerWindow = async () => {
    const counts: number[] = [];
    const handles = await driver.getAllWindowHandles();
    for (const handle of [mainWindow, ...handles.filter((h) => h !== mainWindow)]) {
      await driver.switchTo().window(handle);
      counts.push(await driver.executeScript<number>('return document.getElementsByTagName("*").length'));
    }
    await driver.switchTo().window(mainWindow);
    return counts;
  };
  interface Sample {
    at: number;
    rss: Map<number, number>;
    own: Map<number, number>;
    cpu: Map<number, number>;
    pss: number;
    elements: number[];
    keyMs: number;
  }
  const samples: Sample[] = [];
  let lastTicks = new Map(webProcesses(program).map((web) => [web, cpuTicks(web)] as const));
  let lastTime = Date.now();
  const begin = Date.now();
  while (Date.now() - begin < minutes * 60_000) {
    await new Promise((done) => setTimeout(done, 30_000));
    const now = Date.now();
    const webs = webProcesses(program);
    const ticks = new Map(webs.map((web) => [web, cpuTicks(web)] as const));
    const probe = await driver.findElement(By.id('bench-probe'));
    await probe.clear();
    const typed = Date.now();
    await probe.sendKeys('x');
    await until('the key', async () => (await probe.getAttribute('value')) === 'x', 5);
    const keyMs = Date.now() - typed;
    samples.push({
      at: Math.round((now - begin) / 1000),
      rss: new Map(webs.map((web) => [web, residentBytes(web)] as const)),
      own: new Map(webs.map((web) => [web, anonymousBytes(web)] as const)),
      cpu: new Map(
        webs.map((web) => [web, ((ticks.get(web)! - (lastTicks.get(web) ?? ticks.get(web)!)) / ticksPerSecond / ((now - lastTime) / 1000)) * 100] as const),
      ),
      pss: processTree(program).reduce((sum, pid) => sum + proportionalBytes(pid), 0),
      elements: await elementsPerWindow(),
      keyMs,
    });
    lastTicks = ticks;
    lastTime = now;
    const s = samples.at(-1)!;
    const each = [...s.rss.keys()].map(
      (web) =>
        `web process ${web} ${(s.rss.get(web)! / 1e6).toFixed(1)} MB resident (${(s.own.get(web)! / 1e6).toFixed(1)} MB its own), ${s.cpu.get(web)!.toFixed(1)} % CPU`,
    );
    console.log(
      `bench: window at ${s.at} s: ${each.join('; ')}; the program ${(s.pss / 1e6).toFixed(1)} MB proportional;` +
        ` elements ${s.elements.join(' + ')}; key shown in ${s.keyMs} ms`,
    );
  }
  await driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd: 'stop_recording', args: {} })).then(done);`);
  const first = samples[0]!;
  const last = samples.at(-1)!;
  // The sample 5 minutes before the last, or the first of a shorter run.
  const fiveBefore = samples.find((sample) => sample.at >= last.at - 300) ?? first;
  for (const web of last.own.keys()) {
    const growth = (from: Sample) => ((last.own.get(web)! - (from.own.get(web) ?? last.own.get(web)!)) / 1e6).toFixed(1);
    const lastFive = (last.own.get(web)! - (fiveBefore.own.get(web) ?? last.own.get(web)!)) / 1e6;
    console.log(
      `bench: web process ${web} over ${last.at - first.at} s of recording: its own memory ${growth(first)} MB;` +
        ` over its last ${last.at - fiveBefore.at} s ${lastFive.toFixed(1)} MB, goal < 2 MB: ${lastFive < 2 ? 'holds' : 'misses'}`,
    );
  }
  console.log(
    `bench: the program over ${last.at - first.at} s of recording: proportional memory ${((last.pss - first.pss) / 1e6).toFixed(1)} MB,` +
      ` over its last ${last.at - fiveBefore.at} s ${((last.pss - fiveBefore.pss) / 1e6).toFixed(1)} MB; elements ${last.elements.map((n, i) => n - (first.elements[i] ?? n)).join(' + ')}`,
  );
});
