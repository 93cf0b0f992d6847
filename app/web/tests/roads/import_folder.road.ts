// A folder of what another tool made, imported through the real window: the
// folder's path given, its plan read, one
// meeting left out and another retitled, the run, and the meetings found in
// the list and in the library as the plan said. A second look at the same
// folder runs into what is already imported.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { bodyText, click, control, failedMeeting, field, find, screenshotsDir, see, sql, until, useWorld, type World } from './road';

const world = useWorld('import_folder', { models: true });

const DAY = 86_400_000;
const iso = (ms: number) => new Date(ms).toISOString().replace(/\.\d+Z$/, 'Z');

// A note with its transcript, a note alone and a recording, as a notes
// app and a phone leave them.
function writeFolder(w: World): string {
  const folder = join(w.out, 'Exported notes');
  mkdirSync(folder, { recursive: true });
  const now = Date.now();
  writeFileSync(
    join(folder, 'Weekly sync.md'),
    `---\ntype: meeting\ntitle: Weekly sync\ndate: ${iso(now - 2 * DAY)}\ntranscript: "[[Weekly sync]]"\n---\n` +
      '# Weekly sync\n\n## Notes\n- The release moves to Friday.\n\n## Action items\n- [ ] Ann sends the plan\n',
  );
  writeFileSync(
    join(folder, 'Weekly sync.srt'),
    '1\n00:00:01,000 --> 00:00:04,000\nAnn: Good morning everyone.\n\n' +
      '2\n00:00:05,000 --> 00:00:09,000\nBo: Morning, shall we start with the release?\n',
  );
  writeFileSync(
    join(folder, 'Retro.md'),
    `---\ntype: meeting\ntitle: Retro\ndate: ${iso(now - 3 * DAY)}\n---\n# Retro\n\n- What went well: the demo.\n`,
  );
  return folder;
}

const plannedTitles = async (driver: WebDriver) =>
  Promise.all(
    (await driver.findElements(By.css('[aria-label="Meetings to import"] h3'))).map((heading) => heading.getText()),
  );

describe('importing a folder', () => {
  it('shows the plan, leaves a meeting out, retitles another and finds both made meetings in the list', async () => {
    const w = world();
    const folder = writeFolder(w);
    await w.sh('espeak-ng', ['-w', join(folder, 'Design review.wav'), 'We looked at the new design together.']);
    const driver = await w.open();

    await click(driver, By.xpath("//nav//a[contains(normalize-space(.), 'Import')]"), 'Import in the sidebar');
    await see(driver, 'Each becomes a meeting and is transcribed here.');
    // The folder's path typed beside the picker, as a person who has it at hand does.
    await (await find(driver, field('Or type its path'), 'the path field')).sendKeys(folder);
    await click(driver, control('Look inside'), 'Look inside');

    await see(driver, 'What will be imported');
    await until('the three planned meetings', async () => (await plannedTitles(driver)).length === 3);
    expect((await plannedTitles(driver)).sort()).toEqual(['Design review', 'Retro', 'Weekly sync']);
    await see(driver, 'Imported from your notes and transcript');

    await click(driver, control('Leave out Retro'), 'Leave out Retro');
    await find(driver, control('Bring back Retro'), 'Retro among what is not imported');
    await click(driver, control('Change the title of Weekly sync'), 'the pencil of Weekly sync');
    const title = await find(driver, field('Title of the meeting'), 'the title field');
    await title.sendKeys(Key.chord(Key.CONTROL, 'a'));
    await title.sendKeys(Key.BACK_SPACE);
    await title.sendKeys('Weekly sync with Ann', Key.RETURN);
    await until('the new title in the plan', async () => (await plannedTitles(driver)).includes('Weekly sync with Ann'));

    await new Promise((resolve) => setTimeout(resolve, 1500));
    await w.screenshot(join(screenshotsDir, 'import-plan.png'));

    await click(driver, control('Import 2 meetings'), 'Import 2 meetings');
    await see(driver, 'Import finished', 60);
    await see(driver, '2 meetings made');
    // The meetings made, each to open from here, the recording once transcribed.
    await find(driver, control('Open Weekly sync with Ann'), 'the retitled meeting among those made');
    await find(driver, control('Open Design review'), 'the recording transcribed', 120, failedMeeting(w, 'Design review'));

    await click(driver, control('Open the meetings'), 'Open the meetings');
    await see(driver, 'Weekly sync with Ann');
    await see(driver, 'Design review');
    expect(await bodyText(driver)).not.toContain('Retro');
    const stored = await sql(w, "SELECT title FROM meetings WHERE source LIKE 'import%' ORDER BY title");
    expect(stored.split('\n')).toEqual(['Design review', 'Weekly sync with Ann']);
  });

  it('looks at the same folder again and finds its meetings already in the library', async () => {
    const w = world();
    const driver = w.driver!;
    await click(driver, By.xpath("//nav//a[contains(normalize-space(.), 'Import')]"), 'Import in the sidebar');
    await click(driver, control('Look at the folder again'), 'Look at the folder again');
    await until('the plan again', async () => (await plannedTitles(driver)).length === 3);
    await click(driver, control('Leave out Retro'), 'Leave out Retro');
    await click(driver, control('Import 2 meetings'), 'Import 2 meetings');
    await see(driver, 'Import finished', 60);
    await see(driver, 'already in your library');
    expect(await bodyText(driver)).not.toContain('meetings made');
    const count = await sql(w, "SELECT count(*) FROM meetings WHERE source LIKE 'import%'");
    expect(count).toBe('2');
  });
});
