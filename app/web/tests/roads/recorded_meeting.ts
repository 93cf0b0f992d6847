// A meeting recorded through the window as a person records one: Record,
// a few seconds of synthetic speech fed to the microphone, Stop, and the
// library's row ready, under `title`.
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { elapsedSeconds } from './floating_windows';
import { click, control, failedMeeting, find, sql, until, type World } from './road';

export async function recordMeeting(w: World, driver: WebDriver, title: string, words: string): Promise<void> {
  const raw = join(w.out, 'speech.raw.wav');
  const speech = join(w.out, 'speech.wav');
  await w.sh('espeak-ng', ['-v', 'en-us', '-s', '150', '-w', raw, words]);
  await w.sh('sox', ['-D', raw, '-r', '48000', '-c', '1', speech, 'pad', '0.5', '0.5']);

  await click(driver, control('Record'), 'the Record button');
  await until('the library to record', async () => (await sql(w, 'SELECT status FROM meetings')) === 'recording');
  w.spawn('paplay', ['-d', 'micfeed', speech]);
  await find(driver, control('Stop'), 'the Stop button');
  await until('the speech to be recorded', async () => (await elapsedSeconds(driver)) >= 6, 30);
  await sql(w, `UPDATE meetings SET title = '${title}'`);
  await click(driver, control('Stop'), 'the Stop button');
  await find(driver, control('Record'), 'the Record button back', 60);
  const row = By.xpath(`//*[@data-meeting][.//*[normalize-space(text())='${title}']]`);
  await until('the meeting ready', async () => {
    const rows = await driver.findElements(row);
    return rows.length > 0 && (await rows[0]!.getText()).includes('Ready');
  }, 120, failedMeeting(w, title));
}
