// A folder imported onto a library disk that has no room for its
// recordings: each recording is refused with the room it needs and what is
// free. The meeting whose recording came with its transcript shows that
// transcript; the one that brought nothing says its recording was not
// brought into the library; neither offers what needs the recording
// (Transcribe again, Detect speakers again, Regenerate), on its page or its
// row in the list. The disk is an 8 MB file system of the program's own,
// which bubblewrap mounts over the library without privilege.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { bodyText, click, control, field, find, see, smallDiskProgram, useWorld } from './road';

// The library as the road left it (onboarding finished) is copied onto the
// small disk before the program starts on it.
const world = useWorld('import_full_disk', { program: smallDiskProgram('import_full_disk', 8 * 1024 * 1024).program });

const NOT_BROUGHT_IN = 'The recording of this meeting was not brought into the library, so it cannot be transcribed.';
const NEEDS_RECORDING = ['Transcribe again', 'Detect speakers again', 'Regenerate'];

async function offersNothingOfItsRecording(driver: WebDriver): Promise<void> {
  for (const name of NEEDS_RECORDING) expect(await driver.findElements(control(name)), name).toHaveLength(0);
}

describe('importing onto a disk without room', () => {
  it('refuses the recordings with the room they need, shows the transcript that came with one, and offers nothing that needs them', async () => {
    const w = world();
    const folder = join(w.out, 'Calls');
    mkdirSync(join(folder, 'Older'), { recursive: true });
    // A minute of 16 kHz audio each, 2 MB, where the library's disk has less
    // than 8: a call with its transcript beside it, and one alone.
    const minute = ['-n', '-r', '16000', '-c', '1', '-b', '16'];
    await w.sh('sox', [...minute, join(folder, 'Planning call.wav'), 'synth', '62', 'sine', '440']);
    writeFileSync(join(folder, 'Planning call.vtt'), 'WEBVTT\n\n00:00:01.000 --> 00:00:03.000\n<v Ann>Morning, all.\n');
    await w.sh('sox', [...minute, join(folder, 'Older', 'Retro.wav'), 'synth', '62', 'sine', '330']);
    const driver = await w.open();

    await click(driver, By.xpath("//nav//a[contains(normalize-space(.), 'Import')]"), 'Import in the sidebar');
    await (await find(driver, field('Or type its path'), 'the path field')).sendKeys(folder);
    await click(driver, control('Look inside'), 'Look inside');
    await click(driver, control('Import 2 meetings'), 'Import 2 meetings', 60);
    await see(driver, 'Import finished', 60);
    await see(driver, '2 recordings could not be brought in');
    expect(await bodyText(driver)).not.toContain('0 recordings sent');
    const refusal = /There is not enough room for this recording on the disk that holds the library: bringing it in needs 24 MB free, and [0-7] MB is free\. Free some space, then import the file again\./;
    expect(await bodyText(driver)).toMatch(refusal);

    await click(driver, control('Open the meetings'), 'Open the meetings');
    // Its row offers nothing to do either: its Failed is no menu, and says
    // why when the keyboard reaches it.
    const row = By.xpath("//*[@data-meeting][.//a[contains(normalize-space(.), 'Retro')]]");
    const state = await (await find(driver, row, 'the empty meeting’s row')).findElement(By.css('.state-only'));
    expect(await driver.findElements(control('Failed: actions for Retro'))).toHaveLength(0);
    await driver.executeScript('arguments[0].focus();', state);
    await see(driver, NOT_BROUGHT_IN);

    await click(driver, By.xpath("//a[contains(normalize-space(.), 'Retro')]"), 'the empty meeting');
    await see(driver, NOT_BROUGHT_IN);
    expect(await bodyText(driver)).toMatch(refusal);
    expect(await bodyText(driver)).not.toContain('not on this computer');
    // It will not be transcribed, so nothing says a transcript is to come.
    await see(driver, 'This meeting was not transcribed.');
    await see(driver, 'Nobody was found speaking, as this meeting was not transcribed.');
    expect(await bodyText(driver)).not.toMatch(/No transcript yet|Nobody has been heard/);
    await offersNothingOfItsRecording(driver);

    await driver.navigate().back();
    await click(driver, By.xpath("//a[contains(normalize-space(.), 'Planning call')]"), 'the meeting with a transcript');
    await see(driver, 'Morning, all.');
    await see(driver, NOT_BROUGHT_IN);
    await see(driver, 'The speakers are named in the imported transcript.');
    expect(await bodyText(driver)).not.toMatch(/No transcript yet|Nobody has been heard/);
    await offersNothingOfItsRecording(driver);
  });
});
