// The main window on screens smaller than the size it asks for (800 × 600,
// under its usual minimum of 960 × 640, and 1024 × 768), and with its text
// half as large again: it opens inside the screen, and on every page and
// every section of Settings each control is in reach once scrolled to, and
// nothing runs past the window's edge. While a recording runs the recording
// bar fits too, and a notice that comes meanwhile moves nothing under the
// pointer.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { floatingWindow, lookAway, orvekWindows, pageText } from './floating_windows';
import { MEETING, PAGES, seedEveryPage, settingsSections, showPage, TITLE } from './every_page';
import { click, control, field, find, see, sql, until, useWorld, type World } from './road';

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

// What is wrong with the page in the window as it is: each control shown
// that, scrolled to, is not wholly inside the window's width or is not what
// a click at its middle lands on, each field too narrow to use, and each
// element whose right edge passes the page's width. A box that clips its content sideways is scrolled back
// first: content it hides there is what a person cannot reach.
async function pageFaults(driver: WebDriver): Promise<string[]> {
  return driver.executeScript<string[]>(
    `const faults = [];
     const width = document.documentElement.clientWidth;
     const name = (el) => {
       const label = el.getAttribute('aria-label') || el.textContent.replace(/\\s+/g, ' ').trim().slice(0, 40);
       return el.tagName.toLowerCase() + (el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\\s+/).join('.') : '') + (label ? ' "' + label + '"' : '');
     };
     // Laid out on the page, whatever its size.
     const placed = (el) => {
       if (el.getClientRects().length === 0 || el.closest('.visually-hidden, [hidden]')) return false;
       const folded = el.closest('details:not([open])');
       if (folded && !el.closest('summary')) return false;
       return getComputedStyle(el).visibility !== 'hidden';
     };
     const shown = (el) => {
       const box = el.getBoundingClientRect();
       return box.width > 0 && box.height > 0 && placed(el);
     };
     const unscroll = (el) => {
       for (let box = el.parentElement; box; box = box.parentElement) {
         const overflow = getComputedStyle(box).overflowX;
         if (overflow === 'hidden' || overflow === 'clip') box.scrollLeft = 0;
       }
     };
     // Fields a person types in, chooses from or drags along.
     const FIELDS = 'input:not([type=checkbox], [type=radio]), select, textarea';
     const controls = document.querySelectorAll(
       'button, a[href], input:not([type=hidden]), select, textarea, summary, [role=slider], [tabindex]:not([tabindex="-1"])');
     for (const el of controls) {
       if (el.matches(FIELDS) && placed(el) && el.getBoundingClientRect().width < 48)
         faults.push(name(el) + ' is ' + Math.round(el.getBoundingClientRect().width) + ' px wide');
       if (!shown(el)) continue;
       el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
       unscroll(el);
       const box = el.getBoundingClientRect();
       if (box.left < 0 || box.right > width + 0.5) {
         faults.push(name(el) + ' spans ' + Math.round(box.left) + '–' + Math.round(box.right) + ' of ' + width);
         continue;
       }
       const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
       const hitsIt = hit && (hit === el || el.contains(hit) || (hit.tagName === 'LABEL' && hit.control === el));
       if (!hitsIt) faults.push(name(el) + ' is under ' + (hit ? name(hit) : 'nothing'));
     }
     for (const el of document.body.querySelectorAll('*')) {
       if (!shown(el)) continue;
       const right = el.getBoundingClientRect().right;
       if (right > width + 0.5) faults.push(name(el) + ' ends at ' + Math.round(right) + ' of ' + width);
     }
     for (const el of document.querySelectorAll('*')) if (el.scrollLeft) el.scrollLeft = 0;
     return [...new Set(faults)];`,
  );
}

// Each field to type in that, given the keyboard's focus as Tab gives it
// (the page scrolled back to its top first), is not wholly inside the
// window with its focus ring, or is cut by a box that clips it.
async function focusFaults(driver: WebDriver): Promise<string[]> {
  return driver.executeAsyncScript<string[]>(
    `const done = arguments[arguments.length - 1];
     const RING = 4;
     const frame = () => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next)));
     const page = document.querySelector('main');
     const fields = [...document.querySelectorAll('input:not([type=checkbox], [type=radio], [type=hidden]), textarea')]
       .filter((el) => el.getClientRects().length > 0 && !el.disabled && !el.closest('details:not([open]) > :not(summary), [inert]'));
     (async () => {
       const faults = [];
       for (const el of fields) {
         page.scrollTop = 0;
         el.focus();
         await frame();
         const box = el.getBoundingClientRect();
         let bottom = Math.min(innerHeight, screen.height - screenY);
         let top = 0;
         for (let up = el.parentElement; up; up = up.parentElement) {
           if (getComputedStyle(up).overflowY === 'visible') continue;
           const outer = up.getBoundingClientRect();
           bottom = Math.min(bottom, outer.top + up.clientTop + up.clientHeight);
           top = Math.max(top, outer.top + up.clientTop);
         }
         if (box.top - RING < top - 0.5 || box.bottom + RING > bottom + 0.5)
           faults.push('field "' + (el.getAttribute('aria-label') || el.labels?.[0]?.textContent.trim() || el.placeholder) + '" focused spans ' +
             Math.round(box.top) + '–' + Math.round(box.bottom) + ' of ' + Math.round(top) + '–' + Math.round(bottom));
       }
       document.activeElement?.blur();
       page.scrollTop = 0;
       return faults;
     })().then(done, (error) => done(['the check failed: ' + error]));`,
  );
}

// Walks every page at the window's size and gives each one's faults.
async function everyPage(w: World, driver: WebDriver, size: string): Promise<Record<string, string[]>> {
  const faults: Record<string, string[]> = {};
  await showPage(driver, '/settings');
  const settings = await settingsSections(driver);
  expect(settings.length).toBeGreaterThan(10);
  for (const path of [...PAGES, ...settings]) {
    await showPage(driver, path);
    const found = [...(await pageFaults(driver)), ...(await focusFaults(driver))];
    if (found.length > 0) faults[path] = found;
    await w.screenshot(join(w.out, `${size}${path.replace(/[^a-z0-9]+/gi, '-')}.png`));
  }
  return faults;
}

describe('the window on an 800 × 600 screen', () => {
  const world = useWorld('small-screen', { screen: '800x600' });

  it('opens inside the screen with Record, the rows and the meeting page in reach', async () => {
    const w = world();
    await seedEveryPage(w);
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

    // Too narrow for the sections beside it, the transcript has the page's
    // width, with the sections under it.
    const columns = () =>
      driver.executeScript<{ transcript: number; page: number; below: boolean }>(
        `const lines = document.querySelector('.meeting-page .lines').getBoundingClientRect();
         const sections = document.querySelector('aside[aria-label="About this meeting"]').getBoundingClientRect();
         const page = document.querySelector('.meeting-page').getBoundingClientRect();
         return { transcript: Math.round(lines.width), page: Math.round(page.width), below: sections.top >= lines.bottom };`,
      );
    expect(await columns()).toEqual(expect.objectContaining({ below: true }));
    const { transcript, page } = await columns();
    expect(transcript).toBe(page);

    // Where the export went is one line under the header, however long the
    // path: the header's title and buttons stay where they were.
    const header = () =>
      driver.executeScript<string>(
        `const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height].map(Math.round); };
         return JSON.stringify([...document.querySelectorAll('.meeting-page header .top, .meeting-page header .top button')].map(box));`,
      );
    const before = await header();
    await click(driver, control('Export'), 'Export');
    await click(driver, By.xpath("//*[@role='menuitem'][normalize-space(.)='Markdown']"), 'Markdown');
    const saved = await find(driver, By.xpath("//*[@role='status'][starts-with(normalize-space(.), 'Saved to ')]"), 'where the file went');
    expect(await header()).toBe(before);
    const lines = await driver.executeScript<number>(
      `const range = document.createRange();
       range.selectNodeContents(arguments[0]);
       const tops = [...range.getClientRects()].filter((r) => r.width > 0).map((r) => r.top).sort((a, b) => a - b);
       return tops.filter((top, i) => i === 0 || top - tops[i - 1] > 8).length;`,
      saved,
    );
    expect(lines, `the line of ${await saved.getText()}`).toBe(1);
  });

  it('keeps every page and every section of Settings inside the window', async () => {
    const w = world();
    const driver = w.driver ?? (await w.open());
    expect(await everyPage(w, driver, '800x600')).toEqual({});
  });
});

describe('the window on a 1024 × 768 screen', () => {
  const world = useWorld('small-screen-1024', { screen: '1024x768' });

  it('keeps every page and every section of Settings inside the window', async () => {
    const w = world();
    await seedEveryPage(w);
    const driver = await w.open();
    await see(driver, TITLE);
    expect(await everyPage(w, driver, '1024x768')).toEqual({});
  });
});

// The parts of the recording bar whose boxes overlap one another, as
// "a over b": each part is drawn where nothing else of the bar is.
async function barOverlaps(driver: WebDriver): Promise<string[]> {
  return driver.executeScript<string[]>(
    `const bar = document.querySelector('section[aria-label="Recording"]');
     const parts = [...bar.querySelectorAll('[role=meter], [role=timer], .speaker, .legend li, [role=img], input, button')]
       .filter((el) => el.getClientRects().length > 0);
     const clip = (el) => {
       let box = el.getBoundingClientRect();
       for (let up = el.parentElement; up && up !== bar; up = up.parentElement) {
         if (getComputedStyle(up).overflowX === 'visible') continue;
         const outer = up.getBoundingClientRect();
         box = { left: Math.max(box.left, outer.left), right: Math.min(box.right, outer.right), top: box.top, bottom: box.bottom };
       }
       return box;
     };
     const named = (el) => el.getAttribute('aria-label') || el.textContent.trim().slice(0, 20) || el.tagName.toLowerCase();
     const found = [];
     for (let i = 0; i < parts.length; i++)
       for (let j = i + 1; j < parts.length; j++) {
         if (parts[i].contains(parts[j]) || parts[j].contains(parts[i])) continue;
         const a = clip(parts[i]), b = clip(parts[j]);
         const wide = Math.min(a.right, b.right) - Math.max(a.left, b.left);
         const high = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
         if (wide > 0.5 && high > 0.5) found.push(named(parts[i]) + ' over ' + named(parts[j]));
       }
     return found;`,
  );
}

const TASK = '01JF0000000000000000000031';

describe('a recording on an 800 × 600 screen', () => {
  const world = useWorld('small-screen-recording', { screen: '800x600' });

  it('keeps the recording bar whole, and moves nothing when a notice comes', async () => {
    const w = world();
    await seedEveryPage(w);
    await sql(w, `INSERT INTO follow_ups (id, text, state, created_at, updated_at) VALUES ('${TASK}', 'Send the budget', 'open', 1, 1);`);
    const driver = await w.open();
    await see(driver, TITLE);

    // Record refused (the microphone is lent to voice enrolment): the
    // sentence hangs under the button, and the top bar beside it keeps its
    // place and its words.
    const topBar = async () =>
      driver.executeScript<unknown>(
        `const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.right, r.top, r.bottom].map(Math.round); };
         return { search: box(document.querySelector('header input[type="search"]')), waiting: box(document.querySelector('header a.brief')) };`,
      );
    await showPage(driver, '/voice');
    const before = await topBar();
    await click(driver, control('Start reading'), 'Start reading');
    await find(driver, control('Stop and save'), 'the reading under way');
    await click(driver, control('Record'), 'Record, refused');
    const refusal = await find(driver, By.css('header .refusal [role="alert"]'), 'the refusal beside Record');
    await w.screenshot(join(w.out, 'recording-refused.png'));
    expect(await topBar()).toEqual(before);
    expect(await inReach(driver, refusal)).toBe('in reach');
    await click(driver, control('Cancel'), 'Cancel the reading');
    await find(driver, control('Start reading'), 'the reading put away');

    // Another program's sound into the microphone, none from the
    // computer's own: after a while the window says it hears nothing from
    // the computer, in a notice that comes as the person works.
    const phrase = join(w.out, 'phrase.wav');
    const speech = join(w.out, 'speech.wav');
    await w.sh('espeak-ng', ['-v', 'en-us', '-w', phrase, 'We agreed to ship the new recorder on Friday.']);
    await w.sh('sox', [phrase, '-r', '48000', '-c', '1', speech, 'repeat', '20']);

    // A reading cancelled as it starts, on a machine too busy to run the
    // sound server at once: the page says the reading is put away only once
    // the program has given the microphone back, and Record then records.
    const stalled = w.stallSound(3000);
    await click(driver, control('Start reading'), 'Start reading, the sound server stalled');
    await click(driver, control('Cancel'), 'Cancel the reading as it starts');
    await find(driver, control('Start reading'), 'the reading put away, the sound server stalled');
    await click(driver, control('Record'), 'Record');
    await find(driver, control('Stop'), 'Stop');
    await stalled;
    const player = w.spawn('paplay', ['-d', 'micfeed', speech]);
    await find(driver, By.css('section[aria-label="Recording"] [role="img"]'), 'the live strip', 30);

    // While the main window has the keyboard, the floating capsule stays
    // away from its top bar; it comes when the person turns elsewhere.
    await driver.sleep(2000);
    const sizes = (await orvekWindows(w)).map((window) => window.size);
    expect(sizes).not.toContain('340x64');
    await lookAway(w);
    await floatingWindow(w, '340x64');

    await showPage(driver, '/tasks');
    await w.screenshot(join(w.out, 'recording-tasks.png'));
    expect(await pageFaults(driver)).toEqual([]);
    expect(await barOverlaps(driver)).toEqual([]);
    const bar = {
      pause: await inReach(driver, await find(driver, control('Pause'), 'Pause')),
      mark: await inReach(driver, await find(driver, control('Mark this moment'), 'Mark')),
      title: await inReach(driver, await find(driver, field('Add a title'), 'the title field')),
    };
    expect(bar).toEqual({ pause: 'in reach', mark: 'in reach', title: 'in reach' });

    // The notice lies over the page: the task a click is meant for stays
    // where the pointer is.
    const task = await find(driver, By.css(`li[data-task='${TASK}'] button.text`), 'the task');
    const where = await task.getRect();
    await see(driver, 'Orvek has not heard any sound from your computer', 60);
    await w.screenshot(join(w.out, 'recording-notice.png'));
    expect(await task.getRect()).toEqual(where);
    expect(await inReach(driver, task)).toBe('in reach');
    player.kill();

    // It speaks of this recording: it goes when the recording ends.
    await click(driver, control('Stop'), 'Stop');
    await find(driver, control('Record'), 'Record', 60);
    await until('the notice gone', async () => !(await pageText(driver)).includes('has not heard any sound'), 10);
  });
});

// The words the page breaks inside, between two letters, to wrap a line:
// a long path or name wraps where a person reads a break (a space, a
// slash), not inside a word.
async function brokenWords(driver: WebDriver): Promise<string[]> {
  return driver.executeScript<string[]>(
    `const broken = [];
     const walker = document.createTreeWalker(document.querySelector('main'), NodeFilter.SHOW_TEXT);
     const range = document.createRange();
     const top = (node, i) => {
       range.setStart(node, i);
       range.setEnd(node, i + 1);
       // A letter that starts a line can also give an empty box at the end
       // of the line before.
       const drawn = [...range.getClientRects()].filter((rect) => rect.width > 0);
       return drawn.length ? drawn[drawn.length - 1].top : null;
     };
     const letter = /[\\p{L}\\p{N}]/u;
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const text = node.data;
       if (!node.parentElement?.getClientRects().length) continue;
       let last = null;
       for (let i = 0; i < text.length; i++) {
         const at = top(node, i);
         if (at === null) continue;
         if (last !== null && at > last + 1 && letter.test(text[i]) && letter.test(text[i - 1]))
           broken.push(text.slice(Math.max(0, i - 12), i) + '|' + text.slice(i, i + 12));
         last = at;
       }
     }
     return broken;`,
  );
}

// A click through the page itself: with the page zoomed, WebDriver's own
// click lands short of the element's place on the screen.
async function press(driver: WebDriver, by: By, what: string): Promise<void> {
  await driver.executeScript('arguments[0].click();', await find(driver, by, what));
}

describe('the window with its text half as large again', () => {
  const world = useWorld('small-screen-scaled', { screen: '1280x800', env: { GDK_DPI_SCALE: '1.5' } });

  it('keeps Settings › Sync whole with sync on, the folder’s path wrapped between its parts', async () => {
    const w = world();
    const drive = join(w.out, 'SharedCloudDrive', 'TeamMeetingRecordings');
    mkdirSync(drive, { recursive: true });
    // A computer's name as long as many are.
    writeFileSync(join(w.data, 'settings.json'), JSON.stringify({ device_name: 'Kitchen table laptop', work_pc_mode: false }));
    const driver = await w.open();
    await see(driver, 'Meetings');
    await showPage(driver, '/settings/sync');
    await press(driver, control('Use a folder'), 'Use a folder');
    await (await find(driver, field('Folder'), 'the folder field')).sendKeys(drive);
    await press(driver, control('Start syncing'), 'Start syncing');
    await press(driver, control('I have written it down'), 'I have written it down');
    await see(driver, 'Through the sync folder');
    await see(driver, 'Kitchen table laptop');
    await driver.executeScript(`document.querySelector('ul.devices').scrollIntoView({ block: 'center' });`);
    await w.screenshot(join(w.out, 'scaled-sync.png'));
    expect(await driver.executeScript('return innerWidth')).toBeLessThan(900);
    expect(await pageFaults(driver)).toEqual([]);
    expect(await brokenWords(driver)).toEqual([]);
  });
});
