// Teaching Orvek the owner's voice in the real window: the person reads
// (espeak-ng speech played into the microphone's source) while the level
// and the time read move, stops after three quarters of a minute, and their
// voice is saved under the name they typed, as the library then holds. A
// meeting recorded right after a reading is cancelled starts, once the
// reading has given the microphone back.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { bodyText, click, control, field, find, screenshotsDir, see, sql, until, useWorld } from './road';

const world = useWorld('voice', { models: true });

const READING =
  'Good morning. I am reading this so that the program learns how my voice sounds. Yesterday we looked at the ' +
  'plans for the next quarter, the new office on the second floor, the budget for travel, and who takes care of ' +
  'the customers in the north. Please remember to send the report before Friday and to book a quiet room for the ' +
  'review. The quick brown fox jumps over the lazy dog, while five boxing wizards jump quickly beside the window. ' +
  'When the weather is bright and clear, I like to walk to work along the river. We will meet again next week to ' +
  'look at the numbers once more. Thank you for listening, and have a pleasant day. One more time: the quick brown ' +
  'fox jumps over the lazy dog, while the clock on the wall strikes twelve and the coffee slowly gets cold.';

async function valueOf(driver: WebDriver, role: string, name: string): Promise<number> {
  const element = await find(driver, By.css(`[role="${role}"][aria-label="${name}"]`), name);
  return Number(await element.getAttribute('aria-valuenow'));
}

describe('the owner’s voice', () => {
  it('saves the voice of a reading of three quarters of a minute under the typed name', async () => {
    const w = world();
    const reading = join(w.out, 'reading.wav');
    await w.sh('espeak-ng', ['-v', 'en-us', '-w', reading, READING]);

    const driver = await w.open();
    // Once the window shows its pages: an address set while it still loads
    // is lost with the load.
    await see(driver, 'Meetings', 60);
    await driver.executeScript(`location.hash = '#/voice';`);
    await see(driver, 'Read this aloud');
    const name = await find(driver, field('Your name'), 'the name field');
    await name.clear();
    await name.sendKeys('Ada Quinn');

    await click(driver, control('Start reading'), 'Start reading');
    await find(driver, control('Stop and save'), 'the reading under way');
    const speaker = w.spawn('paplay', ['-d', 'micfeed', reading]);
    try {
      await until('the microphone to hear the reading', async () => (await valueOf(driver, 'meter', 'Microphone level')) > 0, 20);
      mkdirSync(screenshotsDir, { recursive: true });
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await w.screenshot(join(screenshotsDir, 'voice.png'));
      await until('45 seconds read', async () => (await valueOf(driver, 'progressbar', 'Time read')) >= 75, 60);
      await click(driver, control('Stop and save'), 'Stop and save');
    } finally {
      speaker.kill();
    }

    await see(driver, 'Your voice is saved.', 60);
    await see(driver, 'Orvek knows your voice as Ada Quinn');
    expect(await sql(w, `SELECT name || ',' || keep_voice FROM people WHERE is_owner = 1`)).toBe('Ada Quinn,1');
    expect(await sql(w, `SELECT count(*) FROM voice_samples WHERE meeting_id = 'enroll' AND source = 'confirmed'`)).toBe('1');
  });

  it('refuses a reading while a meeting records, in the back end’s words', async () => {
    const w = world();
    const driver = w.driver!;
    await click(driver, control('Record'), 'Record');
    await find(driver, control('Stop'), 'the meeting recording');
    await click(driver, control('Read again'), 'Read again');
    await see(driver, 'Stop the recording first, then teach it your voice.');
    await click(driver, control('Stop'), 'Stop the meeting');
  });

  it('records a meeting asked for right after a reading is cancelled', async () => {
    const w = world();
    const driver = w.driver!;
    await find(driver, control('Record'), 'the Record button back', 60);
    // A stopped meeting shows its page.
    await driver.executeScript(`location.hash = '#/voice';`);
    await see(driver, 'Read this aloud');
    // The refused reading above left no outcome to read again.
    await click(driver, control('Start reading'), 'Start reading');
    await find(driver, control('Stop and save'), 'the reading under way');
    // With the sound server held up, the cancelled reading takes a moment to
    // give the microphone back; Record, pressed meanwhile, waits for it.
    const cancel = await find(driver, control('Cancel'), 'Cancel');
    const record = await find(driver, control('Record'), 'Record');
    const stalled = w.stallSound(1500);
    // A tenth of a second apart, as a person's two clicks.
    await driver.executeScript('arguments[0].click(); setTimeout(() => arguments[1].click(), 100);', cancel, record);
    await stalled;
    await find(driver, control('Stop'), 'the meeting recording', 20).catch(async (error: Error) => {
      throw new Error(`${error.message}; the window says: ${await bodyText(driver)}`);
    });
    expect(await bodyText(driver)).not.toContain('Teaching your voice is using the microphone');
    await click(driver, control('Stop'), 'Stop the meeting');
    await find(driver, control('Record'), 'the Record button back', 60);
  });
});
