// Searching every transcript from the top bar in the real window: the
// shortcut, the passages found grouped by meeting with the words marked,
// text from the library shown as text (markup in a transcript included),
// and a passage that opens its meeting at the moment it was said, on the
// transcript it was found in.
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { control, find, screenshotsDir, see, sql, until, useWorld, type World } from './road';

const world = useWorld('search', { models: true });

const PLANNING = '01JF0000000000000000000001';
const REVIEW = '01JF0000000000000000000002';
const VISIT = '01JF0000000000000000000003';
const HOUR = 3_600_000;

interface SeedTurn {
  meeting: string;
  speaker: string;
  startMs: number;
  text: string;
}

const TURNS: SeedTurn[] = [
  { meeting: PLANNING, speaker: 'you', startMs: 0, text: 'Good morning, shall we plan the quarter?' },
  { meeting: PLANNING, speaker: 'mix:1', startMs: 8_000, text: 'First the roadmap, then the budget for hiring.' },
  { meeting: PLANNING, speaker: 'you', startMs: 65_000, text: 'The budget <script>alert(1)</script> stays as it is.' },
  {
    meeting: REVIEW,
    speaker: 'mix:1',
    startMs: 3_000,
    text: 'Someone pasted <img src=x onerror=alert(2)> into the budget sheet.',
  },
  { meeting: REVIEW, speaker: 'you', startMs: 20_000, text: 'We close the review next week.' },
];

const quoted = (text: string) => `'${text.replace(/'/g, "''")}'`;

// The rows of turns, their words and the search index the pipeline writes
// with them; `from` numbers the first turn.
function turnRows(turns: SeedTurn[], from: number): string {
  const rows = turns.map((turn, n) => {
    const i = from + n;
    const id = `01JT${String(i).padStart(22, '0')}`;
    const [meeting, speaker, text] = [quoted(turn.meeting), quoted(turn.speaker), quoted(turn.text)];
    const span = `${turn.startMs}, ${turn.startMs + 6_000}`;
    return {
      turn: `(${quoted(id)}, ${meeting}, 'mixed', ${speaker}, ${span}, ${text})`,
      word: `(${meeting}, 'mixed', ${i}, ${span}, ${text}, 0.9, ${speaker})`,
      fts: `(${meeting}, ${quoted(id)}, ${text})`,
    };
  });
  return `INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
       VALUES ${rows.map((t) => t.turn).join(', ')};
     INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key)
       VALUES ${rows.map((t) => t.word).join(', ')};
     INSERT INTO transcript_fts (meeting_id, turn_id, text) VALUES ${rows.map((t) => t.fts).join(', ')};`;
}

// Two meetings with their transcripts.
async function seed(w: World): Promise<void> {
  const now = Date.now();
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${PLANNING}', 'Quarter planning', ${now - 2 * HOUR}, 120000, 'zoom', 'dev', 'ready', 1, 1),
              ('${REVIEW}', 'Sheet review', ${now - 30 * HOUR}, 60000, 'meet', 'dev', 'ready', 1, 1);
     ${turnRows(TURNS, 0)}`,
  );
}

describe('search', () => {
  it('finds a word from the shortcut and shows each passage as text with the word marked', async () => {
    const w = world();
    await seed(w);
    const driver = await w.open();
    await see(driver, 'Quarter planning');

    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    const field = await driver.switchTo().activeElement();
    expect(await field.getAttribute('aria-label')).toBe('Search transcripts');
    await field.sendKeys('budget', Key.ENTER);
    await until('the search address', async () => (await driver.getCurrentUrl()).endsWith('#/search?q=budget'));
    await see(driver, '3 passages in 2 meetings');

    // Markup spoken into a transcript is its characters on the page.
    await see(driver, 'The budget <script>alert(1)</script> stays as it is.');
    await see(driver, 'Someone pasted <img src=x onerror=alert(2)> into the budget sheet.');
    const made = "return document.querySelectorAll('main script, main img').length;";
    expect(await driver.executeScript<number>(made)).toBe(0);
    const marked = await driver.executeScript<string[]>(
      "return [...document.querySelectorAll('main mark')].map((mark) => mark.textContent);",
    );
    expect(marked).toEqual(['budget', 'budget', 'budget']);
    const headings = await driver.executeScript<string[]>(
      "return [...document.querySelectorAll('main h2 a')].map((a) => a.textContent.trim());",
    );
    expect(new Set(headings)).toEqual(new Set(['Quarter planning', 'Sheet review']));

    await new Promise((done) => setTimeout(done, 1500));
    await w.screenshot(join(screenshotsDir, 'search.png'));
  });

  it('opens the meeting of a passage at the moment it was said', async () => {
    const w = world();
    const driver = w.driver!;
    const passage = await find(
      driver,
      By.xpath("//a[contains(@href, '?at=65000')][contains(normalize-space(.), 'stays as it is')]"),
      'the passage said at 1:05',
    );
    await passage.click();
    await until('the address of the moment', async () =>
      (await driver.getCurrentUrl()).endsWith(`#/meetings/${PLANNING}?at=65000`),
    );
    // The meeting page's transcript marks the turn of that moment.
    await find(
      driver,
      By.xpath("//*[@aria-current='true'][contains(normalize-space(.), 'stays as it is')]"),
      'the turn said at 1:05 marked in the transcript',
    );
  });

  it('opens a passage of the transcript that came with an import on that transcript', async () => {
    const w = world();
    const driver = w.driver!;
    // The planning meeting came from a file with its own transcript, kept
    // aside once the recording was transcribed.
    await sql(
      w,
      `INSERT INTO meeting_imports (meeting_id, kind, receipt, attendees, timing, plan_key, imported_at)
         VALUES ('${PLANNING}', 'imported:recording', 'From planning.txt: 1 turn', NULL, 'estimated', NULL, 1);
       INSERT INTO imported_turns (meeting_id, idx, speaker, start_ms, end_ms, text)
         VALUES ('${PLANNING}', 0, 'Ana', 90000, 95000, 'The file puts the headcount at twelve.');`,
    );
    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    await driver.switchTo().activeElement().sendKeys('headcount', Key.ENTER);
    await see(driver, '1 passage in 1 meeting');
    const passage = await find(
      driver,
      By.xpath("//a[contains(@href, 'transcript=imported')][contains(normalize-space(.), 'at twelve')]"),
      'the passage of the imported transcript',
    );
    await passage.click();
    await until('the address of the imported transcript at 1:30', async () =>
      (await driver.getCurrentUrl()).endsWith(`#/meetings/${PLANNING}?at=90000&transcript=imported`),
    );
    await find(
      driver,
      By.xpath("//button[@aria-pressed='true'][normalize-space(.)='As imported']"),
      'the imported transcript chosen',
    );
    await find(
      driver,
      By.xpath("//*[@aria-current='true'][contains(normalize-space(.), 'puts the headcount at twelve')]"),
      'the imported turn said at 1:30 marked in the transcript',
    );
  });

  it('lists a meeting that says the word less beside one that says it everywhere, and shows more of one', async () => {
    const w = world();
    const driver = w.driver!;
    // More turns than a page of hits held before, the other meeting's last in
    // the index, so a cut in index order would hide it.
    const said = Array.from({ length: 60 }, (_, n) => ({
      meeting: VISIT,
      speaker: 'mix:1',
      startMs: n * 10_000,
      text: `Light drizzle over the site again, turn ${n}.`,
    }));
    const once = { meeting: REVIEW, speaker: 'you', startMs: 40_000, text: 'A little drizzle, nothing more.' };
    await sql(
      w,
      `INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
         VALUES ('${VISIT}', 'Site visit', ${Date.now() - 50 * HOUR}, 600000, 'meet', 'dev', 'ready', 1, 1);
       ${turnRows([...said, once], TURNS.length)}`,
    );

    await driver.actions().keyDown(Key.CONTROL).sendKeys('k').keyUp(Key.CONTROL).perform();
    const search = await driver.switchTo().activeElement();
    await search.sendKeys('drizzle', Key.ENTER);
    await see(driver, '61 passages in 2 meetings');
    const group = (title: string) =>
      find(driver, By.xpath(`//li[h2[contains(normalize-space(.), '${title}')]]`), `the meeting ${title}`);
    const passagesOf = async (title: string) => (await (await group(title)).findElements(By.css('a.hit'))).length;
    expect(await (await (await group('Site visit')).findElement(By.css('h2'))).getText()).toContain('60 passages');
    expect(await (await (await group('Sheet review')).findElement(By.css('h2'))).getText()).toContain('1 passage');
    expect(await passagesOf('Site visit')).toBe(3);

    // The keyboard reaches the control from the search field.
    const more = await find(driver, control('Show more passages'), 'the control that shows more of the site visit');
    for (let presses = 0; presses < 80; presses++) {
      const focused = await driver.switchTo().activeElement();
      if ((await focused.getText()) === 'Show more passages') break;
      await focused.sendKeys(Key.TAB);
    }
    expect(await (await driver.switchTo().activeElement()).getId()).toBe(await more.getId());
    await driver.switchTo().activeElement().sendKeys(Key.ENTER);
    await until('23 passages of the site visit', async () => (await passagesOf('Site visit')) === 23);
    await driver.switchTo().activeElement().sendKeys(Key.ENTER);
    await until('43 passages of the site visit', async () => (await passagesOf('Site visit')) === 43);
    await driver.switchTo().activeElement().sendKeys(Key.ENTER);
    await until('every passage of the site visit', async () => (await passagesOf('Site visit')) === 60);
    // With the last passages the control is gone; the first of them has the focus.
    await until('the focus on the passage said at turn 43', async () =>
      (await (await driver.switchTo().activeElement()).getText()).includes('turn 43.'),
    );
    expect(await driver.findElements(control('Show more passages'))).toHaveLength(0);
  });
});
