// The main window on a screen smaller than the size it asks for (800 × 600,
// under its usual minimum of 960 × 640): it opens inside the screen, and
// what a person needs on its pages is in reach there: Record, a meeting's
// state and star in the list, and the meeting page's star and Export.
import { join } from 'node:path';
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, find, see, sql, until, useWorld } from './road';

const world = useWorld('small-screen', { screen: '800x600' });

const MEETING = '01JS0000000000000000000001';
const TITLE = 'Quarterly budget review with the finance team';

// In reach: on the screen and inside the window once scrolled to, and for
// a control the element a click at its middle lands on (not under another
// element, nor cut off by a box that clips it).
async function inReach(driver: WebDriver, element: WebElement): Promise<string> {
  return driver.executeScript<string>(
    `const element = arguments[0];
     element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
     const box = element.getBoundingClientRect();
     if (box.width === 0 || box.height === 0) return 'no size';
     const right = Math.min(innerWidth, screen.width - screenX);
     const bottom = Math.min(innerHeight, screen.height - screenY);
     if (box.left < 0 || box.top < 0 || box.right > right || box.bottom > bottom)
       return 'out of sight: ' + JSON.stringify(box) + ' in ' + right + 'x' + bottom;
     if (!element.matches('button, a, input, select')) return 'in reach';
     const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
     return hit && (hit === element || element.contains(hit)) ? 'in reach' : 'covered by ' + (hit?.outerHTML.slice(0, 120) ?? 'nothing');`,
    element,
  );
}

describe('the window on a small screen', () => {
  it('opens inside the screen with Record, the rows and the meeting page in reach', async () => {
    const w = world();
    await sql(
      w,
      `INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
         VALUES ('${MEETING}', '${TITLE}', ${Date.now() - 3_600_000}, 2700000, 'zoom', 'dev', 'ready', 1, 1);`,
    );
    const driver = await w.open();
    await see(driver, TITLE);
    await w.screenshot(join(w.out, 'list.png'));

    const rect = await driver.manage().window().getRect();
    expect(rect.x + rect.width).toBeLessThanOrEqual(800);
    expect(rect.y + rect.height).toBeLessThanOrEqual(600);

    const row = By.css(`[data-meeting='${MEETING}']`);
    const reach = {
      record: await inReach(driver, await find(driver, control('Record'), 'Record')),
      state: await inReach(driver, await find(driver, By.css(`${row.value} .status`), 'the row’s state')),
      star: await inReach(driver, await find(driver, control(`Star ${TITLE}`), 'the row’s star')),
    };
    expect(reach).toEqual({ record: 'in reach', state: 'in reach', star: 'in reach' });

    await click(driver, By.xpath(`//a[normalize-space(.)='${TITLE}']`), 'the meeting in the list');
    await until('the meeting page', async () => (await driver.getCurrentUrl()).endsWith(`#/meetings/${MEETING}`));
    const exportButton = await find(driver, control('Export'), 'Export');
    await w.screenshot(join(w.out, 'meeting.png'));
    const onPage = {
      star: await inReach(driver, await find(driver, control('Starred'), 'the meeting’s star')),
      export: await inReach(driver, exportButton),
      record: await inReach(driver, await find(driver, control('Record'), 'Record')),
    };
    expect(onPage).toEqual({ star: 'in reach', export: 'in reach', record: 'in reach' });
  });
});
