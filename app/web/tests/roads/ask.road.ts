// Ask in the real window: without an AI source it says so and leads to
// where one is set up; with the fake AI provider as the source, a question
// about the budget is answered from the library's meetings with numbered
// sources, and the cited moment opens its meeting there.
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import {
  click,
  control,
  fakeProvider,
  field,
  find,
  runCommand,
  screenshotsDir,
  see,
  sql,
  until,
  useWorld,
  type World,
} from './road';

const world = useWorld('ask');

const BUDGET = '01JF0000000000000000000041';
const HIRING = '01JF0000000000000000000042';
const NO_AI = 'Set up AI in Settings to ask about your meetings.';
const QUESTION = 'What did we agree about the budget?';
// Source 1 is the budget meeting's summary, source 2 its transcript from 1:00.
const ANSWER = 'The budget was agreed at forty thousand [2]. Ben sends the plan on Friday [1].';

// One reply that serves as a model listing and as a chat answer alike.
const REPLY = {
  body: {
    data: [{ id: 'local-model' }],
    choices: [{ message: { role: 'assistant', content: ANSWER }, finish_reason: 'stop' }],
  },
};

async function seedMeetings(w: World): Promise<void> {
  const day = Date.now() - 2 * 86_400_000;
  const turns = [
    [BUDGET, '01JT0000000000000000000041', 'mic:0', 60_000, 'We agreed the budget at forty thousand.'],
    [BUDGET, '01JT0000000000000000000042', 'sys:0', 125_000, 'Ben sends the budget plan on Friday.'],
    [HIRING, '01JT0000000000000000000043', 'mic:0', 5_000, 'Two engineers start in March.'],
  ] as const;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, summary_md,
                           created_at, updated_at)
       VALUES ('${BUDGET}', 'Budget review', ${day}, ${day + 600_000}, 600000, 'zoom', 'dev', 'ready',
               'The **budget** was agreed; Ben sends the plan.', 1, 1),
              ('${HIRING}', 'Hiring sync', ${day + 86_400_000}, ${day + 86_700_000}, 300000, 'meet', 'dev', 'ready',
               NULL, 1, 1);
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) VALUES
       ${turns.map(([m, id, who, at, text]) => `('${id}', '${m}', '${who.split(':')[0] === 'mic' ? 'mic' : 'system'}', '${who}', ${at}, ${at + 5000}, '${text}')`).join(', ')};
     INSERT INTO transcript_fts (meeting_id, turn_id, text) VALUES
       ${turns.map(([m, id, , , text]) => `('${m}', '${id}', '${text}')`).join(', ')};`,
  );
}

async function openAsk(driver: WebDriver): Promise<void> {
  await click(driver, By.css('nav a[href="#/ask"]'), 'Ask in the sidebar');
  await find(driver, field('Your question'), 'the question box');
}

describe('asking about the meetings', () => {
  it('says an AI source is needed and leads to where one is set up', async () => {
    const w = world();
    await seedMeetings(w);
    const driver = await w.open();
    await openAsk(driver);
    await see(driver, NO_AI);
    await click(driver, control('Set up AI'), 'the link to set AI up');
    await until('the AI source settings', async () => (await driver.getCurrentUrl()).endsWith('#/settings/ai'));
    await see(driver, 'No AI source is set up yet.');
  });

  it('answers from the meetings with numbered sources, and a cited source opens its meeting at the moment', async () => {
    const w = world();
    await w.close();
    const provider = await fakeProvider(w, 'provider', [REPLY, REPLY, REPLY]);
    await runCommand(w, 'set_ai_source', {
      source: { provider: 'compatible', baseUrl: provider.url, model: 'local-model' },
    });
    const driver = await w.open();
    await openAsk(driver);
    await (await find(driver, field('Your question'), 'the question box')).sendKeys(QUESTION, Key.ENTER);

    const answer = await find(driver, By.css('article .answer'), 'the answer', 60);
    await until('the answer’s text', async () => (await answer.getText()).includes('forty thousand'));
    expect(await answer.getText()).toBe('The budget was agreed at forty thousand 2. Ben sends the plan on Friday 1.');
    const cited = await answer.findElements(By.css('a.cite'));
    expect(await Promise.all(cited.map((a) => a.getAttribute('href')))).toEqual([
      expect.stringMatching(new RegExp(`#/meetings/${BUDGET}\\?at=60000$`)),
      expect.stringMatching(new RegExp(`#/meetings/${BUDGET}$`)),
    ]);
    const sources = await driver.findElements(By.css('ol[aria-label="Sources"] > li'));
    expect(await Promise.all(sources.map((li) => li.getText()))).toEqual([
      expect.stringMatching(/^1\s+Budget review[\s\S]*The \*\*budget\*\* was agreed; Ben sends the plan\.$/),
      expect.stringMatching(/^2\s+Budget review[\s\S]*at 1:00[\s\S]*We agreed the budget at forty thousand\./),
    ]);
    // The question went to the provider with the library's sources.
    const asked = provider.requests().filter((r) => r.path.endsWith('/chat/completions'));
    expect(asked).toHaveLength(1);
    expect(JSON.stringify(asked[0]!.body)).toContain(QUESTION);
    expect(JSON.stringify(asked[0]!.body)).toContain('We agreed the budget at forty thousand.');

    await new Promise((done) => setTimeout(done, 1500));
    await w.screenshot(join(screenshotsDir, 'ask.png'));

    await click(driver, By.css('ol[aria-label="Sources"] a[href$="?at=60000"]'), 'source 2');
    await until('the meeting at the cited moment', async () =>
      (await driver.getCurrentUrl()).endsWith(`#/meetings/${BUDGET}?at=60000`),
    );
    await find(driver, control('Budget review'), 'the meeting’s title as its heading');
    // Back on Ask, the answer is still there.
    await driver.navigate().back();
    await find(driver, By.css('article .answer'), 'the answer again');
  });
});
