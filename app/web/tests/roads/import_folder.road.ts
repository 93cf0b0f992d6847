// A folder of what another tool made, imported through the real window: the
// folder's path given, its plan read, one
// meeting left out and another retitled, the run, and the meetings found in
// the list and in the library as the plan said. A second look at the same
// folder runs into what is already imported. A folder of many transcripts
// shows how far its scan and its run are.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { PERCENT, progressSeen, watchProgress } from './figures';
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
    // Long enough that its transcription is followed on the outcome.
    const phrase = join(w.out, 'phrase.wav');
    await w.sh('espeak-ng', ['-w', phrase, 'We looked at the new design together.']);
    await w.sh('sox', [phrase, join(folder, 'Design review.wav'), 'repeat', '10']);
    const driver = await w.open();

    await click(driver, By.xpath("//nav//a[contains(normalize-space(.), 'Import')]"), 'Import in the sidebar');
    await see(driver, 'Each becomes a meeting and is transcribed here.');
    await watchProgress(driver);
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
    // The recording waits for the transcription; the note left out is named, with why.
    await see(driver, '1 recording sent to be transcribed, one after another');
    const leftOut = await find(driver, By.css('ul[aria-labelledby="left-out-heading"]'), 'the files left out');
    expect(await leftOut.getText()).toContain('Retro.md Left out by you');
    // The meetings made, each to open from here, the recording once transcribed.
    await find(driver, control('Open Weekly sync with Ann'), 'the retitled meeting among those made');
    await find(driver, control('Open Design review'), 'the recording transcribed', 120, failedMeeting(w, 'Design review'));
    // The recording on its way through transcription said how far it was. Read
    // once it is through: on a slow machine it still waits its turn when the
    // import itself is finished.
    const stages = await progressSeen(driver);
    const transcribing = stages.filter((stage) => stage.startsWith('Transcribing Design review: '));
    expect(transcribing.some((stage) => PERCENT.test(stage)), stages.join('\n')).toBe(true);

    await click(driver, control('Open the meetings'), 'Open the meetings');
    await see(driver, 'Weekly sync with Ann');
    await see(driver, 'Design review');
    expect(await bodyText(driver)).not.toContain('Retro');
    const stored = await sql(w, "SELECT title FROM meetings WHERE source LIKE 'import%' ORDER BY title");
    expect(stored.split('\n')).toEqual(['Design review', 'Weekly sync with Ann']);

    // What the import wrote so that no agent gets them is no hand-off to show.
    expect(await sql(w, "SELECT count(*) FROM handoff_jobs WHERE completed_by = 'import'")).toBe('2');
    await click(driver, control('Hand-offs'), 'Hand-offs in the sidebar');
    await see(driver, 'No meeting was handed to an agent yet');
    await click(driver, control('Meetings'), 'Meetings in the sidebar');
    await click(driver, control('Weekly sync with Ann'), 'the imported meeting');
    await see(driver, 'This meeting was imported, so it is not handed to an agent.');
    expect(await bodyText(driver)).not.toContain('An agent');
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

  it('says how far the scan and the import are, in figures, on a folder of many transcripts', async () => {
    const w = world();
    const driver = w.driver!;
    // Enough files that the run is seen reporting on its way.
    const folder = join(w.out, 'Many calls');
    mkdirSync(folder, { recursive: true });
    const CALLS = 120;
    for (let n = 1; n <= CALLS; n++)
      writeFileSync(join(folder, `Call ${n}.srt`), `1\n00:00:01,000 --> 00:00:04,000\nAnn: Call number ${n}.\n`);
    await click(driver, control('Import something else'), 'Import something else');
    await watchProgress(driver);
    await (await find(driver, field('Or type its path'), 'the path field')).sendKeys(folder);
    await click(driver, control('Look inside'), 'Look inside');
    await click(driver, control(`Import ${CALLS} meetings`), `Import ${CALLS} meetings`, 60);
    await see(driver, 'Import finished', 120);
    await see(driver, `${CALLS} meetings made`);
    const stages = await progressSeen(driver);
    const seen = (pattern: RegExp) => expect(stages.some((stage) => pattern.test(stage)), stages.join('\n')).toBe(true);
    // The scan of a folder this small can end before its figures are drawn:
    // its bar is seen; the run's figures are seen all the way.
    seen(/^Scanning: /);
    seen(new RegExp(`^Importing: ${PERCENT.source} · \\d+ of ${CALLS} meetings$`));
  });
});
