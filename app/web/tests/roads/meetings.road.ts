// The meetings page on a library that others change while it is open: a
// big library read a page at a time, a title an agent renames, a meeting
// deleted elsewhere, and a recording brought in that is transcribed while
// its row shows the stages.
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { find, mcpTool, see, sql, text, until, useWorld, type World } from './road';
import { program } from './session';

const world = useWorld('meetings', { models: true });

const COUNT = 130;
const DAY = 86_400_000;
const idOf = (n: number) => `01JD${String(n).padStart(22, '0')}`;

// The window the earlier steps left open, or a new one.
async function openWindow(w: World): Promise<WebDriver> {
  return w.driver ?? (await w.open());
}

async function rows(driver: WebDriver): Promise<number> {
  return (await driver.findElements(By.css('a[href^="#/meetings/"]'))).length;
}

describe('the meetings page', () => {
  it('lists a big library a page at a time, newest first, as the person scrolls or asks for more', async () => {
    const w = world();
    const newest = Date.now() - 3_600_000;
    await sql(
      w,
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT})
       INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
       SELECT printf('01JD%022d', i), 'Meeting ' || i, ${newest} - (i - 1) * ${DAY}, 1800000, 'zoom', 'dev', 'ready', 1, 1
       FROM n;`,
    );
    const driver = await w.open();
    await see(driver, 'Meeting 1');
    expect(await rows(driver)).toBe(50);

    // Scrolling to the end brings the next page.
    await driver.executeScript('document.querySelector(".show-more button").scrollIntoView();');
    await until('the second page', async () => (await rows(driver)) === 100);

    // So does the button, from the keyboard.
    const more = await driver.findElement(By.xpath("//button[normalize-space(.)='Show more meetings']"));
    await driver.executeScript('arguments[0].focus();', more);
    await more.sendKeys(Key.ENTER);
    await until('every meeting', async () => (await rows(driver)) === COUNT);
    await see(driver, `Meeting ${COUNT}`);
    const titles = await driver.executeScript<string[]>(
      'return [...document.querySelectorAll(".title")].map((title) => title.textContent);',
    );
    expect(titles).toEqual(Array.from({ length: COUNT }, (_, i) => `Meeting ${i + 1}`));
    expect(await driver.findElements(By.xpath("//button[normalize-space(.)='Show more meetings']"))).toHaveLength(0);
  });

  it('shows a title an agent renamed as its characters, adding no element', async () => {
    const w = world();
    const driver = await openWindow(w);
    const hostile = '<img src=x onerror=alert(1)>';
    await mcpTool(w, 'update_meeting', { meeting_id: idOf(1), title: hostile });
    await find(driver, text(hostile), 'the renamed title as text');
    expect(await driver.findElements(By.css('img'))).toHaveLength(0);
  });

  it('takes away a meeting deleted elsewhere', async () => {
    const w = world();
    const driver = await openWindow(w);
    const deleted = By.xpath("//*[normalize-space(text())='Meeting 2']");
    await find(driver, deleted, 'Meeting 2 before it is deleted');
    await sql(w, `DELETE FROM meetings WHERE id = '${idOf(2)}';`);
    await until('the deleted meeting to go', async () => (await driver.findElements(deleted)).length === 0);
    expect(await rows(driver)).toBe(COUNT - 1);
  });

  it('shows a recording brought in with the stages of its transcription until it is ready', async () => {
    const w = world();
    const driver = await openWindow(w);
    // Long enough that its stages are seen between two looks at the page.
    const phrase = join(w.out, 'phrase.wav');
    const speech = join(w.out, 'standup.wav');
    await w.sh('espeak-ng', ['-w', phrase, 'Good morning. Yesterday I finished the budget. Today I review the plan.']);
    await w.sh('sox', [phrase, speech, 'repeat', '20']);
    // A second launch that names a file hands it to the running program.
    await w.sh(program, [speech]);
    const stages: string[] = [];
    await until(
      'the imported meeting to be ready',
      async () => {
        const row = await driver.findElements(By.xpath("//a[.//*[contains(text(), 'standup')]]"));
        if (row.length === 0) return false;
        const bars = await row[0]!.findElements(By.css('[role="progressbar"]'));
        const stage = bars.length > 0 ? await bars[0]!.getAttribute('aria-label') : null;
        if (stage && stages.at(-1) !== stage) stages.push(stage);
        return (await row[0]!.getText()).includes('Ready');
      },
      120,
    );
    expect(stages.length, 'stages seen on the row').toBeGreaterThan(0);
    expect(stages.every((stage) => stage.startsWith('standup: '))).toBe(true);
  });
});
