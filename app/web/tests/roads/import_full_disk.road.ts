// A folder imported onto a library disk that has no room for its
// recording: the transcript comes in, the recording is refused with the
// room it needs and what is free, and its meeting says why without offering
// to transcribe what is not there, on its page or its row in the list. The
// disk is an 8 MB file system of the program's own, which bubblewrap mounts
// over the library without privilege.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { bodyText, click, control, field, find, see, smallDiskProgram, useWorld } from './road';

// The library as the road left it (onboarding finished) is copied onto the
// small disk before the program starts on it.
const world = useWorld('import_full_disk', { program: smallDiskProgram('import_full_disk', 8 * 1024 * 1024).program });

describe('importing onto a disk without room', () => {
  it('brings the transcript in, refuses the recording with the room it needs, and offers no Transcribe again', async () => {
    const w = world();
    const folder = join(w.out, 'Calls');
    mkdirSync(folder, { recursive: true });
    // A minute of 16 kHz audio, 2 MB, where the library's disk has less than 8.
    await w.sh('sox', ['-n', '-r', '16000', '-c', '1', '-b', '16', join(folder, 'Planning call.wav'), 'synth', '62', 'sine', '440']);
    writeFileSync(join(folder, 'Standup.vtt'), 'WEBVTT\n\n00:00:01.000 --> 00:00:03.000\n<v Ann>Morning, all.\n');
    const driver = await w.open();

    await click(driver, By.xpath("//nav//a[contains(normalize-space(.), 'Import')]"), 'Import in the sidebar');
    await (await find(driver, field('Or type its path'), 'the path field')).sendKeys(folder);
    await click(driver, control('Look inside'), 'Look inside');
    await click(driver, control('Import 2 meetings'), 'Import 2 meetings', 60);
    await see(driver, 'Import finished', 60);
    await see(driver, '1 recording could not be brought in');
    expect(await bodyText(driver)).not.toContain('0 recordings sent');
    const refusal = /There is not enough room for this recording on the disk that holds the library: bringing it in needs 24 MB free, and [0-7] MB is free\. Free some space, then import the file again\./;
    expect(await bodyText(driver)).toMatch(refusal);

    await click(driver, control('Open the meetings'), 'Open the meetings');
    // Its row offers nothing to do either: its Failed is no menu, and says
    // why when the keyboard reaches it.
    const gone = 'The recording of this meeting is not on this computer, so it cannot be transcribed again.';
    const row = By.xpath("//*[@data-meeting][.//a[contains(normalize-space(.), 'Planning call')]]");
    const state = await (await find(driver, row, 'the refused meeting’s row')).findElement(By.css('.state-only'));
    expect(await driver.findElements(control('Failed: actions for Planning call'))).toHaveLength(0);
    await driver.executeScript('arguments[0].focus();', state);
    await see(driver, gone);
    await click(driver, By.xpath("//a[contains(normalize-space(.), 'Planning call')]"), 'the refused meeting');
    await see(driver, gone);
    expect(await bodyText(driver)).toMatch(refusal);
    expect(await driver.findElements(control('Transcribe again'))).toHaveLength(0);
  });
});
