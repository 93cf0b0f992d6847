// A recording cut short: its header says an hour, its frames hold 36
// minutes (a recorder stopped before it wrote the file's end), so it can
// never get a seek table. Opened at a moment it holds, as a search hit or an
// "at" link opens it, it plays from there; opened past what it holds, the
// page says so and a Play still answers; the page shows one length, the
// one it can play, and marks the turns past the end of the sound.
import { closeSync, openSync, readSync, writeSync } from 'node:fs';
import { By, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { heardAfterPlay, playerTime, writeRecording } from './player_probes';
import { bodyText, click, control, find, sql, until, useWorld, type World } from './road';

const world = useWorld('cut-recording');

const MEETING = '01JK0000000000000000000C01';
const HELD_S = 36 * 60;
const CLAIMED_S = 60 * 60;
const RATE = 16_000;
// A moment it holds, past where a read from the file's start could reach
// in a Play's patience, and one past what it holds.
const HELD_AT_S = 30 * 60;
const PAST_AT_S = 50 * 60;
const PAST_TEXT = 'After the end of the recording';
// How long the player waits for a Play's time to move before it reads the
// file again.
const STUCK_MS = 3000;

// Rewrites the total sample count in the file's STREAMINFO (36 bits from
// byte 21's low half, right after "fLaC" and the block's header).
function claimSamples(file: string, samples: number): void {
  const fd = openSync(file, 'r+');
  try {
    const head = Buffer.alloc(26);
    readSync(fd, head, 0, head.length, 0);
    expect(head.subarray(0, 4).toString('latin1'), 'a FLAC file').toBe('fLaC');
    head[21] = (head[21]! & 0xf0) | Math.floor(samples / 2 ** 32);
    head.writeUInt32BE(samples % 2 ** 32, 22);
    writeSync(fd, head, 0, head.length, 0);
  } finally {
    closeSync(fd);
  }
}

async function seed(w: World): Promise<void> {
  const file = await writeRecording(w, MEETING, HELD_S, true);
  claimSamples(file, CLAIMED_S * RATE);
  const started = Date.now() - 86_400_000;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${MEETING}', 'A recording cut short', ${started}, ${started + CLAIMED_S * 1000}, ${CLAIMED_S * 1000},
               'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
       VALUES ('01JK0000000000000000000C11', '${MEETING}', 'mixed', 'mix:0', 0, 60000, 'We begin.'),
              ('01JK0000000000000000000C12', '${MEETING}', 'mixed', 'mix:0', ${HELD_AT_S * 1000}, ${HELD_AT_S * 1000 + 60000}, 'Still heard.'),
              ('01JK0000000000000000000C13', '${MEETING}', 'mixed', 'mix:0', ${PAST_AT_S * 1000}, ${PAST_AT_S * 1000 + 60000}, 'Never heard.');`,
  );
}

// The meeting's page opened anew at `atS`, as a search hit opens it, its
// recording ready.
async function openAt(driver: WebDriver, atS: number): Promise<void> {
  await driver.executeScript('location.hash = arguments[0];', '#/meetings');
  await driver.navigate().refresh();
  await find(driver, By.css(`a[href="#/meetings/${MEETING}"]`), 'the meeting in the list', 60);
  await driver.executeScript('location.hash = arguments[0];', `#/meetings/${MEETING}?at=${atS * 1000}`);
  await until('the recording loaded', async () => (await driver.findElements(By.css('.player[aria-busy="true"]'))).length === 0, 60);
  await until('the player to know the length it plays', async () => (await playerTime(driver)).of === HELD_S, 60);
}

describe('a recording cut short', () => {
  it('plays from a moment it holds, opened there and sought while it plays', async () => {
    const w = world();
    await seed(w);
    const driver = await w.open();
    for (const atS of [HELD_AT_S, HELD_AT_S - 600]) {
      await openAt(driver, atS);
      const heard = await heardAfterPlay(driver);
      expect(heard.error, `opened at ${atS} s: the player’s error`).toBeNull();
      expect(Math.abs(heard.fromS - atS), `opened at ${atS} s: heard from ${heard.fromS} s`).toBeLessThan(1);
      // Within the player's own patience: without the table the recordings'
      // server sends with it, the engine reads every frame up to the moment.
      expect(heard.movedMs, `opened at ${atS} s: from the click to the sound moving on`).toBeLessThan(STUCK_MS);
      await click(driver, control('Pause'), 'Pause');
    }
    // Sought on the position bar while it plays, to a moment it holds.
    const seekS = HELD_AT_S - 300;
    await click(driver, control('Play'), 'Play');
    await until('playback to move on', async () => (await playerTime(driver)).at > HELD_AT_S - 600);
    await driver.executeScript(
      `const bar = document.querySelector('input[aria-label="Position"]');
       bar.value = String(arguments[0]);
       bar.dispatchEvent(new Event('input', { bubbles: true }));`,
      seekS * 1000,
    );
    const landed = await until('playback to move on from the moment sought', async () => {
      const time = await playerTime(driver);
      return time.at > seekS ? time : null;
    }, 10);
    expect(landed.at - seekS, `sought ${seekS} s, then ${landed.text}`).toBeLessThan(5);
    await click(driver, control('Pause'), 'Pause');
  });

  it('shows one length, marks the turns past the end of its sound, and says a moment past it is', async () => {
    const w = world();
    const driver = w.driver ?? (await w.open());
    await openAt(driver, PAST_AT_S);
    const facts = await (await find(driver, By.css('.facts .length'), 'the meeting’s length')).getText();
    expect(facts, 'the length in the header').toBe('36 min');
    expect((await playerTime(driver)).of, 'the length in the player').toBe(HELD_S);
    await find(driver, By.xpath(`//*[contains(., 'The recording ends at 36:00, before 50:00.')]`), 'the word that the moment is past the end');
    const turn = await find(driver, By.xpath(`//*[contains(@class, 'turn')][contains(., 'Never heard.')]`), 'the turn past the end');
    expect(await turn.getText()).toContain(PAST_TEXT);
    const held = await find(driver, By.xpath(`//*[contains(@class, 'turn')][contains(., 'Still heard.')]`), 'a turn it holds');
    expect(await held.getText()).not.toContain(PAST_TEXT);
    // A Play answers: from the start, as at the end of any recording.
    const heard = await heardAfterPlay(driver);
    expect(heard.error, 'the player’s error').toBeNull();
    expect(heard.fromS, `heard from ${heard.fromS} s`).toBeLessThan(1);
    await click(driver, control('Pause'), 'Pause');
    expect(await bodyText(driver)).not.toContain('could not');
  });
});
