// The page of every open naming question, in the real window: the question
// that is up answered with a new name, the meeting's speaker then named so
// on its page and for an agent, and the next question come up in its place
// with the sidebar's count one less.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { clickInto } from './floating_windows';
import { click, control, find, mainWindow, mcpTool, screenshotsDir, see, sql, until, useWorld, type World } from './road';

const world = useWorld('questions');

interface Seeded {
  id: string;
  title: string;
  // Each speaker's turns: five seconds each, taking turns.
  said: [key: string, text: string][];
}

const PLANNING: Seeded = {
  id: '01JE0000000000000000000011',
  title: 'Spring planning',
  said: [
    ['mic:0', 'We agreed on the roadmap for the spring.'],
    ['sys:0', 'Next we plan the release and the budget.'],
    ['mic:0', 'The design review moves to Thursday.'],
    ['sys:0', 'I will send the notes after the call.'],
  ],
};
const BUDGET: Seeded = {
  id: '01JE0000000000000000000012',
  title: 'Budget review',
  said: [
    ['sys:0', 'The travel budget is nearly spent.'],
    ['mic:0', 'Then we move the trip to April.'],
  ],
};
const HIRING: Seeded = {
  id: '01JE0000000000000000000013',
  title: 'Hiring sync',
  said: [['sys:0', 'The radio in the next room plays the news.']],
};
const TURN_MS = 5000;

// A meeting with a recording of its length (quiet: the clips' words are
// what the page shows), its speakers unnamed, and a question about each
// voice in `asked`, the most useful first.
async function seed(w: World, meeting: Seeded, asked: [key: string, rank: number, question: string][]): Promise<void> {
  const folder = join(w.data, 'meetings', meeting.id);
  mkdirSync(folder, { recursive: true });
  const lengthMs = meeting.said.length * TURN_MS;
  await w.sh('sox', ['-n', '-r', '16000', '-c', '1', join(folder, 'mix.flac'), 'trim', '0', String(lengthMs / 1000)]);
  const started = Date.now() - 86_400_000;
  const keys = [...new Set(meeting.said.map(([key]) => key))];
  const rows = meeting.said.map(([key, text], i) => {
    const track = key.startsWith('mic') ? 'mic' : 'system';
    const [start, end] = [i * TURN_MS, (i + 1) * TURN_MS];
    return {
      turn: `('01JT${'0'.repeat(18)}${meeting.id.slice(-2)}${String(i).padStart(2, '0')}', '${meeting.id}', '${track}', '${key}', ${start}, ${end}, '${text}')`,
      word: `('${meeting.id}', '${track}', ${i}, ${start}, ${end}, '${text}', 0.9, '${key}')`,
    };
  });
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${meeting.id}', '${meeting.title}', ${started}, ${started + lengthMs}, ${lengthMs}, 'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, state, speech_ms) VALUES ${keys
       .map((key) => `('${meeting.id}', '${key}', '${key.startsWith('mic') ? 'mic' : 'system'}', 'unknown', 10000)`)
       .join(', ')};
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) VALUES ${rows.map((r) => r.turn).join(', ')};
     INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key) VALUES ${rows.map((r) => r.word).join(', ')};
     INSERT INTO questions (id, meeting_id, speaker_key, guess_person_id, rank, state, created_at) VALUES ${asked
       .map(([key, rank, id]) => `('${id}', '${meeting.id}', '${key}', NULL, ${rank}, 'open', 1)`)
       .join(', ')};`,
  );
}

const heading = (label: string) => By.xpath(`//h3[normalize-space(.)='Who is ${label}?']`);

describe('the naming questions', () => {
  it('names a voice with a new name, and brings up the next question', async () => {
    const w = world();
    await seed(w, PLANNING, [['sys:0', 3, '01JQ0000000000000000000011']]);
    await seed(w, BUDGET, [
      ['mic:0', 2, '01JQ0000000000000000000012'],
      ['sys:0', 1, '01JQ0000000000000000000013'],
    ]);
    const driver = await w.open();

    await click(driver, By.css('nav a[href="#/questions"]'), 'Needs you in the sidebar');
    const needsYou = async () => (await find(driver, By.css('nav a[href="#/questions"]'), 'Needs you')).getText();
    await until('the sidebar to count three questions', async () => (await needsYou()).includes('3'));
    await find(driver, heading('Speaker 2'), 'the first question');
    await see(driver, 'Next we plan the release and the budget.');
    await see(driver, 'Spring planning');
    await see(driver, 'Also waiting');
    // The way to the meeting is drawn in the app's accent, not a web page's
    // visited purple, and underlined as every link is.
    const linkLook = () =>
      driver.executeScript<string>(`
        const link = [...document.querySelectorAll('main a')].find((a) => a.textContent.startsWith('Open '));
        const probe = document.createElement('span');
        probe.style.color = 'var(--accent)';
        document.body.append(probe);
        const accent = getComputedStyle(probe).color;
        probe.remove();
        const look = getComputedStyle(link);
        return look.color === accent && look.textDecorationLine === 'underline' ? 'accent, underlined' : look.color + ' ' + look.textDecorationLine;`);
    expect(await linkLook()).toBe('accent, underlined');
    mkdirSync(screenshotsDir, { recursive: true });
    await new Promise((resolve) => setTimeout(resolve, 1500));
    await w.screenshot(join(screenshotsDir, 'questions.png'));

    const name = await find(driver, By.xpath("//input[@aria-label='Name Speaker 2']"), 'the name field');
    await name.sendKeys('Dana Ortiz');
    await find(driver, By.xpath("//*[@role='option'][contains(normalize-space(.), 'as a new person')]"), 'the new name offered');
    await name.sendKeys(Key.ENTER);

    // The next question, of the other meeting, comes up.
    await see(driver, 'Then we move the trip to April.');
    await find(driver, heading('Speaker 2'), 'the next question');
    await see(driver, '2 questions left');
    await until('the sidebar to count two', async () => (await needsYou()).includes('2'));
    expect(await sql(w, `SELECT state FROM questions WHERE id = '01JQ0000000000000000000011'`)).toBe('answered');
    // The next card takes the focus, and so does the page once the last one is answered.
    await until('the focus on the next card', () => driver.executeScript<boolean>(`return document.activeElement?.matches('.current') ?? false;`));

    for (const [label, answer] of [['Speaker 2', 'Ravi Shah'], ['Speaker 1', 'Mia Koch']] as const) {
      const next = await find(driver, By.xpath(`//input[@aria-label='Name ${label}']`), `the name field of ${label}`);
      await next.sendKeys(answer);
      await find(driver, By.xpath("//*[@role='option'][contains(normalize-space(.), 'as a new person')]"), 'the new name offered');
      await next.sendKeys(Key.ENTER);
      await until(`${label} answered`, async () => (await driver.findElements(By.xpath(`//input[@aria-label='Name ${label}']`))).length === 0);
    }
    // The focus goes to the word that nothing is left, and Tab goes on in the page.
    await see(driver, 'Nothing needs you');
    const focused = () => driver.executeScript<string | null>(`return document.activeElement?.closest('main') ? document.activeElement.textContent : null;`);
    await until('the focus on the empty queue', async () => (await focused())?.includes('Nothing needs you') ?? false);
    await driver.actions().sendKeys(Key.TAB).perform();
    expect(await focused()).toBe('Back to the meetings');

    // The meeting's speaker carries the name, on its page and for an agent.
    await driver.executeScript(`location.hash = '#/meetings/${PLANNING.id}';`);
    await find(driver, By.xpath("//section[@aria-labelledby='speakers-title']//li[@aria-label='Dana Ortiz']"), 'the named speaker');
    const read = JSON.parse(await mcpTool(w, 'get_meeting', { meeting_id: PLANNING.id, include_transcript: false })) as {
      speakers: { key: string; name: string }[];
    };
    expect(read.speakers.find((speaker) => speaker.key === 'sys:0')?.name).toBe('Dana Ortiz');
  });

  it('keeps a not-a-person mark when the person quits before its time to be taken back is up', async () => {
    const w = world();
    const driver = w.driver!;
    const asked = '01JQ0000000000000000000014';
    await seed(w, HIRING, [['sys:0', 1, asked]]);
    // The page reads the questions again as it opens.
    await driver.executeScript(`location.hash = '#/meetings';`);
    await driver.executeScript(`location.hash = '#/questions';`);
    await see(driver, 'The radio in the next room plays the news.');
    await click(driver, control('Not a person'), 'Not a person');
    await see(driver, 'is marked as not a person');

    // Ctrl+Q at once, as a person who leaves.
    await clickInto(w, await mainWindow(w), await find(driver, By.css('main h1'), 'the page’s heading'));
    await w.sh('xdotool', ['key', 'ctrl+q']);
    await until('the program to end', async () => !(await w.programRunning()), 30);
    expect(await sql(w, `SELECT state FROM questions WHERE id = '${asked}'`)).not.toBe('open');
  });
});
