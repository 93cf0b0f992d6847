// A recording from elsewhere brought in through the real window: chosen in
// the program's own file picker, shown on its way through transcription,
// and found as a meeting with a transcript in the library.
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { answerPanel, click, control, failedMeeting, find, sql, useWorld } from './road';

const world = useWorld('import_recording', { models: true });

describe('importing a recording', () => {
  it('brings a chosen recording in and follows it to its transcript', async () => {
    const w = world();
    const file = join(w.out, 'Phone call with Bo.wav');
    await w.sh('espeak-ng', ['-w', file, 'Hello Bo, this is the call about the budget for next year.']);
    const driver = await w.open();
    await click(driver, By.xpath("//nav//a[contains(normalize-space(.), 'Import')]"), 'Import in the sidebar');
    await click(driver, control('Choose recordings…'), 'Choose recordings…');
    await answerPanel(w, 'Import recordings', file);

    await find(driver, By.css('[data-recording="Phone call with Bo.wav"]'), 'the recording in the list');
    await find(driver, control('Open Phone call with Bo.wav'), 'the recording ready to open', 120, failedMeeting(w, 'Phone call with Bo'));
    const stored = await sql(w, "SELECT status, (SELECT count(*) FROM turns t WHERE t.meeting_id = m.id) > 0 FROM meetings m");
    expect(stored).toBe('ready|1');
  });
});
