// The meetings page on a library that others change while it is open: a
// big library read a page at a time with only a screenful of rows in the
// page, a meeting opened from its row, a title an agent renames, a meeting
// deleted elsewhere, and a recording brought in that is transcribed while
// its row shows the stages.
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { PERCENT, progressApart, progressSeen, shownAs, watchProgress } from './figures';
import { click, failedMeeting, find, mcpTool, see, sql, text, until, useWorld, type World } from './road';
import { program } from './session';

const world = useWorld('meetings', { models: true });

const COUNT = 130;
const DAY = 86_400_000;
const idOf = (n: number) => `01JD${String(n).padStart(22, '0')}`;

// The window the earlier steps left open, or a new one.
async function openWindow(w: World): Promise<WebDriver> {
  return w.driver ?? (await w.open());
}

// The rows in the page: only those on screen and a few around them.
async function drawnRows(driver: WebDriver): Promise<number> {
  return (await driver.findElements(By.css('[data-meeting]'))).length;
}

// The list's own account of what it holds: the place of its last row drawn
// and how many rows there are (-1 while more can be read).
async function lastDrawn(driver: WebDriver): Promise<{ at: number; of: number; title: string }> {
  return driver.executeScript(`
    const items = [...document.querySelectorAll('[role="listitem"]')];
    const last = items.reduce((a, b) => (+a.getAttribute('aria-posinset') > +b.getAttribute('aria-posinset') ? a : b));
    return { at: +last.getAttribute('aria-posinset'), of: +last.getAttribute('aria-setsize'),
             title: last.querySelector('.title').textContent };`);
}

async function scrollToEnd(driver: WebDriver): Promise<void> {
  await driver.executeScript('const list = document.querySelector("[role=list]"); list.scrollTop = 1e9;');
}

async function scrollToTop(driver: WebDriver): Promise<void> {
  await driver.executeScript('document.querySelector("[role=list]").scrollTop = 0;');
}

describe('the meetings page', () => {
  it('lists a big library a page at a time, newest first, as the person scrolls, drawing a screenful', async () => {
    const w = world();
    const newest = Date.now() - 3_600_000;
    await sql(
      w,
      `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT})
       INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
       SELECT printf('01JD%022d', i), 'Meeting ' || i, ${newest} - (i - 1) * ${DAY}, 1800000, 'zoom', 'dev', 'ready', 1, 1
       FROM n;`,
    );
    // One of them an hour and a half long, the rest half an hour.
    await sql(w, `UPDATE meetings SET duration_ms = 5400000 WHERE id = '${idOf(2)}';`);
    const driver = await w.open();
    await see(driver, 'Meeting 1');
    expect((await lastDrawn(driver)).of).toBe(-1);
    // Each row says when its meeting started and how long it was.
    const when = async (n: number) =>
      (await find(driver, By.css(`[data-meeting="${idOf(n)}"] .when`), `when Meeting ${n} was`)).getText();
    const started = (n: number) => newest - (n - 1) * DAY;
    const shownStart = (n: number) => shownAs(driver, started(n), { dateStyle: 'medium', timeStyle: 'short' });
    expect(await when(1)).toBe(`${await shownStart(1)} · 30 min`);
    expect(await when(2)).toBe(`${await shownStart(2)} · 1 h 30 min`);

    // Scrolling to the end brings the next pages, until the library ends.
    await driver.executeScript('window.firstRows = new Set(document.querySelectorAll("[data-meeting]"));');
    await until('every meeting read', async () => {
      await scrollToEnd(driver);
      return (await lastDrawn(driver)).of === COUNT;
    });
    await until('the last meeting drawn', async () => {
      await scrollToEnd(driver);
      return (await lastDrawn(driver)).at === COUNT;
    });
    // Newest first: the last place holds the oldest meeting.
    expect((await lastDrawn(driver)).title).toBe(`Meeting ${COUNT}`);
    expect(await drawnRows(driver)).toBeLessThan(40);
    // The oldest meetings are drawn in the elements the newest were drawn in:
    // the rows' elements are handed on as the list scrolls, not made anew.
    const handedOn = await driver.executeScript<{ kept: number; drawn: number }>(`
      const rows = [...document.querySelectorAll('[data-meeting]')];
      return { kept: rows.filter((row) => window.firstRows.has(row)).length, drawn: rows.length };`);
    expect(handedOn.kept).toBeGreaterThanOrEqual(handedOn.drawn - 4);
    expect(await driver.findElements(By.xpath("//button[normalize-space(.)='Show more meetings']"))).toHaveLength(0);
    await scrollToTop(driver);
  });

  it('opens a meeting from its row, by a click anywhere on it or from the keyboard', async () => {
    const w = world();
    const driver = await openWindow(w);
    // The row's own centre is its date and strip, not its title.
    await click(driver, By.css(`[data-meeting="${idOf(3)}"]`), 'the row of Meeting 3');
    await until('the meeting page', async () => (await driver.getCurrentUrl()).endsWith(`#/meetings/${idOf(3)}`));

    await driver.navigate().back();
    const link = await find(driver, By.xpath("//a[normalize-space(.)='Meeting 4']"), 'the link of Meeting 4');
    await driver.executeScript('arguments[0].focus();', link);
    await driver.actions().sendKeys(Key.ARROW_DOWN, Key.ENTER).perform();
    await until('the meeting below', async () => (await driver.getCurrentUrl()).endsWith(`#/meetings/${idOf(5)}`));
    await driver.navigate().back();
    await see(driver, 'Meeting 1');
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
    await scrollToEnd(driver);
    await until('one meeting fewer', async () => (await lastDrawn(driver)).of === COUNT - 1);
    await scrollToTop(driver);
  });

  it('shows a recording brought in with the stages of its transcription until it is ready', async () => {
    const w = world();
    const driver = await openWindow(w);
    // Long enough that its stages are seen between two looks at the page.
    const phrase = join(w.out, 'phrase.wav');
    const speech = join(w.out, 'standup.wav');
    await w.sh('espeak-ng', ['-w', phrase, 'Good morning. Yesterday I finished the budget. Today I review the plan.']);
    await w.sh('sox', [phrase, speech, 'repeat', '20']);
    await watchProgress(driver);
    // A second launch that names a file hands it to the running program.
    await w.sh(program, [speech]);
    const stages: string[] = [];
    const row = By.xpath("//*[@data-meeting][.//*[contains(text(), 'standup')]]");
    await until(
      'the imported meeting to be ready',
      async () => {
        const rows = await driver.findElements(row);
        if (rows.length === 0) return false;
        const bars = await rows[0]!.findElements(By.css('[role="progressbar"]'));
        const stage = bars.length > 0 ? await bars[0]!.getAttribute('aria-label') : null;
        if (stage && stages.at(-1) !== stage) stages.push(stage);
        return (await rows[0]!.getText()).includes('Ready');
      },
      120,
      // A row that failed will never be ready: the wait ends with what it
      // says, and the error the library kept.
      async () => {
        const [failed] = await driver.findElements(row);
        if (!failed || (await failed.findElements(By.css('.status-failed'))).length === 0) return null;
        return `${(await failed.getText()).replaceAll('\n', ' ')} (${await failedMeeting(w, 'standup')()})`;
      },
    );
    expect(stages.length, 'stages seen on the row').toBeGreaterThan(0);
    expect(stages.every((stage) => stage.startsWith('standup: '))).toBe(true);
    // The bar said how far each stage was, in figures.
    const figures = (await progressSeen(driver)).filter((seen) => seen.startsWith('standup: '));
    expect(figures.some((seen) => PERCENT.test(seen)), figures.join('\n')).toBe(true);
    // A stage that starts again from nothing shows an empty bar at once.
    expect(await progressApart(driver)).toEqual([]);
  });

  // Last, as it leaves the library long.
  it('reads a row again coming back to it from far down a long list', async () => {
    const w = world();
    const driver = await openWindow(w);
    // Older meetings enough that the top of the list is far from its end.
    const more = 400;
    await sql(
      w,
      `WITH RECURSIVE n(i) AS (SELECT ${COUNT + 1} UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT + more})
       INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
       SELECT printf('01JD%022d', i), 'Meeting ' || i, ${Date.now() - 3_600_000} - (i - 1) * ${DAY}, 1800000, 'zoom',
              'dev', 'ready', 1, 1
       FROM n;
       UPDATE meetings SET summary_md = 'Budget first.' WHERE id = '${idOf(1)}';`,
    );
    const total = Number(await sql(w, 'SELECT count(*) FROM meetings;'));
    await driver.navigate().refresh();
    await see(driver, 'Budget first.');
    await until('every meeting read', async () => {
      await scrollToEnd(driver);
      return (await lastDrawn(driver)).of === total;
    });
    // Changed where no update is announced (its stamp stays): only a row
    // read again shows it.
    await sql(w, `UPDATE meetings SET summary_md = 'Budget moved to Friday.' WHERE id = '${idOf(1)}';`);
    await scrollToTop(driver);
    await see(driver, 'Budget moved to Friday.');
    // And down again to the end, as before.
    await until('the last meeting drawn again', async () => {
      await scrollToEnd(driver);
      return (await lastDrawn(driver)).at === total;
    });
  });
});
