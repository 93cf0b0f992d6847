// A three-hour recording on the meeting page, played from its middle as a
// person does it: the position bar clicked halfway along, then Play once
// the page sat a few seconds, or the meeting opened at a moment as search
// opens it, then Play at once; the player's time read as the person reads
// it. The player reads the file's own length (the library says ten seconds
// less), starts where it was asked to and moves on from there. A player
// that reads the file wrong, or whose sound stops for good under a seek,
// does so now and then, not every time: each way is taken a few times, each
// in a page loaded anew. An hour-long recording written as recordings were
// before they had seek tables is heard from near its end as soon as from
// anywhere, at the speed chosen.
import { By, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { heardAfterPlay, playerTime, playFromWhereItIs, writeRecording } from './player_probes';
import { click, control, find, sleep, sql, until, useWorld, type World } from './road';

const world = useWorld('long-recording');

const MEETING = '01JK0000000000000000000001';
const HOURS = 3;
// What the library holds as its length, short of the file's own.
const STORED_MS = HOURS * 3_600_000 - 10_000;
const OPENINGS = 3;
// An hour-long recording written without a seek table, and the speed it is
// heard at.
const OLD_MEETING = '01JK0000000000000000000002';
const OLD_SPEED = 1.5;
// Twenty minutes of pink noise written without a seek table, found first by
// a click on its page: the page shows at once while the program gets the
// recording ready, then plays it.
const READYING_MEETING = '01JK0000000000000000000003';
const READYING_S = 1200;
const READYING_TEXT = 'Getting the recording ready';
// How long the page sits before Play on the position bar's way: past the
// player's getting ready in the background.
const SAT_MS = 4000;

// The meetings list, with `meeting` in it, in a page loaded anew.
async function reload(driver: WebDriver, meeting = MEETING): Promise<void> {
  await driver.executeScript('location.hash = arguments[0];', '#/meetings');
  await driver.navigate().refresh();
  await find(driver, By.css(`a[href="#/meetings/${meeting}"]`), 'the meeting in the list', 60);
}

async function seed(w: World): Promise<void> {
  await writeRecording(w, MEETING, HOURS * 3600);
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

describe('a recording written before recordings had seek tables', () => {
  it('plays an hour-long one from 95 % within a second, at the speed chosen', async () => {
    const w = world();
    const driver = w.driver ?? (await w.open());
    const file = await writeRecording(w, OLD_MEETING, 3600);
    const blocks = await w.sh('metaflac', ['--list', '--block-type=SEEKTABLE', file]);
    expect(blocks, 'the recording is written without a seek table').toBe('');
    const started = Date.now() - 3 * 86_400_000;
    await sql(
      w,
      `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
         VALUES ('${OLD_MEETING}', 'An hour without a seek table', ${started}, ${started + 3_600_000}, 3600000, 'zoom', 'dev', 'ready', 1, 1);`,
    );
    await reload(driver, OLD_MEETING);
    await driver.executeScript('location.hash = arguments[0];', `#/meetings/${OLD_MEETING}`);
    await until('the recording loaded', async () => (await driver.findElements(By.css('.player[aria-busy="true"]'))).length === 0, 60);
    const speed = await find(driver, By.css('.player .speed select'), 'the speed');
    await driver.executeScript(
      "const [select, rate] = arguments; select.value = rate; select.dispatchEvent(new Event('change', { bubbles: true }));",
      speed,
      String(OLD_SPEED),
    );
    const atS = 0.95 * 3600;
    await driver.executeScript('location.hash = arguments[0];', `#/meetings/${OLD_MEETING}?at=${atS * 1000}`);
    await until('the position at 95 %', async () => (await playerTime(driver)).at === atS);
    const heard = await heardAfterPlay(driver);
    expect(heard.error, 'the player’s error').toBeNull();
    expect(Math.abs(heard.fromS - atS), `heard from ${heard.fromS} s`).toBeLessThan(1);
    expect(heard.movedMs, 'from the click to the sound moving on').toBeLessThan(1000);
    expect(Math.abs(heard.rate - OLD_SPEED), `the speed heard: ${heard.rate}`).toBeLessThan(0.15);
    await click(driver, control('Pause'), 'Pause');
  });

  it('shows the page at once while it gets the recording ready, says so, then plays it', async () => {
    const w = world();
    const driver = w.driver ?? (await w.open());
    const file = await writeRecording(w, READYING_MEETING, READYING_S, true);
    const started = Date.now() - 2 * 86_400_000;
    await sql(
      w,
      `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
         VALUES ('${READYING_MEETING}', 'Twenty minutes without a seek table', ${started}, ${started + READYING_S * 1000},
                 ${READYING_S * 1000}, 'zoom', 'dev', 'ready', 1, 1);
       INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
         VALUES ('01JK0000000000000000000T31', '${READYING_MEETING}', 'mixed', 'mix:0', 0, 60000, 'Noise at the start.');`,
    );
    await reload(driver, READYING_MEETING);
    // What the page showed while it said it was getting the recording
    // ready, however briefly it said so.
    await driver.executeScript(`
      window.__readying = null;
      const look = () => {
        const said = [...document.querySelectorAll('[role="status"]')].some((e) => e.textContent.includes(${JSON.stringify(READYING_TEXT)}));
        if (!said) return;
        const was = window.__readying ?? { turn: null, play: false };
        window.__readying = {
          turn: was.turn ?? document.querySelector('.turn')?.textContent ?? null,
          play: was.play || !!document.querySelector('.player button'),
        };
      };
      new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });`);
    await click(driver, By.css(`a[href="#/meetings/${READYING_MEETING}"]`), 'the meeting in the list');
    await until('the page to say it is getting the recording ready', () =>
      driver.executeScript<unknown>('return window.__readying;'),
    );
    const heard = await heardAfterPlay(driver);
    const shown = await driver.executeScript<{ turn: string | null; play: boolean }>('return window.__readying;');
    expect(shown.turn ?? '', 'the transcript shown while it got the recording ready').toContain('Noise at the start.');
    expect(shown.play, 'the player shown while it got the recording ready').toBe(true);
    expect(heard.error, 'the player’s error').toBeNull();
    expect(heard.fromS, `heard from ${heard.fromS} s`).toBeLessThan(1);
    await until('the “getting ready” line gone', async () => !(await driver.findElement(By.css('body')).getText()).includes(READYING_TEXT));
    await click(driver, control('Pause'), 'Pause');
    expect((await playerTime(driver)).of, 'the length of the file').toBe(READYING_S);
    const blocks = await w.sh('metaflac', ['--list', '--block-type=SEEKTABLE', file]);
    expect(blocks, 'the recording given its seek table').toContain('seek point');
  });
});
