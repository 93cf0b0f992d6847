// The follow-ups page in the real window: a follow-up an agent filed for a
// meeting, marked done from the page and seen so through `corvane mcp`, and
// its meeting opened at the moment it was said.
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, find, mcpTool, see, sql, until, useWorld, type World } from './road';

const world = useWorld('follow_ups');

const MEETING = '01JF0000000000000000000001';

async function seedMeeting(w: World): Promise<void> {
  const started = Date.now() - 3_600_000;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${MEETING}', 'Budget review', ${started}, ${started + 90_000}, 90000, 'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
       VALUES ('01JT0000000000000000000001', '${MEETING}', 'mic', 'mic:0', 0, 90000, 'I send the deck on Friday.');`,
  );
}

interface AgentFollowUp {
  text: string;
  state: string;
}

describe('the follow-ups page', () => {
  it('marks a follow-up done, as an agent then sees it, and opens its meeting at its moment', async () => {
    const w = world();
    await seedMeeting(w);
    await mcpTool(w, 'add_follow_ups', { meeting_id: MEETING, items: [{ text: 'Send the deck', source_ms: 61_000 }] });
    const driver = await w.open();
    await click(driver, By.css('a[href="#/follow-ups"]'), 'Follow-ups in the sidebar');
    const open = await find(driver, By.css('ul[aria-label="Open"]'), 'the open follow-ups');
    await see(driver, 'Send the deck');

    const link = await open.findElement(By.css('a'));
    expect(await link.getAttribute('href')).toContain(`#/meetings/${MEETING}?at=61000`);

    await click(driver, By.xpath("//*[@aria-label='State of “Send the deck”']//button[.='Done']"), 'Done');
    await find(driver, By.xpath("//ul[@aria-label='Closed this week']//*[.='Send the deck']"), 'the closed one');
    const done = JSON.parse(await mcpTool(w, 'list_follow_ups', { state: 'done' })) as { follow_ups: AgentFollowUp[] };
    expect(done.follow_ups.map((item) => [item.text, item.state])).toEqual([['Send the deck', 'done']]);

    await click(driver, By.xpath("//ul[@aria-label='Closed this week']//a"), 'its meeting');
    await until('the meeting at the moment', async () => (await driver.getCurrentUrl()).endsWith(`?at=61000`));
  });
});
