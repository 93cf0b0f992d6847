// A meeting whose transcription failed because the speech models could not
// be downloaded, as on a first run without a connection, found again once
// they are installed: the list's Failed says why on hover, the meeting's
// page says it was the models and links to them, and Transcribe again makes
// its transcript through the same stages as a just-stopped recording.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, find, see, sql, until, useWorld } from './road';

const world = useWorld('transcribe_again', { models: true });

const MEETING = '01JC00000000000000000000A1';
const WHY =
  'Transcription failed: cannot install model silero-vad: download of ' +
  'https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx failed: ' +
  'Could not resolve host: github.com';

function row(driver: WebDriver) {
  return driver.findElements(By.css(`[data-meeting="${MEETING}"]`));
}

describe('a meeting that failed', () => {
  it('says why in the list and on its page, and is transcribed again once the models are there', async () => {
    const w = world();
    // The microphone track the recorder left, in the library's folder.
    const folder = join(w.data, 'meetings', MEETING);
    mkdirSync(folder, { recursive: true });
    const phrase = join(w.out, 'phrase.wav');
    await w.sh('espeak-ng', ['-w', phrase, 'Good morning. Yesterday I finished the budget. Today I review the plan.']);
    await w.sh('sox', [phrase, '-r', '16000', '-c', '1', '-b', '16', join(folder, 'mic.wav'), 'repeat', '3']);
    await sql(
      w,
      `INSERT INTO meetings (id, title, started_at, source, origin_device, status, error, created_at, updated_at)
       VALUES ('${MEETING}', 'Offline standup', ${Date.now() - 3_600_000}, 'manual', 'dev', 'failed',
               '${WHY}', 1, 1);`,
    );

    const driver = await w.open();
    const state = await find(driver, control('Failed: actions for Offline standup'), 'the row’s Failed');
    await driver.actions().move({ origin: state }).perform();
    await until('why, on hover', async () => {
      const tips = await driver.findElements(By.css(`[data-meeting="${MEETING}"] [role="tooltip"]`));
      return tips.length > 0 && (await tips[0]!.isDisplayed()) && (await tips[0]!.getText()) === WHY;
    });

    await click(driver, By.css(`[data-meeting="${MEETING}"] a.open`), 'the meeting');
    await see(driver, `The transcript could not be made: ${WHY}`);
    await see(driver, 'The speech models could not be downloaded, so this meeting was not transcribed.');
    const link = await find(driver, control('Open the speech models'), 'the link to the models');
    expect(await link.getAttribute('href')).toMatch(/#\/models$/);

    await click(driver, control('Transcribe again'), 'Transcribe again');
    // Through the job's stages to its end, as a recording just stopped.
    await until(
      'the meeting to be transcribed',
      async () => (await sql(w, `SELECT status FROM meetings WHERE id = '${MEETING}'`)) === 'ready',
      120,
    );
    await until('the failure to go from the page', async () => {
      const shown = await driver.findElement(By.css('body')).getText();
      return !shown.includes('The transcript could not be made');
    });
    expect(await sql(w, `SELECT COALESCE(error, '') FROM meetings WHERE id = '${MEETING}'`)).toBe('');

    await click(driver, control('Meetings'), 'the meetings link');
    await until('the row to read Ready', async () => {
      const found = await row(driver);
      return found.length > 0 && (await found[0]!.getText()).includes('Ready');
    });
  });
});
