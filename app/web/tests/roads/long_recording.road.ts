// A three-hour recording on the meeting page, played from its middle as a
// person does it: the position bar clicked halfway along, then Play once
// the page sat a few seconds, or the meeting opened at a moment as search
// opens it, then Play at once; the player's time read as the person reads
// it. The player reads the file's own length (the library says ten seconds
// less), starts where it was asked to and moves on from there. A player
// that reads the file wrong, or whose sound stops for good under a seek,
// does so now and then, not every time: each way is taken a few times, each
// in a page loaded anew.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, find, sleep, sql, until, useWorld, type World } from './road';

const world = useWorld('long-recording');

const MEETING = '01JK0000000000000000000001';
const HOURS = 3;
// What the library holds as its length, short of the file's own.
const STORED_MS = HOURS * 3_600_000 - 10_000;
const OPENINGS = 3;
// How long the page sits before Play on the position bar's way: past the
// player's getting ready in the background.
const SAT_MS = 4000;

// The meetings list in a page loaded anew.
async function reload(driver: WebDriver): Promise<void> {
  await driver.executeScript('location.hash = arguments[0];', '#/meetings');
  await driver.navigate().refresh();
  await find(driver, By.css(`a[href="#/meetings/${MEETING}"]`), 'the meeting in the list', 60);
}

// The player's time, "1:30:02 / 3:00:00", in seconds: where it is, of how long.
async function playerTime(driver: WebDriver): Promise<{ at: number; of: number; text: string }> {
  const text = (await (await find(driver, By.css('.player .time'), 'the player’s time')).getText()).trim();
  const seconds = (clock: string) => clock.split(':').reduce((sum, part) => sum * 60 + Number(part), 0);
  const [at = '', of = ''] = text.split('/').map((part) => part.trim());
  return { at: seconds(at), of: seconds(of), text };
}

async function seed(w: World): Promise<void> {
  // Near silence (sox dithers it), as the program stores a mixed recording:
  // 16 kHz, one channel.
  const folder = join(w.data, 'meetings', MEETING);
  mkdirSync(folder, { recursive: true });
  await w.sh('sox', ['-n', '-r', '16000', '-c', '1', '-b', '16', join(folder, 'mix.flac'), 'trim', '0', String(HOURS * 3600)]);
  const started = Date.now() - 86_400_000;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${MEETING}', 'Three-hour talk', ${started}, ${started + STORED_MS}, ${STORED_MS}, 'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
       VALUES ('01JK0000000000000000000T01', '${MEETING}', 'mixed', 'mix:0', 0, 60000, 'We begin.'),
              ('01JK0000000000000000000T02', '${MEETING}', 'mixed', 'mix:0', 5400000, 5460000, 'Halfway through.');`,
  );
}

// Presses Play and waits until the player moves on from where it was:
// where it started, and the length it read.
async function playFromWhereItIs(driver: WebDriver): Promise<{ from: number; length: number }> {
  await until('the recording loaded', async () => (await driver.findElements(By.css('.player[aria-busy="true"]'))).length === 0, 60);
  const before = await playerTime(driver);
  await click(driver, control('Play'), 'Play');
  const moving = await until('playback to move on', async () => {
    const now = await playerTime(driver);
    return now.at > before.at ? now : null;
  }, 60);
  expect(moving.at - before.at, `${before.text} then ${moving.text}`).toBeLessThan(10);
  await click(driver, control('Pause'), 'Pause');
  return { from: before.at, length: moving.of };
}

describe('a three-hour recording', () => {
  it('plays from halfway along the position bar, with the length of the file itself, each time', async () => {
    const w = world();
    await seed(w);
    const driver = await w.open();
    for (let opening = 1; opening <= OPENINGS; opening++) {
      if (opening > 1) await reload(driver);
      await click(driver, By.css(`a[href="#/meetings/${MEETING}"]`), 'the meeting in the list');
      const bar = await find(driver, By.css('input[aria-label="Position"]'), 'the position bar');
      await until('the player to know the file', async () => (await bar.getAttribute('disabled')) === null);
      await driver.actions().move({ origin: bar }).click().perform();
      const clicked = await until('the position moved to the middle', async () => {
        const time = await playerTime(driver);
        return time.at > 0 ? time : null;
      });
      // Halfway, give or take the width of the bar's thumb.
      expect(Math.abs(clicked.at - 5400), clicked.text).toBeLessThan(300);
      await sleep(SAT_MS);
      const played = await playFromWhereItIs(driver);
      expect(played.length, `opening ${opening}`).toBe(HOURS * 3600);
      expect(Math.abs(played.from - clicked.at), `opening ${opening}`).toBeLessThanOrEqual(1);
    }
  });

  it('plays from the moment it was opened at, as search opens it, each time', async () => {
    const w = world();
    const driver = w.driver ?? (await w.open());
    for (let opening = 1; opening <= OPENINGS; opening++) {
      await reload(driver);
      await driver.executeScript('location.hash = arguments[0];', `#/meetings/${MEETING}?at=5400000`);
      const played = await playFromWhereItIs(driver);
      expect(played.from, `opening ${opening}`).toBe(5400);
      expect(played.length, `opening ${opening}`).toBe(HOURS * 3600);
    }
  });
});
