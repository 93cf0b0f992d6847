// A right-click in the window as a person makes it, through the X server:
// on a sidebar entry it opens nothing of the web engine's own (no Open Link
// in New Window, no Download Linked File) and no second window; in a text
// field the editing menu still comes, and Escape puts it away.
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { find, field, mainWindow, until, useWorld, type World } from './road';

const world = useWorld('page_menu');

// The X windows on screen: a menu is one of its own.
async function shownWindows(w: World): Promise<string[]> {
  const tree = await w.sh('xwininfo', ['-root', '-children']);
  const shown: string[] = [];
  for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+)/gm))
    if ((await w.sh('xwininfo', ['-id', id!]).catch(() => '')).includes('IsViewable')) shown.push(id!);
  return shown;
}

async function rightClick(w: World, window: string, target: WebElement): Promise<void> {
  const rect = await target.getRect();
  const [x, y] = [Math.round(rect.x + rect.width / 2), Math.round(rect.y + rect.height / 2)];
  await w.sh('xdotool', ['mousemove', '--sync', '--window', window, String(x), String(y), 'click', '3']);
}

async function pageSettled(driver: WebDriver): Promise<void> {
  await find(driver, By.css('nav a[href="#/people"]'), 'People in the sidebar');
  await new Promise((done) => setTimeout(done, 1000));
}

describe('the right-click', () => {
  it('opens no web engine menu on a link and no second window, and the editing menu in a field', async () => {
    const w = world();
    const driver = await w.open();
    await pageSettled(driver);
    const window = await mainWindow(w);
    const handles = await driver.getAllWindowHandles();
    const before = await shownWindows(w);

    await rightClick(w, window, await find(driver, By.css('nav a[href="#/people"]'), 'People'));
    await new Promise((done) => setTimeout(done, 1500));
    expect(await shownWindows(w)).toEqual(before);
    expect(await driver.getAllWindowHandles()).toEqual(handles);
    expect(await driver.getCurrentUrl()).not.toContain('#/people');

    await rightClick(w, window, await find(driver, field('Search transcripts'), 'the search field'));
    const menu = await until('the field’s menu', async () => {
      const now = await shownWindows(w);
      return now.find((id) => !before.includes(id)) ?? null;
    });
    await w.sh('xdotool', ['key', 'Escape']);
    await until('the menu put away', async () => !(await shownWindows(w)).includes(menu));
  });
});
