// A meeting whose transcription failed because the speech models could not
// be downloaded, as on a first run without a connection: while they are
// missing the window says that recordings wait for them, the list's Failed
// and the meeting's page say why in words first with the engine's own text
// under it, and Transcribe again shows that it tried and failed again;
// once they are installed it makes the transcript through the same stages
// as a just-stopped recording.
import { mkdirSync, renameSync, rmSync } from 'node:fs';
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
const SAID = 'The speech models could not be downloaded, so this meeting was not transcribed.';

function row(driver: WebDriver) {
  return driver.findElements(By.css(`[data-meeting="${MEETING}"]`));
}

describe('a meeting that failed', () => {
  it('says why in the list and on its page, tries again in vain while the models are missing, and is transcribed once they are there', async () => {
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
    // The models not there yet; this machine reaches no download site.
    const models = join(w.data, 'models');
    const aside = join(w.out, 'models-aside');
    rmSync(aside, { recursive: true, force: true });
    renameSync(models, aside);

    const driver = await w.open();
    const beside = await find(driver, control('Recordings wait for the speech models'), 'the word beside Record');
    expect(await beside.getAttribute('href')).toMatch(/#\/models$/);
    await see(driver, 'The speech models are not on this computer yet: recordings are kept and wait for them.');

    const state = await find(driver, control('Failed: actions for Offline standup'), 'the row’s Failed');
    await driver.actions().move({ origin: state }).perform();
    await until('why, on hover, in words first and the engine’s text under them', async () => {
      const tips = await driver.findElements(By.css(`[data-meeting="${MEETING}"] [role="tooltip"]`));
      if (tips.length === 0 || !(await tips[0]!.isDisplayed())) return false;
      const lines = await tips[0]!.findElements(By.css(':scope > span'));
      return (await Promise.all(lines.map((line) => line.getText()))).join('\n') === `${SAID}\n${WHY}`;
    });

    await click(driver, By.css(`[data-meeting="${MEETING}"] a.open`), 'the meeting');
    await see(driver, SAID);
    await see(driver, 'Once they are downloaded, transcribe it again.');
    await see(driver, WHY);
    const link = await find(driver, control('Open the speech models'), 'the link to the models');
    expect(await link.getAttribute('href')).toMatch(/#\/models$/);

    // Tried while they are still missing: it runs, fails again, and says so.
    await click(driver, control('Transcribe again'), 'Transcribe again, the models still missing');
    await see(driver, 'and it failed again.', 120);
    expect(await sql(w, `SELECT status FROM meetings WHERE id = '${MEETING}'`)).toBe('failed');
    await click(driver, control('Meetings'), 'the meetings link');
    await find(driver, control('Failed again: actions for Offline standup'), 'the row’s Failed again');

    // The models put in place; the models page reads them, and the word
    // beside Record goes.
    rmSync(models, { recursive: true, force: true });
    renameSync(aside, models);
    await click(driver, control('Recordings wait for the speech models'), 'the word beside Record');
    await until('the models read as there', async () =>
      (await driver.findElements(control('Recordings wait for the speech models'))).length === 0,
    );

    await click(driver, control('Meetings'), 'the meetings link');
    await click(driver, By.css(`[data-meeting="${MEETING}"] a.open`), 'the meeting again');
    await click(driver, control('Transcribe again'), 'Transcribe again');
    // Through the job's stages to its end, as a recording just stopped.
    await until(
      'the meeting to be transcribed',
      async () => (await sql(w, `SELECT status FROM meetings WHERE id = '${MEETING}'`)) === 'ready',
      120,
    );
    await until('the failure to go from the page', async () => {
      const shown = await driver.findElement(By.css('body')).getText();
      return !shown.includes(SAID) && !shown.includes('failed again');
    });
    expect(await sql(w, `SELECT COALESCE(error, '') FROM meetings WHERE id = '${MEETING}'`)).toBe('');

    await click(driver, control('Meetings'), 'the meetings link');
    await until('the row to read Ready', async () => {
      const found = await row(driver);
      return found.length > 0 && (await found[0]!.getText()).includes('Ready');
    });
  });
});
