// The window driven from the keyboard alone, as a person who uses no mouse:
// the Tab key runs through the window in the order it reads (the top bar,
// the sidebar, the banners, the page), every control it reaches shows its
// ring, Record keeps the focus as it turns into Stop and back, the delete
// question opens on its way back, a meeting opened from the list puts the
// focus on its heading, the tags popup opens on its new-tag field, so a
// second Enter deletes nothing, and no ring on any page is cut by what holds it.
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, find, see, sql, until, useWorld } from './road';

const world = useWorld('keyboard', { models: true });

const MEETING = '01JK0000000000000000000001';
const TITLE = 'Planning call';

interface Focused {
  name: string;
  // Where it sits: the top bar, the sidebar, the banners or the page.
  region: string;
  ring: boolean;
  // A meeting's link in the list.
  row: boolean;
}

// The scripts' `ringed(element)`: what draws the ring of a focused element,
// its own outline or the frame around it for a field drawn in one; null
// when no ring shows.
const RINGED = `
  const drawn = (box) => {
    const style = getComputedStyle(box);
    return style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0;
  };
  const ringed = (element) =>
    drawn(element) ? element : element.parentElement && drawn(element.parentElement) ? element.parentElement : null;`;

// What has the keyboard's focus, where it is, and whether a ring shows it.
function focused(driver: WebDriver): Promise<Focused | null> {
  return driver.executeScript<Focused | null>(`
    const element = document.activeElement;
    if (!element || element === document.body) return null;
    ${RINGED}
    const region = element.closest('.topbar, .sidebar, .banners, .page');
    return {
      name: (element.getAttribute('aria-label') || element.labels?.[0]?.querySelector('.label')?.textContent ||
        element.textContent || element.tagName).replace(/\\s+/g, ' ').trim(),
      region: region ? region.className.split(' ')[0] : 'elsewhere',
      ring: ringed(element) !== null,
      row: element.matches('[data-meeting] .open'),
    };`);
}

// The box that clips the ring of what has the focus (its own, or its
// frame's): an ancestor that hides what overflows it, or a scroller whose
// content ends before the ring does; null when the whole ring shows.
function ringCutBy(driver: WebDriver): Promise<string | null> {
  return driver.executeScript<string | null>(`
    const element = document.activeElement;
    if (!element || element === document.body) return null;
    ${RINGED}
    const ring = ringed(element);
    if (!ring) return null;
    const style = getComputedStyle(ring);
    const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
    const r = ring.getBoundingClientRect();
    const shows = (overflow, start, size, scrolled, extent, from, to) => {
      if (overflow === 'visible') return true;
      if (overflow === 'hidden' || overflow === 'clip') return from >= start - 0.5 && to <= start + size + 0.5;
      return from >= start - scrolled - 0.5 && to <= start - scrolled + extent + 0.5;
    };
    for (let box = ring.parentElement; box && box !== document.documentElement; box = box.parentElement) {
      const overflow = getComputedStyle(box);
      const at = box.getBoundingClientRect();
      const left = at.left + box.clientLeft;
      const top = at.top + box.clientTop;
      if (
        !shows(overflow.overflowX, left, box.clientWidth, box.scrollLeft, box.scrollWidth, r.left - reach, r.right + reach) ||
        !shows(overflow.overflowY, top, box.clientHeight, box.scrollTop, box.scrollHeight, r.top - reach, r.bottom + reach)
      )
        return box.tagName.toLowerCase() + (box.className ? '.' + String(box.className).trim().split(/\\s+/).join('.') : '');
    }
    return null;`);
}

async function tab(driver: WebDriver, keys: string = Key.TAB): Promise<Focused | null> {
  await driver.actions().sendKeys(keys).perform();
  return focused(driver);
}

// Presses `key` until what has the focus is `wanted`; every stop on the way.
async function pressTo(
  driver: WebDriver,
  wanted: string | ((now: Focused) => boolean),
  key: string = Key.TAB,
  most = 40,
): Promise<Focused[]> {
  const passed: Focused[] = [];
  const reached = typeof wanted === 'string' ? (now: Focused) => now.name === wanted : wanted;
  for (let presses = 0; presses < most; presses++) {
    const now = await tab(driver, key);
    if (now) passed.push(now);
    if (now && reached(now)) return passed;
  }
  throw new Error(`${String(wanted)} never took the focus: ${passed.map((stop) => stop.name).join(', ')}`);
}

const tabTo = (driver: WebDriver, name: string) => pressTo(driver, name);

async function focusedName(driver: WebDriver): Promise<string | null> {
  return (await focused(driver))?.name ?? null;
}

// The control named `name` once it has the focus: a popup's library may
// hold it for a frame or two first.
function settlesOn(driver: WebDriver, name: string): Promise<Focused> {
  return until(`the focus on ${name}`, async () => {
    const now = await focused(driver);
    return now?.name === name ? now : null;
  }, 5);
}

describe('the window from the keyboard', () => {
  it('tabs in reading order with a ring on every stop, Record the second', async () => {
    const w = world();
    await sql(
      w,
      `INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, tags, created_at, updated_at)
         VALUES ('${MEETING}', '${TITLE}', ${Date.now() - 3_600_000}, 2700000, 'zoom', 'dev', 'ready', '["alpha"]', 1, 1);`,
    );
    const driver = await w.open();
    await see(driver, TITLE);
    // The machine's start-up warning (no login manager to watch for sleep) is a banner.
    await find(driver, By.css('section[aria-label="Notices"]'), 'the banners');

    const stops: Focused[] = [];
    for (let presses = 0; presses < 40 && stops.at(-1)?.name !== `Select ${TITLE}`; presses++) {
      const now = await tab(driver);
      if (now) stops.push(now);
    }
    expect(stops.slice(0, 2).map((stop) => stop.name)).toEqual(['Search transcripts', 'Record']);
    const regions = stops.map((stop) => stop.region).filter((region, at, all) => region !== all[at - 1]);
    expect(regions).toEqual(['topbar', 'sidebar', 'banners', 'page']);
    expect(stops.filter((stop) => !stop.ring).map((stop) => stop.name)).toEqual([]);
  });

  it('keeps the focus on Record as it turns into Stop, and on Stop as it turns back', async () => {
    const driver = world().driver!;
    await driver.executeScript('document.activeElement?.blur();');
    await tabTo(driver, 'Record');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await find(driver, control('Stop'), 'the Stop button');
    expect(await focusedName(driver)).toBe('Stop');
    await driver.actions().sendKeys(Key.ENTER).perform();
    await find(driver, control('Record'), 'the Record button back', 60);
    expect(await focusedName(driver)).toBe('Record');
  });

  it('asks before deleting with the keyboard on the way back, asked by a key or a click', async () => {
    const w = world();
    const driver = w.driver!;
    // Into the list, whose rows the arrow keys move between.
    await pressTo(driver, (now) => now.row);
    // Deleting the picked row asks first, its way back taking the keyboard.
    await driver.actions().sendKeys(Key.SPACE, Key.DELETE).perform();
    await find(driver, By.css('[role="alertdialog"]'), 'the question before deleting');
    expect((await settlesOn(driver, 'Keep')).ring).toBe(true);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await until('the question to close', async () => (await driver.findElements(By.css('[role="alertdialog"]'))).length === 0);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    expect(await sql(w, 'SELECT count(*) FROM meetings;')).toBe('2');

    // Asked with a click, its way back shows the ring as well.
    await click(driver, By.css(`[data-meeting='${MEETING}'] input.pick`), 'the row’s checkbox');
    await click(driver, control('Delete'), 'Delete');
    expect((await settlesOn(driver, 'Keep')).ring).toBe(true);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until('the question to close', async () => (await driver.findElements(By.css('[role="alertdialog"]'))).length === 0);
    await click(driver, control('Clear the selection'), 'Clear the selection');
  });

  it('opens a meeting on its heading and its tags on the new-tag field, so Enter deletes nothing', async () => {
    const w = world();
    const driver = w.driver!;
    // The meeting's row in the list, opened with Enter.
    await pressTo(driver, (now) => now.row);
    await pressTo(driver, TITLE, Key.ARROW_DOWN, 5);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await until('the meeting page', async () => (await driver.getCurrentUrl()).endsWith(`#/meetings/${MEETING}`));
    await until('the focus on the meeting’s heading', () =>
      driver.executeScript<boolean>(`return document.activeElement?.tagName === 'H1';`),
    );
    expect(await focusedName(driver)).toBe(TITLE);

    const header = await tabTo(driver, 'Change the tags');
    expect(header.filter((stop) => !stop.ring).map((stop) => stop.name)).toEqual([]);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await find(driver, By.css('.tags-popup'), 'the tags popup');
    expect((await settlesOn(driver, 'Add a tag')).ring).toBe(true);
    await driver.actions().sendKeys(Key.ENTER).perform();
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until('the popup to close', async () => (await driver.findElements(By.css('.tags-popup'))).length === 0);
    expect(await sql(w, `SELECT tags FROM meetings WHERE id = '${MEETING}';`)).toBe('["alpha"]');
    expect(await focusedName(driver)).toBe('Change the tags');

    // Opened with a click, it shows where the keyboard is as well.
    await click(driver, control('Change the tags'), 'the tags button');
    expect((await settlesOn(driver, 'Add a tag')).ring).toBe(true);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  });

  // Every page, its focus stops walked from its heading until the focus
  // leaves it: the ring of each shows whole. The pages are the sidebar's,
  // those opened from elsewhere, and the sections of the settings.
  const links = (driver: WebDriver, selector: string) =>
    driver.executeScript<string[]>(
      `return [...document.querySelectorAll(arguments[0])].map((link) => link.getAttribute('href').slice(1));`,
      selector,
    );
  it('shows the whole ring of every focus stop of every page', async () => {
    const w = world();
    const driver = w.driver ?? (await w.open());
    const cut: string[] = [];
    const pages = [...(await links(driver, '.sidebar nav a[href^="#/"]')), `/meetings/${MEETING}`, '/search?q=Planning', '/voice'];
    for (const page of pages) {
      await driver.executeScript(`location.hash = '#${page}';`);
      // A section of the same page keeps the focus where it was: from its heading then.
      const onHeading = () => driver.executeScript<boolean>(`return document.activeElement?.matches('main h1') ?? false;`);
      if (!(await until(`the heading of ${page}`, onHeading, 3).catch(() => false)))
        await until(`a heading on ${page}`, () =>
          driver.executeScript<boolean>(
            `const h = document.querySelector('main h1'); if (h) { h.tabIndex = -1; h.focus(); } return !!h;`,
          ),
        );
      // What the page reads comes in before the walk.
      await driver.sleep(500);
      if (page === '/settings') pages.push(...(await links(driver, 'nav[aria-label="Settings sections"] a')));
      for (let presses = 0; presses < 60; presses++) {
        const now = await tab(driver);
        if (now?.region !== 'page') break;
        const by = await ringCutBy(driver);
        if (by) cut.push(`${page}: ${now.name} cut by ${by}`);
      }
    }
    expect(cut).toEqual([]);
  });
});
