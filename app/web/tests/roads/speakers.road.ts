// A meeting's speakers and the question about one of them, in the real
// window: a speaker renamed to somebody new from its menu, read back on the
// page and by an agent through `corvane mcp`; the question's clip played
// and the question answered with a person offered as one types.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, field, find, mcpTool, see, sql, until, useWorld, type World } from './road';

const world = useWorld('speakers');

const MEETING = '01JE0000000000000000000001';
const ANNA = '01JP0000000000000000000001';
const QUESTION = '01JQ0000000000000000000001';
const SAID = [
  ['mic:0', 'mic', 'We agreed on the roadmap for the spring.'],
  ['sys:0', 'system', 'Next we plan the release and the budget.'],
  ['mic:0', 'mic', 'The design review moves to Thursday.'],
  ['sys:0', 'system', 'I will send the notes after the call.'],
] as const;
// Every turn lasts this long, so each is a clip of its speaker.
const TURN_MS = 5000;

// Two voices taking turns, as the meeting's mixed recording, and the
// library's record of them: who spoke when, neither named yet, one question
// about the second.
async function seedMeeting(w: World): Promise<void> {
  const folder = join(w.data, 'meetings', MEETING);
  mkdirSync(folder, { recursive: true });
  const parts: string[] = [];
  for (const [i, [key, , text]] of SAID.entries()) {
    const spoken = join(w.out, `turn-${i}.wav`);
    await w.sh('espeak-ng', ['-v', key.startsWith('mic') ? 'en+m3' : 'en+f4', '-w', spoken, text]);
    const exact = join(w.out, `turn-${i}-exact.wav`);
    await w.sh('sox', [spoken, '-r', '16000', '-c', '1', exact, 'pad', '0', '6', 'trim', '0', String(TURN_MS / 1000)]);
    parts.push(exact);
  }
  await w.sh('sox', [...parts, join(folder, 'mix.flac')]);

  const started = Date.now() - 3_600_000;
  const turns = SAID.map(([key, track, text], i) => {
    const [start, end] = [i * TURN_MS, (i + 1) * TURN_MS];
    return { key, track, text, start, end, id: `01JT00000000000000000000${String(i).padStart(2, '0')}` };
  });
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${MEETING}', 'Spring planning', ${started}, ${started + 20_000}, 20000, 'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO people (id, name, color_idx, is_owner, created_at, updated_at)
       VALUES ('${ANNA}', 'Anna Berg', 3, 0, 1, 1), ('01JP0000000000000000000002', 'Bert Lindqvist', 4, 0, 1, 1);
     INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, state, speech_ms)
       VALUES ('${MEETING}', 'mic:0', 'mic', 'unknown', 10000), ('${MEETING}', 'sys:0', 'system', 'unknown', 10000);
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) VALUES ${turns
       .map((t) => `('${t.id}', '${MEETING}', '${t.track}', '${t.key}', ${t.start}, ${t.end}, '${t.text}')`)
       .join(', ')};
     INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key) VALUES ${turns
       .map((t, i) => `('${MEETING}', '${t.track}', ${i}, ${t.start}, ${t.end}, '${t.text}', 0.9, '${t.key}')`)
       .join(', ')};
     INSERT INTO questions (id, meeting_id, speaker_key, guess_person_id, rank, state, created_at)
       VALUES ('${QUESTION}', '${MEETING}', 'sys:0', NULL, 1.0, 'open', 1);`,
  );
}

// The speaker's row in the meeting's list of speakers.
function speakerRow(name: string): By {
  return By.xpath(`//section[@aria-labelledby='speakers-title']//li[@aria-label='${name}']`);
}

// A speaker's name as an agent reads the meeting.
async function agentSpeaker(w: World, key: string): Promise<string | undefined> {
  const meeting = JSON.parse(await mcpTool(w, 'get_meeting', { meeting_id: MEETING, include_transcript: false })) as {
    speakers: { key: string; name: string }[];
  };
  return meeting.speakers.find((speaker) => speaker.key === key)?.name;
}

async function openMeeting(w: World): Promise<WebDriver> {
  const driver = await w.open();
  await click(driver, By.css(`a[href="#/meetings/${MEETING}"]`), 'the meeting in the list');
  await until('the meeting page', async () => (await driver.getCurrentUrl()).includes(`#/meetings/${MEETING}`));
  await find(driver, speakerRow('Speaker 1'), 'the first speaker');
  return driver;
}

describe('the speakers of a meeting', () => {
  it('renames a speaker to somebody new, on the page and for an agent', async () => {
    const w = world();
    await seedMeeting(w);
    const driver = await openMeeting(w);
    const first = await find(driver, speakerRow('Speaker 1'), 'the first speaker');
    expect(await first.getText()).toContain('50');

    await click(driver, control('Change Speaker 1'), 'the first speaker’s menu');
    await click(driver, By.xpath("//*[@role='menuitem'][normalize-space(.)='Rename…']"), 'Rename…');
    const name = await find(driver, field('Name for Speaker 1'), 'the name field');
    await name.sendKeys('Dana Ortiz');
    await find(driver, By.xpath("//*[@role='option'][contains(normalize-space(.), 'as a new person')]"), 'the new name offered');
    await name.sendKeys(Key.ENTER);

    await find(driver, speakerRow('Dana Ortiz'), 'the renamed speaker');
    expect(await driver.findElements(By.css('[role="dialog"]'))).toHaveLength(0);
    expect(await agentSpeaker(w, 'mic:0')).toBe('Dana Ortiz');
    expect(await sql(w, `SELECT state FROM meeting_speakers WHERE meeting_id = '${MEETING}' AND speaker_key = 'mic:0'`)).toBe(
      'confirmed',
    );
  });

  it('plays the question’s clip and answers it with a person offered as one types', async () => {
    const w = world();
    const driver = w.driver!;
    const asked = "//article[@aria-labelledby=//h3[normalize-space(.)='Who is Speaker 2?']/@id]";
    const question = await find(driver, By.xpath(asked), 'the question');
    expect(await question.getText()).toContain('Next we plan the release and the budget.');

    // The clip plays through the page's player, from its own start, and
    // stops at its end. The click waits for the rename's dialog to fade out.
    await click(driver, By.xpath(`${asked}//button[@aria-label='Play the clip at 0:05']`), 'the clip’s play');
    const heard = () =>
      driver.executeScript<string | null>(
        `return document.querySelector('input[aria-label="Position"]')?.getAttribute('aria-valuetext') ?? null;`,
      );
    await until('the clip playing', async () => /^0:0[6-9] of/.test((await heard()) ?? ''));
    await find(driver, control('Play'), 'the player stopped after the clip', 15);
    expect(await heard()).toMatch(/^0:(09|10) of/);

    const name = await question.findElement(By.xpath(".//input[@aria-label='Name Speaker 2']"));
    await name.sendKeys('ann');
    await find(driver, By.xpath("//*[@role='option'][contains(normalize-space(.), 'Anna Berg')]"), 'Anna offered');
    // The typed text is nobody's name, so it is offered first as a new one;
    // Anna is the next.
    await name.sendKeys(Key.ARROW_DOWN, Key.ENTER);

    await find(driver, speakerRow('Anna Berg'), 'the answered speaker named');
    await until(
      'the question to go',
      async () => (await driver.findElements(By.xpath("//h3[normalize-space(.)='Who is Speaker 2?']"))).length === 0,
    );
    expect(await sql(w, `SELECT state FROM questions WHERE id = '${QUESTION}'`)).toBe('answered');
    expect(await sql(w, `SELECT person_id FROM meeting_speakers WHERE meeting_id = '${MEETING}' AND speaker_key = 'sys:0'`)).toBe(
      ANNA,
    );
    await see(driver, 'Dana Ortiz');
    expect(await agentSpeaker(w, 'sys:0')).toBe('Anna Berg');
  });
});
