// Sorting the library by hand in the real window: a star, two meetings
// picked and tagged and moved at once, the collections in the sidebar with
// their counts, one collection listed alone with the assistant it hands its
// meetings to, and a delete that asks first. What the window did is read
// back from the library.
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, find, field, screenshotsDir, see, sql, until, useWorld, type World } from './road';

const world = useWorld('organize', { models: true });

const HOUR = 3_600_000;
const CLIENTS = '01JK0000000000000000000001';
const id = (n: number) => `01JE${String(n).padStart(22, '0')}`;
const TITLES = ['Weekly planning', 'Budget review', 'Hiring sync', 'Design critique', 'Customer call: Acme'];

// Five meetings of the last days with a few turns each, one already in
// Work, and Clients inside Work naming an assistant set up elsewhere.
async function seed(w: World): Promise<void> {
  const now = Date.now();
  const meetings = TITLES.map(
    (title, i) =>
      `('${id(i + 1)}', '${title.replace(/'/g, "''")}', ${now - (i + 1) * 20 * HOUR}, ${(30 + i * 7) * 60_000}, ` +
      `'zoom', 'dev', 'ready', ${i === 4 ? "'col_work'" : 'NULL'}, 1, 1)`,
  );
  const turns = TITLES.flatMap((_, i) =>
    [0, 1, 2, 3].map(
      (t) =>
        `('01JT${String(i * 10 + t).padStart(22, '0')}', '${id(i + 1)}', 'mixed', '${t % 2 ? 'you' : 'mix:1'}', ` +
        `${t * 6 * 60_000}, ${(t + 1) * 6 * 60_000}, 'Part ${t} of the talk')`,
    ),
  );
  await sql(
    w,
    `INSERT INTO collections (id, name, color_idx, parent_id, created_at)
       VALUES ('${CLIENTS}', 'Clients', 2, 'col_work', 5);
     UPDATE collections SET agent_name = 'Pellam' WHERE id = '${CLIENTS}';
     INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, collection_id,
                           created_at, updated_at) VALUES ${meetings.join(', ')};
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) VALUES ${turns.join(', ')};`,
  );
}

// The row of the meeting called `title`, in XPath.
const rowXPath = (title: string) => `//*[@data-meeting][.//a[normalize-space(.)='${title}']]`;
const rowOf = (title: string) => By.xpath(rowXPath(title));

async function collectionCount(driver: WebDriver, name: string): Promise<string> {
  const link = By.xpath(`//nav//a[starts-with(@aria-label, '${name}, ')]`);
  return (await (await find(driver, link, `${name} in the sidebar`)).getAttribute('aria-label')) ?? '';
}

// A menu or question that closes holds the page's pointer while it fades.
async function popupGone(driver: WebDriver): Promise<void> {
  await until('the popup to let go of the pointer', async () =>
    driver.executeScript<boolean>("return document.body.style.pointerEvents !== 'none';"),
  );
}

describe('organizing the meetings', () => {
  it('stars a meeting and shows the collections in the sidebar with their counts', async () => {
    const w = world();
    await seed(w);
    const driver = await w.open();
    await see(driver, 'Weekly planning');
    expect(await collectionCount(driver, 'Work')).toBe('Work, 1 meeting');
    expect(await collectionCount(driver, 'Clients')).toBe('Clients, 0 meetings');

    await click(driver, control('Star Hiring sync'), 'the star of Hiring sync');
    await find(driver, control('Unstar Hiring sync'), 'the star on');
    const starred = () => sql(w, `SELECT starred FROM meetings WHERE id = '${id(3)}'`);
    await until('the star stored', async () => (await starred()) === '1');
  });

  it('tags and moves two meetings at once, picked with a checkbox and Shift-click', async () => {
    const w = world();
    const driver = w.driver!;
    await click(driver, By.css('input[aria-label="Select Weekly planning"]'), 'the box of Weekly planning');
    const budget = await find(driver, rowOf('Budget review'), 'the row of Budget review');
    await driver
      .actions()
      .keyDown(Key.SHIFT)
      .click(await budget.findElement(By.css('.when')))
      .keyUp(Key.SHIFT)
      .perform();
    await see(driver, '2 meetings selected');
    expect(await driver.getCurrentUrl()).toMatch(/#\/meetings$/);

    await click(driver, control('Tag'), 'Tag');
    const tag = await find(driver, field('Tag for 2 meetings'), 'the tag field');
    await tag.sendKeys('budget', Key.ENTER);
    await see(driver, 'Tagged 2 meetings “budget”.');
    for (const n of [1, 2])
      expect(await sql(w, `SELECT tags FROM meetings WHERE id = '${id(n)}'`)).toBe('["budget"]');
    const tagOnRow = By.xpath(`${rowXPath('Budget review')}//*[@aria-label='Tags']/*[normalize-space(.)='budget']`);
    await find(driver, tagOnRow, 'the tag on the row');
    await driver.actions().sendKeys(Key.ESCAPE).perform();

    await click(driver, control('Move to'), 'Move to');
    await click(driver, By.xpath("//*[@role='menuitem'][normalize-space(.)='Clients']"), 'Clients in the menu');
    await see(driver, 'Moved 2 meetings to Clients.');
    expect(await sql(w, `SELECT id FROM meetings WHERE collection_id = '${CLIENTS}' ORDER BY id`)).toBe(
      `${id(1)}\n${id(2)}`,
    );
    const clients = () => collectionCount(driver, 'Clients');
    await until('the count of Clients', async () => (await clients()) === 'Clients, 2 meetings');

    // The list picked and the sidebar, as a person sees them.
    await popupGone(driver);
    await click(driver, control('Clear the selection'), 'Clear the selection');
    await click(driver, By.css('input[aria-label="Select Hiring sync"]'), 'the box of Hiring sync');
    await click(driver, By.css('input[aria-label="Select Design critique"]'), 'the box of Design critique');
    await new Promise((done) => setTimeout(done, 1500));
    await w.screenshot(join(screenshotsDir, 'meetings-list.png'));
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    const clear = () => driver.findElements(control('Clear the selection'));
    await until('the selection let go', async () => (await clear()).length === 0);
  });

  it('lists one collection alone and hands its meetings to no agent when asked', async () => {
    const w = world();
    const driver = w.driver!;
    await click(driver, By.xpath("//nav//a[starts-with(@aria-label, 'Clients, ')]"), 'Clients in the sidebar');
    await until('the address of Clients', async () =>
      (await driver.getCurrentUrl()).endsWith(`#/meetings?collection=${CLIENTS}`),
    );
    await find(driver, By.xpath("//h1[normalize-space(.)='Clients']"), 'the heading Clients');
    await find(driver, rowOf('Budget review'), 'Budget review in Clients');
    const rows = async () => (await driver.findElements(By.css('[data-meeting]'))).length;
    await until('only the two meetings of Clients', async () => (await rows()) === 2);

    const agent = await find(driver, field('Hand its meetings to'), 'the hand-off chooser');
    expect(await agent.getAttribute('value')).toBe('Pellam');
    await agent.findElement(By.xpath("./option[normalize-space(.)='No agent']")).click();
    const agentName = () => sql(w, `SELECT ifnull(agent_name, 'none') FROM collections WHERE id = '${CLIENTS}'`);
    await until('the agent cleared', async () => (await agentName()) === 'none');
  });

  it('deletes a meeting only after the question, and it is gone from the library', async () => {
    const w = world();
    const driver = w.driver!;
    await click(driver, control('Meetings'), 'Meetings in the sidebar');
    await click(driver, By.css('input[aria-label="Select Design critique"]'), 'the box of Design critique');
    await click(driver, control('Delete'), 'Delete');
    const question = await find(driver, By.css('[role="alertdialog"]'), 'the question');
    expect(await question.getText()).toContain('Delete “Design critique”?');
    await question.findElement(By.xpath(".//button[normalize-space(.)='Keep']")).click();
    await popupGone(driver);
    expect(await sql(w, `SELECT count(*) FROM meetings WHERE id = '${id(4)}'`)).toBe('1');

    await click(driver, control('Delete'), 'Delete again');
    const again = await find(driver, By.css('[role="alertdialog"]'), 'the question again');
    await again.findElement(By.xpath(".//button[normalize-space(.)='Delete']")).click();
    await see(driver, 'Deleted 1 meeting.');
    await until('the row to go', async () => (await driver.findElements(rowOf('Design critique'))).length === 0);
    expect(await sql(w, `SELECT count(*) FROM meetings WHERE id = '${id(4)}'`)).toBe('0');
  });
});
