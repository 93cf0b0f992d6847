// What other users of the computer can do to the player: the recordings'
// loopback server loaded, by another user without the address's secret,
// with connections of each kind (idle, half a request head, a head that
// drips a byte every 2 s, keep-alive requests the server refuses), 10, 100
// and 1,000 of each, reopened as they are closed, each row side by side
// with the same steps unloaded. Measured in the real window, on a 20-minute
// recording: Play pressed on a freshly opened meeting until its time moves,
// and a seek far into it until it plays on from there (medians of
// TRIALS). Goals: every loaded row within 1 s of its unloaded one, and the
// program's descriptors back where they were once the load stops.
// Acting as another user takes root (setpriv). Not a test: run by
// scripts/bench-window.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { expect, it } from 'vitest';
import { loadAsAnotherUser, mediaServer } from '../tests/roads/page_commands';
import { recordMeeting } from '../tests/roads/recorded_meeting';
import { find, sql, until, useWorld } from '../tests/roads/road';
import { median, sleep } from './page_probes';

const TRIALS = Number(process.env.BENCH_TRIALS ?? 3);
const KINDS = ['idle', 'half', 'drip', 'refused'] as const;
const COUNTS = [10, 100, 1000] as const;
const TITLE = 'Loaded standup';
const RECORDING_SECONDS = 20 * 60;
// Long enough for the load to reach its full count.
const SETTLE_MS = 3000;
const world = useWorld('bench-media-load', { models: true });

const openFiles = (pid: number) => readdirSync(`/proc/${pid}/fd`).length;

// The player's media element is the page's own and never in the document:
// the page is given a hook that keeps the one it makes, before it makes it.
async function keepTheAudio(driver: WebDriver): Promise<void> {
  await driver.executeScript(`
    if (window.__benchAudio !== undefined) return;
    window.__benchAudio = null;
    const Made = window.Audio;
    window.Audio = function (...args) { const audio = new Made(...args); window.__benchAudio = audio; return audio; };
  `);
}

// Milliseconds from `start` (run in the page) until the audio plays on past
// `beyond` seconds in; Infinity when it does not within 30 s.
async function untilPlaying(driver: WebDriver, start: string, beyond: string): Promise<number> {
  const ms = await driver.executeAsyncScript<number>(`
    const done = arguments[arguments.length - 1];
    const t0 = performance.now();
    ${start};
    const audio = () => window.__benchAudio;
    const goal = ${beyond};
    const check = () => {
      const a = audio();
      if (a && !a.paused && !a.seeking && a.currentTime > goal) return done(performance.now() - t0);
      if (performance.now() - t0 > 30000) return done(-1);
      setTimeout(check, 5);
    };
    check();
  `);
  return ms < 0 ? Number.POSITIVE_INFINITY : ms;
}

interface Figures {
  playMs: number;
  seekMs: number;
}

// One trial: the meeting opened from the list, Play pressed, then a seek
// to `atSeconds`; the meeting closed again, which gives its file back.
async function trial(driver: WebDriver, atSeconds: number): Promise<Figures> {
  await driver.findElement(By.xpath(`//a[normalize-space(.)='${TITLE}']`)).click();
  await find(driver, By.css('button[aria-label="Play"]'), 'the Play button');
  const playMs = await untilPlaying(driver, `document.querySelector('button[aria-label="Play"]').click()`, '0.05');
  const seekMs = await untilPlaying(
    driver,
    `const bar = document.querySelector('input[aria-label="Position"]');
     bar.value = String(${atSeconds * 1000});
     bar.dispatchEvent(new Event('input', { bubbles: true }))`,
    String(atSeconds + 0.05),
  );
  await driver.executeScript(`document.querySelector('button[aria-label="Pause"]')?.click()`);
  await driver.navigate().back();
  await find(driver, By.xpath(`//a[normalize-space(.)='${TITLE}']`), 'the meeting in the list');
  return { playMs, seekMs };
}

async function measure(driver: WebDriver, row: number): Promise<Figures> {
  const runs: Figures[] = [];
  for (let i = 0; i < TRIALS; i++) runs.push(await trial(driver, 120 + ((row * TRIALS + i) * 37) % (RECORDING_SECONDS - 240)));
  return { playMs: median(runs.map((r) => r.playMs)), seekMs: median(runs.map((r) => r.seekMs)) };
}

const shown = (ms: number) => (Number.isFinite(ms) ? `${Math.round(ms)} ms` : 'none in 30 s');

it('plays and seeks as fast under another user’s load as without it', { timeout: 60 * 60_000 }, async () => {
  expect(process.getuid?.(), 'acting as another user takes root').toBe(0);
  const w = world();
  const driver = await w.open();
  await driver.manage().setTimeouts({ script: 60_000 });
  const pid = await until('the program', () => w.programPid());
  await keepTheAudio(driver);
  await recordMeeting(w, driver, TITLE, 'The long recording starts here.');

  // A long recording in place of the short one: seeks far into it read
  // parts of the file the player has not read yet.
  const id = await sql(w, `SELECT id FROM meetings WHERE title = '${TITLE}'`);
  const mix = join(w.data, 'meetings', id, 'mix.flac');
  // Encoded with a seek table every 10 s, as FLAC files usually are.
  const wav = join(w.out, 'long.wav');
  await w.sh('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', wav, 'synth', String(RECORDING_SECONDS), 'pinknoise', 'vol', '0.2']);
  await w.sh('flac', ['-s', '-f', '-S', '10s', '-o', mix, wav]);
  await sql(w, `UPDATE meetings SET duration_ms = ${RECORDING_SECONDS * 1000} WHERE id = '${id}'`);

  const { port } = await mediaServer(driver);
  await trial(driver, 60);  // the first opening pays for what the page loads once
  const descriptorsBefore = openFiles(pid);

  const lines = ['| load (another user) | Play → time moving: loaded / unloaded | seek → playing: loaded / unloaded | descriptors during |', '|---|---|---|---|'];
  let row = 0;
  let worst = 0;
  for (const kind of KINDS) {
    for (const count of COUNTS) {
      // Both sides seek to the same places: how long a seek takes depends
      // on where in the file it lands.
      const unloaded = await measure(driver, row);
      const load = loadAsAnotherUser(w, port, kind, count);
      await sleep(SETTLE_MS);
      const held = openFiles(pid) - descriptorsBefore;
      const loaded = await measure(driver, row++);
      load.kill('SIGTERM');
      worst = Math.max(worst, loaded.playMs - unloaded.playMs, loaded.seekMs - unloaded.seekMs);
      lines.push(`| ${count} ${kind} | ${shown(loaded.playMs)} / ${shown(unloaded.playMs)} | ${shown(loaded.seekMs)} / ${shown(unloaded.seekMs)} | ${held >= 0 ? '+' : ''}${held} |`);
      console.log(lines.at(-1));
    }
  }
  await until('the program’s descriptors back where they were', () => openFiles(pid) <= descriptorsBefore, 30).catch(() => undefined);
  const descriptorsAfter = openFiles(pid);
  console.log(`\n${lines.join('\n')}\n\nprogram's descriptors: ${descriptorsBefore} before the loads, ${descriptorsAfter} after them`);
  console.log(`worst loaded row against its unloaded one: ${shown(worst)} (goal: at most 1000 ms) — ${worst <= 1000 ? 'met' : 'missed'}`);
  expect(worst).toBeLessThanOrEqual(1000);
  expect(descriptorsAfter).toBeLessThanOrEqual(descriptorsBefore);
});
