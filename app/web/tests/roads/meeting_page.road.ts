// The meeting page on a meeting recorded elsewhere and brought in: opened
// from the list, played from a word of its transcript with the turn being
// heard marked as it moves, renamed by an assistant while it is open, opened
// at a moment as search opens it, and a transcript holding markup shown as
// its characters.
import { join } from 'node:path';
import { By, Key, type WebDriver, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import type { MeetingDetail } from '../../src/bridge/types/meeting';
import { pageCommand, watchPolicy } from './page_commands';
import { click, control, failedMeeting, find, mcpTool, screenshotsDir, see, sql, until, useWorld, type World } from './road';
import { program } from './session';

const world = useWorld('meeting-page', { models: true });

const TITLE = 'Planning call';
const HOSTILE_ID = '01JH0000000000000000000001';
const SCRIPT_TEXT = '<script>window.__hacked = 1</script> we start';
const IMG_TEXT = '<img src=x onerror="window.__hacked = 2"> and the budget';

let meetingId = '';

async function openWindow(w: World): Promise<WebDriver> {
  return w.driver ?? (await w.open());
}

// The text of the turn the page marks as being heard.
function markedTurn(driver: WebDriver): Promise<string | null> {
  return driver.executeScript<string | null>(
    "return document.querySelector('.turn.current .said')?.textContent.replace(/\\s+/g, ' ').trim() ?? null;",
  );
}

// Waits until `element` stays where it is: the transcript places its turns
// as it measures them, and a click aimed before that lands on another.
async function steady(element: WebElement): Promise<void> {
  let last = '';
  await until('the transcript to be laid out', async () => {
    const rect = JSON.stringify(await element.getRect());
    const still = rect === last;
    last = rect;
    if (!still) await new Promise((done) => setTimeout(done, 300));
    return still;
  });
}

// The streams on the sound server, each by its number, and whether it is
// playing (not corked).
async function streams(w: World): Promise<{ id: string; playing: boolean }[]> {
  const list = await w.sh('pactl', ['list', 'sink-inputs']);
  return list
    .split(/^Sink Input #/m)
    .slice(1)
    .map((stream) => ({ id: stream.split('\n')[0]!, playing: /Corked: no/.test(stream) }));
}

async function playingStreams(w: World): Promise<string[]> {
  return (await streams(w)).filter((stream) => stream.playing).map((stream) => stream.id);
}

// Longer than the player's wait before it reads a standing return afresh.
const WARM_UP_STILL_MS = 2500;

function squash(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

describe('the meeting page', () => {
  it('opens a meeting from the list and plays from a word, the marked turn moving on with playback', async () => {
    const w = world();
    const driver = await openWindow(w);
    await see(driver, 'No meetings yet');
    const refused = await watchPolicy(driver);

    // About 37 s of speech, which the synthetic models make four turns of.
    const phrase = join(w.out, 'phrase.wav');
    const speech = join(w.out, `${TITLE}.wav`);
    await w.sh('espeak-ng', [
      '-w',
      phrase,
      'Good morning everyone. Today we plan the release. First the budget, then the dates. ' +
        'Anna will send the draft on Friday. Any questions before we start?',
    ]);
    await w.sh('sox', [phrase, speech, 'repeat', '3']);
    // A second launch that names a file hands it to the running program.
    await w.sh(program, [speech]);
    const row = By.xpath(`//*[@data-meeting][.//*[normalize-space(text())='${TITLE}']]`);
    await until('the meeting brought in to be ready', async () => {
      const rows = await driver.findElements(row);
      return rows.length > 0 && (await rows[0]!.getText()).includes('Ready');
    }, 120, failedMeeting(w, TITLE));

    // A moment marked while it was recorded, as the capsule's Mark leaves it.
    meetingId = await sql(w, `SELECT id FROM meetings WHERE title = '${TITLE}';`);
    await sql(
      w,
      `INSERT INTO meeting_marks (id, meeting_id, at_ms, kind, text, created_at)
         VALUES ('01JH0000000000000000000M01', '${meetingId}', 26000, 'note', 'Dates agreed', 1);`,
    );

    await click(driver, By.xpath(`//a[normalize-space(.)='${TITLE}']`), 'the meeting in the list');
    await until('the meeting page', async () => (await driver.getCurrentUrl()).endsWith(`#/meetings/${meetingId}`));
    await find(driver, control(TITLE), 'the title as the heading');
    const detail = await pageCommand<MeetingDetail>(driver, 'get_meeting', { id: meetingId });
    expect(detail.turns.length).toBeGreaterThanOrEqual(3);

    // A word of the second turn some seconds before the third begins, so
    // the mark is seen on the second first and then moving on.
    const [, second, third] = detail.turns;
    const words = detail.words.filter((word) => word.startMs >= second!.startMs && word.startMs < second!.endMs);
    const last = words.filter((word) => word.startMs <= third!.startMs - 5000).at(-1) ?? words[0]!;
    const play = await find(driver, control('Play'), 'the Play button');
    await until('the recording to be loaded', () => play.isEnabled());
    // Ready to play at once, the page stands still and plays nothing until
    // Play. Its player warms up muted when the file is read, for two seconds
    // of the file and ten of the clock at most, and then holds its stream,
    // corked: waited for until the sound server holds that stream (on a busy
    // machine it comes a while after the page is ready) and nothing has
    // played for longer than the player takes to see a return that stands
    // and warm up again, since a seek in the warm-up corks its stream for a
    // moment too.
    let stillSince: number | null = null;
    await until(
      'the player’s warm-up to be over, its stream held and nothing playing for 2.5 s',
      async () => {
        const now = await streams(w);
        const still = now.length > 0 && now.every((stream) => !stream.playing);
        stillSince = still ? (stillSince ?? Date.now()) : null;
        return stillSince !== null && Date.now() - stillSince >= WARM_UP_STILL_MS;
      },
      25,
    );
    const seekBar = By.css('input[aria-label="Position"]');
    for (let look = 0; look < 4; look++) {
      expect(await playingStreams(w)).toEqual([]);
      expect(await driver.findElement(seekBar).getAttribute('value')).toBe('0');
      await driver.sleep(500);
    }
    const word = await find(driver, By.xpath(`//span[contains(@class, 'word') and @data-at='${last.startMs}']`), 'the word');
    await steady(word);
    await word.click();
    await find(driver, control('Pause'), 'the Pause button while playing');
    expect(await markedTurn(driver)).toBe(squash(second!.text));
    await until('the third turn marked as playback reaches it', async () => (await markedTurn(driver)) === squash(third!.text), 30);

    await driver.sleep(1500);
    await w.screenshot(join(screenshotsDir, 'meeting.png'));

    // Space pauses while no field has the focus.
    await driver.executeScript('document.activeElement?.blur();');
    await driver.findElement(By.css('body')).sendKeys(Key.SPACE);
    await find(driver, control('Play'), 'the Play button after Space');

    // The mark plays from its moment, on the timeline too.
    expect(await driver.findElements(By.css('.ticks [aria-label="Play from 0:26: Dates agreed"]'))).toHaveLength(1);
    await click(driver, By.xpath("//section[@aria-labelledby='marks-heading']//button"), 'the mark in the list');
    await find(driver, control('Pause'), 'the Pause button after the mark');
    const marked = detail.turns.filter((turn) => turn.startMs <= 26000).at(-1)!;
    await until('the turn of the mark marked', async () => (await markedTurn(driver)) === squash(marked.text));
    await driver.findElement(By.css('body')).sendKeys(Key.SPACE);
    expect(await refused()).toEqual([]);

    // Leaving the page leaves no stream playing on the sound server; the
    // paused one that holds the output open for the next page goes too
    // when none comes.
    await driver.executeScript("location.hash = '#/meetings';");
    await until('the player’s stream paused', async () => (await playingStreams(w)).length === 0, 5);
    await until('the player’s stream gone', async () => (await w.sh('pactl', ['list', 'short', 'sink-inputs'])).trim() === '', 25);
  });

  it('shows a title an assistant gives it while the page is open, without a reload', async () => {
    const w = world();
    const driver = await openWindow(w);
    await driver.executeScript('window.__samePage = true;');
    await mcpTool(w, 'update_meeting', { meeting_id: meetingId, title: 'Release planning' });
    await find(driver, control('Release planning'), 'the new title');
    expect(await driver.executeScript('return window.__samePage === true;')).toBe(true);
  });

  it('opens at the moment in its address, the turn there marked and the player there', async () => {
    const w = world();
    const driver = await openWindow(w);
    const detail = await pageCommand<MeetingDetail>(driver, 'get_meeting', { id: meetingId });
    const last = detail.turns.at(-1)!;
    const at = last.startMs + 500;
    await driver.executeScript(`location.hash = '#/meetings/${meetingId}?at=${at}';`);
    await until('the last turn marked', async () => (await markedTurn(driver)) === squash(last.text));
    const position = await find(driver, By.css('input[aria-label="Position"]'), 'the seek bar');
    await until('the player at the moment', async () => Math.abs(Number(await position.getAttribute('value')) - at) < 1000);
  });

  it('shows a transcript that holds markup as its characters, adding no element', async () => {
    const w = world();
    const driver = await openWindow(w);
    await sql(
      w,
      `INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
         VALUES ('${HOSTILE_ID}', 'Pasted notes', ${Date.now() - 86_400_000}, 20000, 'zoom', 'dev', 'ready', 1, 1);
       INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
         VALUES ('01JH0000000000000000000T01', '${HOSTILE_ID}', 'mixed', 'mix:0', 0, 9000, '${SCRIPT_TEXT}'),
                ('01JH0000000000000000000T02', '${HOSTILE_ID}', 'mixed', 'mix:1', 9000, 20000, '${IMG_TEXT}');`,
    );
    await driver.executeScript(`location.hash = '#/meetings/${HOSTILE_ID}';`);
    await find(driver, control('Pasted notes'), 'the seeded meeting');
    await see(driver, SCRIPT_TEXT);
    await see(driver, IMG_TEXT);
    const added = await driver.executeScript<number>(
      "return document.querySelectorAll('.meeting-page script, .meeting-page img').length;",
    );
    expect(added).toBe(0);
    expect(await driver.executeScript('return window.__hacked ?? null;')).toBeNull();

    // The smallest window the program allows still needs no sideways scrolling.
    await driver.manage().window().setRect({ width: 960, height: 640 });
    await until('the window at its smallest', async () =>
      (await driver.executeScript<number>('return window.innerWidth;')) <= 960,
    );
    const wider = await driver.executeScript<string[]>(
      `return [...document.querySelectorAll('.page, .meeting-page, .meeting-page header, .meeting-page .body')]
         .filter((box) => box.scrollWidth > box.clientWidth).map((box) => box.className);`,
    );
    expect(wider).toEqual([]);
  });
});
