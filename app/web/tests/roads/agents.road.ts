// Agents and hand-offs in the real window, against the fake AI provider: an
// agent added in Settings, Agents (a relative working folder refused beside
// its field, what was typed kept), tested and answering; then a meeting
// whose hand-off to it failed, found on the Hand-offs page and tried again.
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, fakeProvider, field, find, see, sql, until, useWorld } from './road';

const world = useWorld('agents');

const ANSWERS = { body: { choices: [{ message: { role: 'assistant', content: 'OK' }, finish_reason: 'stop' }] } };
const MEETING = '01JH0000000000000000000001';
const JOB = '01JJ0000000000000000000001';
const FAILED_AT = 1_793_111_400_020;

async function seedFailedHandoff(w: ReturnType<typeof world>): Promise<void> {
  const started = Date.now() - 3_600_000;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${MEETING}', 'Budget review', ${started}, ${started + 90_000}, 90000, 'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO handoff_jobs (id, meeting_id, kind, agent_name, executor, state, created_at, updated_at)
       VALUES ('${JOB}', '${MEETING}', 'handoff', 'Reviewer', 'laptop', 'failed', ${FAILED_AT - 10}, ${FAILED_AT});
     INSERT INTO agent_runs (id, job_id, device, agent_name, engine, started_at, ended_at, status, exit_code,
         session_id, cost_usd, log_tail)
       VALUES ('01JR0000000000000000000001', '${JOB}', 'dev', 'Reviewer', 'api', ${FAILED_AT - 9}, ${FAILED_AT - 1},
         'failed', NULL, NULL, NULL, 'The API answered 401.');`,
  );
}

async function typeInto(driver: WebDriver, label: string, text: string): Promise<void> {
  const input = await find(driver, field(label), label);
  await input.click();
  await input.sendKeys(Key.chord(Key.CONTROL, 'a'));
  await input.sendKeys(Key.BACK_SPACE);
  await input.sendKeys(text);
  await until(`${label} to read “${text}”`, async () => (await input.getAttribute('value')) === text, 5);
}

async function choose(driver: WebDriver, label: string, option: string): Promise<void> {
  const select = await find(driver, field(label), label);
  await select.findElement(By.xpath(`.//option[normalize-space(.)="${option}"]`)).click();
}

describe('agents and hand-offs', () => {
  it('adds an agent, tests it, and tries a failed hand-off to it again', async () => {
    const w = world();
    const provider = await fakeProvider(w, 'provider', Array(8).fill(ANSWERS));
    await seedFailedHandoff(w);
    const driver = await w.open();

    await click(driver, By.css('nav a[href="#/settings"]'), 'Settings in the sidebar');
    await click(driver, control('Agents'), 'the agents section');
    await see(driver, 'No agents yet');
    await click(driver, control('Add an agent'), 'Add an agent');
    await typeInto(driver, 'Name', 'Reviewer');
    await choose(driver, 'Runs on', "An AI provider's API");
    await choose(driver, 'Provider', 'OpenAI-compatible');
    await typeInto(driver, 'Address', provider.url);
    await typeInto(driver, 'Model', 'local-model');
    await typeInto(driver, 'Working folder', 'notes');
    await typeInto(driver, 'API key', 'sk-road-key');
    await click(driver, control('Add agent'), 'Add agent');

    // The refusal sits in the working folder's row; what was typed stays.
    const refusal = await find(
      driver,
      By.xpath("//div[contains(@class,'setting')][.//label[.='Working folder']]//*[@role='alert']"),
      'the refusal beside the working folder',
    );
    expect(await refusal.getText()).toBe('The working folder must be a full path.');
    expect(await (await find(driver, field('Name'), 'Name')).getAttribute('value')).toBe('Reviewer');

    await typeInto(driver, 'Working folder', w.home);
    await click(driver, control('Add agent'), 'Add agent');
    const card = await find(driver, By.css('article[data-agent="Reviewer"]'), 'the saved agent');
    expect(await card.getText()).toContain(`OpenAI-compatible API at ${provider.url} · model local-model · key stored`);

    await click(driver, control('Test Reviewer'), 'Test Reviewer');
    await see(driver, 'Answered. Reviewer answered.', 60);
    expect(provider.requests()[0]?.headers.authorization).toBe('Bearer sk-road-key');

    await click(driver, By.css('nav a[href="#/handoffs"]'), 'Hand-offs in the sidebar');
    const entry = await find(driver, By.css(`article[data-meeting="${MEETING}"]`), 'the failed hand-off');
    expect(await entry.getText()).toMatch(/Budget review[\s\S]*Reviewer[\s\S]*Failed/);
    await click(driver, control('Try again: Budget review'), 'Try again');
    // Tried again: the job moved on from its failure (the executor may run it at once).
    await until('the job to leave its failure', async () => Number(await sql(w, `SELECT updated_at FROM handoff_jobs WHERE id = '${JOB}'`)) > FAILED_AT);
    expect((await driver.findElements(By.css('[role="alert"]'))).length).toBe(0);
  });
});
