// People in the real window: a person found by typing part of their name,
// renamed on their page (a blank name refused beside the field) and seen
// renamed on a meeting's speakers; two people made by naming a speaker in
// each of two meetings, merged into one who has both meetings, then deleted
// with their speakers unnamed again.
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, field, find, screenshotsDir, see, sql, until, useWorld, type World } from './road';

const world = useWorld('people');

const PLANNING = '01JE0000000000000000000001';
const REVIEW = '01JE0000000000000000000002';
const RETRO = '01JE0000000000000000000003';
const ANNA = '01JP0000000000000000000001';

// Three meetings of two speakers each: Anna and Bert named in the first,
// nobody in the other two.
async function seed(w: World): Promise<void> {
  const hour = 3_600_000;
  const now = Date.now();
  const meetings = [
    [PLANNING, 'Spring planning', now - 3 * hour],
    [REVIEW, 'Design review', now - 2 * hour],
    [RETRO, 'Sprint retro', now - hour],
  ] as const;
  const rows = meetings.flatMap(([id, title, started]) => {
    const named = id === PLANNING;
    return [
      `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
         VALUES ('${id}', '${title}', ${started}, ${started + 20_000}, 20000, 'zoom', 'dev', 'ready', 1, 1);`,
      `INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, person_id, state, speech_ms)
         VALUES ('${id}', 'mic:0', 'mic', ${named ? `'${ANNA}'` : 'NULL'}, '${named ? 'confirmed' : 'unknown'}', 12000),
                ('${id}', 'sys:0', 'system', ${named ? "'01JP0000000000000000000002'" : 'NULL'}, '${named ? 'confirmed' : 'unknown'}', 8000);`,
      `INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
         VALUES ('${id.replace('01JE', '01JT')}', '${id}', 'mic', 'mic:0', 0, 12000, 'We agreed on the roadmap.'),
                ('${id.replace('01JE', '01JU')}', '${id}', 'system', 'sys:0', 12000, 20000, 'Next we plan the release.');`,
      `INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key)
         VALUES ('${id}', 'mic', 0, 0, 12000, 'roadmap', 0.9, 'mic:0'), ('${id}', 'system', 0, 12000, 20000, 'release', 0.9, 'sys:0');`,
    ];
  });
  await sql(
    w,
    `INSERT INTO people (id, name, role, color_idx, is_owner, created_at, updated_at)
       VALUES ('${ANNA}', 'Anna Berg', 'Designer', 3, 0, 1, 1), ('01JP0000000000000000000002', 'Bert Lindqvist', NULL, 4, 0, 1, 1);
     ${rows.join('\n')}`,
  );
}

function speakerRow(name: string): By {
  return By.xpath(`//section[@aria-labelledby='speakers-title']//li[@aria-label='${name}']`);
}

function personLink(name: string): By {
  return By.xpath(`//ul[@aria-label='People']//a[.//*[normalize-space(text())='${name}']]`);
}

async function openPeople(driver: WebDriver): Promise<void> {
  // Tried again while a closing dialog still covers the window.
  await until('People in the sidebar clicked', async () => {
    try {
      await click(driver, By.css('nav a[href="#/people"]'), 'People in the sidebar');
      return true;
    } catch {
      return null;
    }
  });
  await find(driver, By.css('ul[aria-label="People"]'), 'the people list');
}

async function openMeeting(driver: WebDriver, id: string): Promise<void> {
  await driver.executeScript(`location.hash = '#/meetings/${id}';`);
  await find(driver, speakerRow('Speaker 1'), 'the meeting’s first speaker');
}

// Names the meeting's first speaker somebody new through its menu.
async function nameFirstSpeaker(driver: WebDriver, name: string): Promise<void> {
  await click(driver, control('Change Speaker 1'), 'the first speaker’s menu');
  await click(driver, By.xpath("//*[@role='menuitem'][normalize-space(.)='Rename…']"), 'Rename…');
  const input = await find(driver, field('Name for Speaker 1'), 'the name field');
  await input.sendKeys(name);
  await find(driver, By.xpath("//*[@role='option'][contains(normalize-space(.), 'as a new person')]"), 'the new name offered');
  await input.sendKeys(Key.ENTER);
  await find(driver, speakerRow(name), `the speaker named ${name}`);
}

async function settleForScreenshot(): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, 1500));
}

async function setField(driver: WebDriver, label: string, value: string): Promise<void> {
  const input = await find(driver, field(label), `the ${label} field`);
  // WebKit's driver drops what follows a chord in the same call.
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await input.sendKeys(value, Key.ENTER);
}

describe('people', () => {
  it('finds a person by typing, renames them, and shows the new name on their meeting', async () => {
    const w = world();
    await seed(w);
    const driver = await w.open();
    await openPeople(driver);
    await find(driver, personLink('Bert Lindqvist'), 'Bert in the list');
    await (await find(driver, field('Filter people by name'), 'the filter')).sendKeys('ann');
    await until('only Anna listed', async () => (await driver.findElements(personLink('Bert Lindqvist'))).length === 0);
    const anna = await find(driver, personLink('Anna Berg'), 'Anna in the list');
    expect(await anna.getText()).toContain('1 meeting');
    await (await find(driver, field('Filter people by name'), 'the filter')).sendKeys(Key.chord(Key.CONTROL, 'a'));
    await (await find(driver, field('Filter people by name'), 'the filter')).sendKeys(Key.BACK_SPACE);
    await find(driver, personLink('Bert Lindqvist'), 'Bert listed again');
    await settleForScreenshot();
    await w.screenshot(join(screenshotsDir, 'people.png'));

    await click(driver, personLink('Anna Berg'), 'Anna');
    await find(driver, By.xpath("//h1[normalize-space(.)='Anna Berg']"), 'Anna’s page');
    await see(driver, 'Spring planning');

    await setField(driver, 'Name', '   ');
    await see(driver, 'A person needs a name.');
    expect(await sql(w, `SELECT name FROM people WHERE id = '${ANNA}'`)).toBe('Anna Berg');
    await setField(driver, 'Name', 'Anna Lindberg');
    await find(driver, By.xpath("//h1[normalize-space(.)='Anna Lindberg']"), 'the new name on the page');
    await until('the sentence gone', async () => !(await driver.findElement(By.css('body')).getText()).includes('A person needs a name.'));
    await setField(driver, 'Organisation', 'Orvek');
    await until('the organisation stored', async () => (await sql(w, `SELECT org FROM people WHERE id = '${ANNA}'`)) === 'Orvek');
    expect(await sql(w, `SELECT name FROM people WHERE id = '${ANNA}'`)).toBe('Anna Lindberg');
    await settleForScreenshot();
    await w.screenshot(join(screenshotsDir, 'person.png'));

    await click(driver, By.css(`a[href="#/meetings/${PLANNING}"]`), 'the meeting on Anna’s page');
    await find(driver, speakerRow('Anna Lindberg'), 'the renamed speaker on the meeting');
  });

  it('merges two people made by naming two speakers, and deletes the one left', async () => {
    const w = world();
    const driver = w.driver!;
    await openMeeting(driver, REVIEW);
    await nameFirstSpeaker(driver, 'Cleo Park');
    await openMeeting(driver, RETRO);
    await nameFirstSpeaker(driver, 'C. Park');

    await openPeople(driver);
    await click(driver, personLink('Cleo Park'), 'Cleo');
    await find(driver, By.xpath("//h1[normalize-space(.)='Cleo Park']"), 'Cleo’s page');
    await click(driver, control('Merge…'), 'Merge…');
    const other = await find(driver, field('Same person as'), 'the other person');
    await other.findElement(By.xpath(".//option[normalize-space(.)='C. Park']")).click();
    await see(driver, "C. Park's 1 meeting and saved voice go to Cleo Park");
    await click(driver, control('Merge into Cleo Park'), 'Merge into Cleo Park');
    await until('the dialog closed', async () => (await driver.findElements(By.css('[role="dialog"]'))).length === 0);
    await see(driver, 'Design review');
    await see(driver, 'Sprint retro');
    expect(await sql(w, "SELECT COUNT(*) FROM people WHERE name IN ('Cleo Park', 'C. Park')")).toBe('1');
    const cleo = await sql(w, "SELECT id FROM people WHERE name = 'Cleo Park'");
    expect(
      await sql(w, `SELECT COUNT(*) FROM meeting_speakers WHERE person_id = '${cleo}' AND meeting_id IN ('${REVIEW}', '${RETRO}')`),
    ).toBe('2');

    await click(driver, control('Delete…'), 'Delete…');
    await see(driver, 'The speakers named Cleo Park in 2 meetings become unnamed voices again');
    await click(driver, By.xpath("//*[@role='alertdialog']//button[normalize-space(.)='Delete']"), 'Delete');
    await find(driver, By.css('ul[aria-label="People"]'), 'back on the people list');
    expect(await driver.findElements(personLink('Cleo Park'))).toHaveLength(0);
    expect(await sql(w, `SELECT COUNT(*) FROM meeting_speakers WHERE person_id = '${cleo}'`)).toBe('0');
    await openMeeting(driver, RETRO);
  });
});
