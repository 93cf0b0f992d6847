// What the call toast and the recording capsule cost beside the main
// window: the scripts each window's page loads, from the page as built, and
// the program's proportional memory over all its processes during a
// recording with the capsule shown and hidden in turn, ROUNDS times each,
// side by side, another program holding the keyboard as the person's does. Goals: each small window's scripts at
// most a quarter of the main window's; showing the capsule adds at most
// 60 MB. Not a test: run by scripts/bench-window.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import type { WebDriver } from 'selenium-webdriver';
import { expect, it } from 'vitest';
import { lookAway } from '../tests/roads/floating_windows';
import { sourceDir, until, useWorld } from '../tests/roads/road';
import { median, sleep } from './page_probes';
import { processTree, proportionalBytes, webProcesses } from './web_process';

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
// Long enough for a window's page to be drawn and its process to settle.
const SETTLE_MS = 15_000;
// The page as built into the program.
const dist = process.env.BENCH_WEB_DIST ?? join(sourceDir, 'build', 'app', 'web_asset-dist');
const world = useWorld('bench-small-windows', { models: true });

const mb = (bytes: number) => (bytes / 1e6).toFixed(1);

interface Scripts {
  files: number;
  bytes: number;
}

// The scripts a window's page loads, read from the built page in `dist`:
// index.html's entry, the window's own part (the chunk named after it,
// "toast_window-….js"; a page built as one chunk has none) and every chunk
// they import, as they are served.
function scriptsOf(dist: string, part: string): Scripts {
  const entry = /<script type="module"[^>]* src="\.\/(assets\/[^"]+\.js)"/.exec(readFileSync(join(dist, 'index.html'), 'utf8'))![1]!;
  const own = readdirSync(join(dist, 'assets')).find((name) => name.startsWith(`${part}-`) && name.endsWith('.js'));
  const loaded = new Set<string>();
  const visit = (file: string) => {
    if (loaded.has(file)) return;
    loaded.add(file);
    const text = readFileSync(join(dist, file), 'utf8');
    for (const [, imported] of text.matchAll(/(?:from|import)\s*"\.\/([^"]+\.js)"/g)) visit(`assets/${imported}`);
  };
  visit(entry);
  if (own) visit(`assets/${own}`);
  return { files: loaded.size, bytes: [...loaded].reduce((sum, file) => sum + statSync(join(dist, file)).size, 0) };
}

async function invoke(driver: WebDriver, cmd: string, args: Record<string, unknown>): Promise<void> {
  const answer = await driver.executeAsyncScript<string>(
    `const [cmd, args, done] = arguments;
    window.webkit.messageHandlers.invoke.postMessage(JSON.stringify({ cmd, args })).then(done);`,
    cmd,
    args,
  );
  expect(JSON.parse(answer).ok, answer).toBe(true);
}

function programPss(program: number): number {
  return processTree(program).reduce((sum, pid) => sum + proportionalBytes(pid), 0);
}

async function capsuleShown(driver: WebDriver, shown: boolean): Promise<void> {
  await invoke(driver, 'set_detect_settings', { patch: { showCapsule: shown } });
  await until(shown ? 'the capsule' : 'the capsule gone', async () => (await driver.getAllWindowHandles()).length === (shown ? 2 : 1));
  await sleep(SETTLE_MS);
}

it('the small windows load only their own part and share the main window’s web process', { timeout: 20 * 60_000 }, async () => {
  const w = world();
  const driver = await w.open();
  await until('the page', async () => (await driver.getCurrentUrl()).includes('index.html'));
  const program = await until('the program', () => w.programPid());

  const main = scriptsOf(dist, 'main_window');
  const toast = scriptsOf(dist, 'toast_window');
  const capsule = scriptsOf(dist, 'capsule_window');
  for (const [name, s] of [['main window', main], ['toast', toast], ['capsule', capsule]] as const) {
    const share = s.bytes / main.bytes;
    const verdict = name === 'main window' ? '' : `, ${share.toFixed(2)} of the main window's, goal ≤ 0.25: ${share <= 0.25 ? 'holds' : 'misses'}`;
    console.log(`bench: the ${name}'s scripts: ${s.files} files, ${(s.bytes / 1000).toFixed(1)} kB${verdict}`);
  }

  await invoke(driver, 'start_recording', {});
  // The capsule stays away while the main window has the keyboard.
  await lookAway(w);
  const hidden: number[] = [];
  const shown: number[] = [];
  let processes = 0;
  for (let round = 0; round < ROUNDS; round++) {
    await capsuleShown(driver, false);
    hidden.push(programPss(program));
    await capsuleShown(driver, true);
    shown.push(programPss(program));
    processes = webProcesses(program).length;
    console.log(`bench: round ${round + 1}: capsule hidden ${mb(hidden.at(-1)!)} MB, shown ${mb(shown.at(-1)!)} MB, ${processes} web processes`);
  }
  await invoke(driver, 'stop_recording', {});
  const added = median(shown) - median(hidden);
  console.log(
    `bench: the program's proportional memory while recording: capsule hidden ${mb(median(hidden))} MB, shown ${mb(median(shown))} MB,` +
      ` the capsule adds ${mb(added)} MB with ${processes} web processes, goal ≤ 60 MB: ${added <= 60e6 ? 'holds' : 'misses'}`,
  );
});
