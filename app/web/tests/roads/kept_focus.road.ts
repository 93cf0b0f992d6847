// The keyboard's focus when an action takes away its own control, in the
// real window: a naming question answered with Skip or a name and Enter
// gives it to the next question, Not a person to the Undo standing in the
// card's place (and Undo back to the card), a row's Transcribe again to
// what follows in that row, and Escape in the search field back to where it
// came from; never to the page's body, from where Tab starts at the top.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { control, find, see, sql, until, useWorld, type World } from './road';

const world = useWorld('kept-focus', { models: true });

const MEETING = '01JF0000000000000000000001';
const FAILED = '01JF0000000000000000000002';
const LENGTH_MS = 15_000;
const VOICES = ['mic:0', 'sys:0', 'sys:1'];

// A meeting with a recording and three unnamed voices, each asked about
// (the microphone's own first), and a meeting whose transcription failed.
async function seed(w: World): Promise<void> {
  const folder = (id: string) => {
    const path = join(w.data, 'meetings', id);
    mkdirSync(path, { recursive: true });
    return path;
  };
  await w.sh('sox', ['-n', '-r', '16000', '-c', '1', join(folder(MEETING), 'mix.flac'), 'trim', '0', '15']);
  // Speech the failed meeting is transcribed from again, with the models there.
  const phrase = join(w.out, 'phrase.wav');
  await w.sh('espeak-ng', ['-w', phrase, 'Good morning. Yesterday I finished the budget. Today I review the plan.']);
  await w.sh('sox', [phrase, '-r', '16000', '-c', '1', '-b', '16', join(folder(FAILED), 'mic.wav')]);
  const started = Date.now() - 86_400_000;
  const track = (key: string) => (key.startsWith('mic') ? 'mic' : 'system');
  const turnMs = LENGTH_MS / VOICES.length;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${MEETING}', 'Design review', ${started}, ${started + LENGTH_MS}, ${LENGTH_MS}, 'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO meetings (id, title, started_at, source, origin_device, status, error, created_at, updated_at)
       VALUES ('${FAILED}', 'Offline standup', ${started}, 'manual', 'dev', 'failed', 'Transcription failed: no models', 1, 1);
     ${VOICES.map(
       (key, i) => `
     INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, state, speech_ms)
       VALUES ('${MEETING}', '${key}', '${track(key)}', 'unknown', ${turnMs});
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
       VALUES ('01JT00000000000000000000F${i}', '${MEETING}', '${track(key)}', '${key}', ${i * turnMs}, ${(i + 1) * turnMs}, 'Words of voice ${i}.');
     INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key)
       VALUES ('${MEETING}', '${track(key)}', ${i}, ${i * turnMs}, ${(i + 1) * turnMs}, 'Words of voice ${i}.', 0.9, '${key}');
     INSERT INTO questions (id, meeting_id, speaker_key, guess_person_id, rank, state, created_at)
       VALUES ('01JQ00000000000000000000F${i}', '${MEETING}', '${key}', NULL, ${VOICES.length - i}, 'open', 1);`,
     ).join('')}`,
  );
}

// Where the focus is: the element's name and, for one inside a naming
// question, the question; "body" when it fell to the page's body.
async function focusAt(driver: WebDriver): Promise<string> {
  return driver.executeScript<string>(`
    const el = document.activeElement;
    if (!el || el === document.body) return 'body';
    const question = (article) => document.getElementById(article.getAttribute('aria-labelledby'))?.textContent.trim() ?? '';
    let card = el.closest('article');
    while (card && !question(card).startsWith('Who is ')) card = card.parentElement?.closest('article');
    const where = card ? question(card) + ' › ' : '';
    return where + (el.getAttribute('aria-label') || el.textContent.trim() || el.tagName.toLowerCase());`);
}

async function focusComes(driver: WebDriver, expected: string | RegExp): Promise<void> {
  let last = '';
  await until(`the focus on ${String(expected)}`, async () => {
    last = await focusAt(driver);
    return typeof expected === 'string' ? last === expected : expected.test(last);
  }).catch((error: unknown) => {
    throw new Error(`${String(error)}; it is on ${last}`);
  });
}

const card = (label: string) => By.xpath(`//h3[normalize-space(.)='Who is ${label}?']/ancestor::article[1]`);

describe('the focus when a control goes with its own action', () => {
  it('moves on to the next question, to Undo, to the row’s next control and back from the search', async () => {
    const w = world();
    await seed(w);
    const driver = await w.open();
    await driver.executeScript(`location.hash = '#/meetings/${MEETING}';`);
    const labels = await (async () => {
      await find(driver, By.xpath("//h3[starts-with(., 'Who is ')]"), 'the questions');
      const headings = await driver.findElements(By.xpath("//section[@aria-labelledby='questions-title']//h3"));
      return Promise.all(headings.map(async (h) => (await h.getText()).replace(/^Who is (.*)\?$/, '$1')));
    })();
    expect(labels).toHaveLength(3);
    const [first, second, third] = labels as [string, string, string];

    // Skip, pressed from the keyboard, hands the focus to the next question.
    await (await find(driver, card(first), 'the first question')).findElement(control('Skip')).sendKeys(Key.ENTER);
    await focusComes(driver, new RegExp(`^Who is ${second}\\? › `));

    // A name and Enter, likewise.
    const name = await (await find(driver, card(second), 'the second question')).findElement(By.css('input'));
    await name.sendKeys('Dana Ortiz');
    await find(driver, By.xpath("//*[@role='option'][contains(normalize-space(.), 'as a new person')]"), 'the new name offered');
    await name.sendKeys(Key.ENTER);
    await focusComes(driver, new RegExp(`^Who is ${third}\\? › `));

    // Not a person is held with an Undo where the card was, which has the
    // focus; Undo brings the card back with the focus in it.
    await (await find(driver, card(third), 'the last question')).findElement(control('Not a person')).sendKeys(Key.ENTER);
    await see(driver, `${third} is marked as not a person.`);
    await focusComes(driver, 'Undo');
    await driver.switchTo().activeElement().sendKeys(Key.ENTER);
    await find(driver, card(third), 'the question back');
    await focusComes(driver, new RegExp(`^Who is ${third}\\? › `));
    const thirdId = `01JQ00000000000000000000F2`;
    expect(await sql(w, `SELECT state FROM questions WHERE id = '${thirdId}'`)).toBe('open');

    // Put away, the note sends the answer, and the focus goes on past it.
    await (await find(driver, card(third), 'the last question')).findElement(control('Not a person')).sendKeys(Key.ENTER);
    await focusComes(driver, 'Undo');
    await (await find(driver, control('Dismiss'), 'Dismiss')).sendKeys(Key.ENTER);
    await until('the answer sent', async () => (await sql(w, `SELECT state FROM questions WHERE id = '${thirdId}'`)) === 'answered');
    expect(await sql(w, `SELECT state FROM meeting_speakers WHERE meeting_id = '${MEETING}' AND speaker_key = 'sys:1'`)).toBe('rejected');
    await until('the note gone', async () => (await driver.findElements(control('Dismiss'))).length === 0);
    expect(await focusAt(driver)).not.toBe('body');

    // Transcribe again, chosen in a failed row's menu, takes the menu's
    // button away once the meeting is being transcribed: the focus goes to
    // the row's star after it.
    await driver.executeScript(`location.hash = '#/meetings';`);
    const failedState = await find(driver, control('Failed: actions for Offline standup'), 'the row’s Failed');
    await failedState.sendKeys(Key.ENTER);
    await find(driver, By.xpath("//*[@role='menuitem'][normalize-space(.)='Transcribe again']"), 'Transcribe again');
    await driver.switchTo().activeElement().sendKeys(Key.ENTER);
    await until('the failed row’s menu gone', async () => (await driver.findElements(control('Failed: actions for Offline standup'))).length === 0, 60);
    await focusComes(driver, 'Star Offline standup');

    // Escape in the search field gives the focus back to where it was.
    await driver.switchTo().activeElement().sendKeys(Key.chord(Key.CONTROL, 'k'));
    await focusComes(driver, 'Search transcripts');
    await driver.switchTo().activeElement().sendKeys('budget', Key.ESCAPE);
    await focusComes(driver, 'Star Offline standup');
  });
});
