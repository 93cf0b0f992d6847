// A meeting's summary and hand-offs in the real window: the summary an agent
// wrote through `corvane mcp`, its Markdown rendered and the markup in it
// shown as text; Regenerate refused with the back end's sentence while no
// AI source is set up; and a failed hand-off that appears on the open page,
// its run in words, tried again.
import { By, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, find, mcpTool, see, sql, text, until, useWorld, type World } from './road';

const world = useWorld('brief');

const MEETING = '01JF0000000000000000000001';
const JOB = '01JJ0000000000000000000001';
const HOSTILE = '<img src=x onerror=alert(1)>';
const SUMMARY = [
  '## Outcome',
  '',
  '- **Budget** agreed for the third quarter',
  '- The [plan](https://example.com/plan) goes out on Friday',
  '',
  HOSTILE,
].join('\n');
const NO_AI = 'Set up AI in Settings to regenerate summaries.';

async function seedMeeting(w: World): Promise<void> {
  const started = Date.now() - 3_600_000;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${MEETING}', 'Budget review', ${started}, ${started + 10_000}, 10000, 'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
       VALUES ('01JT0000000000000000000001', '${MEETING}', 'mic', 'mic:0', 0, 5000, 'We agreed the budget.'),
              ('01JT0000000000000000000002', '${MEETING}', 'system', 'sys:0', 5000, 10000, 'I send the plan on Friday.');`,
  );
}

// Within the section whose heading has this id.
function inSection(headingId: string, xpath: string): By {
  return By.xpath(`//section[@aria-labelledby='${headingId}']${xpath}`);
}

async function openMeeting(w: World): Promise<WebDriver> {
  const driver = w.driver ?? (await w.open());
  if ((await driver.getCurrentUrl()).includes(`#/meetings/${MEETING}`)) return driver;
  await click(driver, By.css(`a[href="#/meetings/${MEETING}"]`), 'the meeting in the list');
  await until('the meeting page', async () => (await driver.getCurrentUrl()).includes(`#/meetings/${MEETING}`));
  await find(driver, By.xpath("//section[@aria-labelledby='summary-heading']"), 'the summary section');
  return driver;
}

describe('the summary of a meeting', () => {
  it('shows the summary an agent wrote with its Markdown rendered and its markup as text', async () => {
    const w = world();
    await seedMeeting(w);
    await mcpTool(w, 'write_summary', {
      meeting_id: MEETING,
      title: 'Budget agreed',
      format_label: 'standup',
      summary_markdown: SUMMARY,
    });
    const driver = await openMeeting(w);
    await find(driver, inSection('summary-heading', "//h4[normalize-space(.)='Outcome']"), 'the summary’s heading');
    const bold = await find(driver, inSection('summary-heading', '//strong'), 'the bold word');
    expect(await bold.getText()).toBe('Budget');
    await find(driver, inSection('summary-heading', `//*[contains(text(), '${HOSTILE}')]`), 'the markup as text');
    await see(driver, 'The plan (https://example.com/plan) goes out on Friday');
    await see(driver, 'Written by reviewer');
    const section = await driver.findElement(By.xpath("//section[@aria-labelledby='summary-heading']"));
    expect(await section.findElements(By.css('img, script, iframe, a[href^="http"]'))).toHaveLength(0);
  });

  it('refuses to regenerate with the back end’s sentence while no AI source is set up', async () => {
    const w = world();
    const driver = await openMeeting(w);
    await click(driver, control('Regenerate'), 'Regenerate');
    await click(driver, By.xpath("//*[@role='menuitemradio'][normalize-space(.)='Automatic']"), 'the Automatic template');
    const refusal = await find(driver, inSection('summary-heading', "//*[@role='alert']"), 'the refusal');
    expect(await refusal.getText()).toBe(NO_AI);
    // Nothing was filed for the built-in agent, and what the agent wrote stays.
    expect(await sql(w, `SELECT count(*) FROM handoff_jobs WHERE meeting_id = '${MEETING}'`)).toBe('0');
    await find(driver, inSection('summary-heading', "//h4[normalize-space(.)='Outcome']"), 'the summary still shown');
  });

  it('shows a hand-off that failed meanwhile with its run in words, and tries it again', async () => {
    const w = world();
    const driver = await openMeeting(w);
    const started = Date.now() - 60_000;
    await sql(
      w,
      `INSERT INTO handoff_jobs (id, meeting_id, kind, agent_name, executor, state, created_at, updated_at)
         VALUES ('${JOB}', '${MEETING}', 'handoff', 'Claude Code', 'laptop', 'failed', ${started}, ${started + 40_000});
       INSERT INTO agent_runs (id, job_id, device, agent_name, engine, started_at, ended_at, status, exit_code, log_tail)
         VALUES ('01JR0000000000000000000001', '${JOB}', 'Road box', 'Claude Code', 'claude-code', ${started},
           ${started + 40_000}, 'timed_out', NULL, 'Still reading the transcript');`,
    );
    // The open page hears of the change; nobody reloads it.
    const run = await find(driver, inSection('handoffs-heading', "//li[contains(., 'Timed out')]"), 'the run');
    expect(await run.getText()).toContain('Claude Code');
    await click(driver, inSection('handoffs-heading', "//summary[normalize-space(.)='Output']"), 'the run’s output');
    await find(driver, text('Still reading the transcript'), 'what the agent printed');

    const asked = Date.now();
    await click(driver, control('Try again'), 'Try again');
    await until(
      'the hand-off to be ready again',
      async () => Number(await sql(w, `SELECT ready_at FROM handoff_jobs WHERE id = '${JOB}'`)) >= asked - 1000,
    );
  });
});
