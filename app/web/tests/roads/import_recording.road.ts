// A recording from elsewhere brought in through the real window: chosen in
// the program's own file picker, shown on its way through transcription
// with the figure of each stage, and found as a meeting with a transcript in
// the library.
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { PERCENT, progressSeen, watchProgress } from './figures';
import { answerPanel, click, control, failedMeeting, find, sql, useWorld } from './road';

const world = useWorld('import_recording', { models: true });

describe('importing a recording', () => {
  it('brings a chosen recording in and follows it to its transcript', async () => {
    const w = world();
    const file = join(w.out, 'Phone call with Bo.wav');
    // Long enough for the transcription to report how far it is.
    const phrase = join(w.out, 'phrase.wav');
    await w.sh('espeak-ng', ['-w', phrase, 'Hello Bo, this is the call about the budget for next year.']);
    await w.sh('sox', [phrase, file, 'repeat', '10']);
    const driver = await w.open();
    await click(driver, By.xpath("//nav//a[contains(normalize-space(.), 'Import')]"), 'Import in the sidebar');
    await click(driver, control('Choose recordings…'), 'Choose recordings…');
    await watchProgress(driver);
    await answerPanel(w, 'Import recordings', file);

    await find(driver, By.css('[data-recording="Phone call with Bo.wav"]'), 'the recording in the list');
    await find(driver, control('Open Phone call with Bo.wav'), 'the recording ready to open', 120, failedMeeting(w, 'Phone call with Bo'));
    // On its way it said how far its stages were, in figures.
    const shown = (await progressSeen(driver)).filter((seen) => seen.startsWith('Transcribing Phone call with Bo.wav: '));
    expect(shown.some((seen) => PERCENT.test(seen)), shown.join('\n')).toBe(true);
    const stored = await sql(w, "SELECT status, (SELECT count(*) FROM turns t WHERE t.meeting_id = m.id) > 0 FROM meetings m");
    expect(stored).toBe('ready|1');
  });
});
