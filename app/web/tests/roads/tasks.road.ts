// The task list in the real window: a task made with a due date, three
// undated ones put in order with Alt+Up, one of them completed, and the
// order and states read back through `corvane mcp`'s task tools as an agent
// sees them; then one given a priority, a person it is for, a collection and
// notes, refused beside the collection once that collection is gone (the
// one chosen, or the one it is filed in, also after a reload, where the
// editor says it is gone), and read back from the library.
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, field, find, mcpTool, screenshotsDir, see, sql, typeText, until, useWorld } from './road';

const world = useWorld('tasks');

interface AgentTask {
  text: string;
  state: string;
  due_local?: string | null;
}

async function agentTasks(w: ReturnType<typeof world>, args: Record<string, unknown>): Promise<AgentTask[]> {
  const answer = JSON.parse(await mcpTool(w, 'list_tasks', args)) as { tasks: AgentTask[] };
  return answer.tasks;
}

async function addTask(driver: WebDriver, text: string, due = ''): Promise<void> {
  const form = await find(driver, By.css('form[aria-label="Add task"]'), 'the new task form');
  const task = await form.findElement(field('Task'));
  await task.sendKeys(text);
  if (due) await (await form.findElement(field('Due'))).sendKeys(due);
  await (await form.findElement(control('Add task'))).click();
  await find(driver, By.css(`li[aria-label="${text}"]`), `the task “${text}” in the list`);
}

async function undatedOrder(driver: WebDriver): Promise<string[]> {
  const rows = await driver.findElements(By.css('ul[aria-label="No due date"] > li[data-task]'));
  return Promise.all(rows.map(async (row) => (await row.getAttribute('aria-label')) ?? ''));
}

function tomorrow(): string {
  const at = new Date();
  at.setDate(at.getDate() + 1);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
}

describe('the task list', () => {
  // The second road goes on in the window the first opened.
  let opened: WebDriver | null = null;

  it('makes, orders and completes tasks, and an agent sees the same list', async () => {
    const w = world();
    const driver = await w.open();
    opened = driver;
    await click(driver, By.css('a[href="#/tasks"]'), 'Tasks in the sidebar');
    await see(driver, 'Tasks you add above');

    const day = tomorrow();
    // The form's example of a due date is a day to come, not one gone by.
    const due = await find(driver, By.css('form[aria-label="Add task"]'), 'the new task form').then((form) => form.findElement(field('Due')));
    expect(await due.getAttribute('placeholder')).toBe(`${day} 09:30`);
    await addTask(driver, 'Send the plan', `${day} 09:30`);
    for (const text of ['Alpha', 'Bravo', 'Charlie']) await addTask(driver, text);
    expect(await undatedOrder(driver)).toEqual(['Alpha', 'Bravo', 'Charlie']);
    // The sidebar counts the tasks typed here among the open follow-ups.
    const followUps = async () => (await find(driver, By.css('nav a[href="#/follow-ups"]'), 'Follow-ups')).getText();
    await until('the sidebar to count four follow-ups', async () => (await followUps()).includes('4'));

    // Charlie to the top, one step at a time from the keyboard.
    const charlie = await find(driver, By.css('li[aria-label="Charlie"]'), 'Charlie');
    await driver.executeScript('arguments[0].focus()', charlie);
    await driver.actions().keyDown(Key.ALT).sendKeys(Key.ARROW_UP).keyUp(Key.ALT).perform();
    await until('Charlie a step up', async () => (await undatedOrder(driver))[1] === 'Charlie');
    await driver.actions().keyDown(Key.ALT).sendKeys(Key.ARROW_UP).keyUp(Key.ALT).perform();
    await until('Charlie at the top', async () => (await undatedOrder(driver))[0] === 'Charlie');
    // The focus stays on the task moved, so it can go on moving.
    expect(await driver.switchTo().activeElement().getAttribute('aria-label')).toBe('Charlie');

    await click(driver, By.css('input[aria-label="Complete “Alpha”"]'), 'Alpha’s box');
    await see(driver, '“Alpha” done.');
    await until('Alpha gone from the open list', async () => !(await undatedOrder(driver)).includes('Alpha'));
    await until('the sidebar to count three follow-ups', async () => (await followUps()).includes('3'));

    expect((await agentTasks(w, { view: 'inbox' })).map((task) => task.text)).toEqual(['Charlie', 'Bravo']);
    const upcoming = await agentTasks(w, { view: 'upcoming' });
    expect(upcoming.map((task) => [task.text, task.due_local])).toEqual([['Send the plan', `${day}T09:30`]]);
    expect((await agentTasks(w, { view: 'done' })).map((task) => [task.text, task.state])).toEqual([['Alpha', 'done']]);

    await new Promise((resolve) => setTimeout(resolve, 1500));
    await w.screenshot(join(screenshotsDir, 'tasks.png'));

    // Undo opens it again, where it was.
    await click(driver, control('Undo'), 'Undo');
    await until('Alpha back', async () => (await undatedOrder(driver)).includes('Alpha'));
    expect((await agentTasks(w, { view: 'done' })).map((task) => task.text)).toEqual([]);
  });

  it('gives a task a priority, a person it is for, a collection and notes, and refuses a collection that went', async () => {
    const w = world();
    const driver = opened ?? (await w.open());
    await sql(
      w,
      `INSERT INTO people (id, name, color_idx, is_owner, created_at, updated_at)
         VALUES ('01JP0000000000000000000071', 'Anna Berg', 2, 0, 1, 1);
       INSERT INTO collections (id, name, color_idx, parent_id, created_at)
         VALUES ('01JK0000000000000000000071', 'Finance', 2, NULL, 1),
                ('01JK0000000000000000000072', 'Archive', 3, NULL, 1);`,
    );
    // Read again: the people and collections came after the page.
    await click(driver, By.css('a[href="#/meetings"]'), 'Meetings in the sidebar');
    await click(driver, By.css('a[href="#/tasks"]'), 'Tasks in the sidebar');
    await click(driver, By.css('li[aria-label="Bravo"] button.text'), 'Bravo’s text, to edit it');
    const form = await find(driver, By.css('form[aria-label="Save"]'), 'the task’s editor');
    const choose = async (label: string, option: string) =>
      (await form.findElement(By.xpath(`.//label[.//span[normalize-space(.)='${label}']]//option[normalize-space(.)='${option}']`))).click();
    await choose('Priority', 'Priority 1');
    await choose('For', 'Anna Berg');
    await choose('Collection', 'Finance');
    await typeText(driver, await form.findElement(By.css('textarea')), 'Ask Bert for the numbers first.');
    await (await form.findElement(control('Save'))).click();
    const row = await find(driver, By.css('li[aria-label="Bravo"]'), 'Bravo again');
    await until('Bravo’s priority, person and collection on its row', async () =>
      /P1[\s\S]*for Anna Berg[\s\S]*in Finance/.test(await row.getText()),
    );
    await click(driver, By.xpath('//li[@aria-label="Bravo"]//summary'), 'Bravo’s notes');
    await until('Bravo’s notes unfolded', async () => (await row.getText()).includes('Ask Bert for the numbers first.'));
    expect(
      await sql(w, `SELECT priority, for_person_id, collection_id, notes FROM follow_ups WHERE text = 'Bravo'`),
    ).toBe('1|01JP0000000000000000000071|01JK0000000000000000000071|Ask Bert for the numbers first.');

    // A collection deleted while the editor was open: its refusal shows
    // beside the collection, and the choice stays.
    await click(driver, By.css('li[aria-label="Bravo"] button.text'), 'Bravo’s text, to edit it again');
    const again = await find(driver, By.css('form[aria-label="Save"]'), 'the task’s editor');
    await (await again.findElement(By.xpath(".//label[.//span[normalize-space(.)='Collection']]//option[normalize-space(.)='Archive']"))).click();
    await sql(w, `DELETE FROM collections WHERE id = '01JK0000000000000000000072'`);
    await (await again.findElement(control('Save'))).click();
    const beside = await find(
      driver,
      By.xpath("//form[@aria-label='Save']//div[label[.//span[normalize-space(.)='Collection']]]//p[@role='alert']"),
      'the refusal beside the collection',
    );
    expect(await beside.getText()).toBe('That person or collection no longer exists.');
    await (await again.findElement(control('Cancel'))).click();

    // The collection Bravo is filed in, deleted while its editor is open:
    // saving it untouched is refused beside the collection too, and its row
    // no longer names it.
    await click(driver, By.css('li[aria-label="Bravo"] button.text'), 'Bravo’s text, to edit it once more');
    const filed = await find(driver, By.css('form[aria-label="Save"]'), 'the task’s editor');
    await sql(w, `DELETE FROM collections WHERE id = '01JK0000000000000000000071'`);
    await (await filed.findElement(control('Save'))).click();
    expect(await (await find(driver, refusalBesideCollection, 'the refusal beside Finance')).getText()).toBe(
      'That person or collection no longer exists.',
    );
    await (await filed.findElement(control('Cancel'))).click();
    const bravo = await find(driver, By.css('li[aria-label="Bravo"]'), 'Bravo’s row');
    await until('Bravo’s row without the gone collection', async () => !(await bravo.getText()).includes('in Finance'));

    // After a reload the editor says the collection is gone, and refuses
    // to save it until another is chosen.
    await driver.navigate().refresh();
    await click(driver, By.css('li[aria-label="Bravo"] button.text'), 'Bravo’s text after a reload');
    const reloaded = await find(driver, By.css('form[aria-label="Save"]'), 'the task’s editor');
    const box = await reloaded.findElement(By.xpath(".//label[.//span[normalize-space(.)='Collection']]//select"));
    expect(await driver.executeScript('return arguments[0].selectedOptions[0]?.textContent', box)).toBe(
      'A collection that no longer exists',
    );
    // Shown whole: the picker is as wide as it would be with no bound.
    const cut = await driver.executeScript<string>(
      `const box = arguments[0];
       const shown = box.offsetWidth;
       box.style.maxWidth = 'none';
       const whole = box.offsetWidth;
       box.style.maxWidth = '';
       return whole > shown ? 'cut to ' + shown + ' of ' + whole + ' px' : 'whole';`,
      box,
    );
    expect(cut).toBe('whole');
    await (await reloaded.findElement(control('Save'))).click();
    await find(driver, refusalBesideCollection, 'the refusal beside the gone collection');
    await (await reloaded.findElement(By.xpath(".//label[.//span[normalize-space(.)='Collection']]//option[normalize-space(.)='None']"))).click();
    await (await reloaded.findElement(control('Save'))).click();
    await until('the editor closed', async () => (await driver.findElements(By.css('form[aria-label="Save"]'))).length === 0);
    expect(await sql(w, `SELECT COALESCE(collection_id, 'none') FROM follow_ups WHERE text = 'Bravo'`)).toBe('none');
  });
});

const refusalBesideCollection = By.xpath(
  "//form[@aria-label='Save']//div[label[.//span[normalize-space(.)='Collection']]]//p[@role='alert']",
);
