// A right-click in the window as a person makes it, through the X server:
// on a sidebar entry it opens nothing of the web engine's own (no Open Link
// in New Window, no Download Linked File) and no second window; in a text
// field the editing menu still comes, and Escape puts it away.
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { pointAndClick } from './floating_windows';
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

describe('the right-click', () => {
  it('opens no web engine menu on a link and no second window, and the editing menu in a field', async () => {
    const w = world();
    const driver = await w.open();
    await find(driver, By.css('nav a[href="#/people"]'), 'People in the sidebar');
    await driver.sleep(1000);
    const window = await mainWindow(w);
    const handles = await driver.getAllWindowHandles();
    const before = await shownWindows(w);

    await pointAndClick(w, window, await find(driver, By.css('nav a[href="#/people"]'), 'People'), 3);
    await driver.sleep(1500);
    expect(await shownWindows(w)).toEqual(before);
    expect(await driver.getAllWindowHandles()).toEqual(handles);
    expect(await driver.getCurrentUrl()).not.toContain('#/people');

    await pointAndClick(w, window, await find(driver, field('Search transcripts'), 'the search field'), 3);
    const menu = await until('the field’s menu', async () => {
      const now = await shownWindows(w);
      return now.find((id) => !before.includes(id)) ?? null;
    });
    await w.sh('xdotool', ['key', 'Escape']);
    await until('the menu put away', async () => !(await shownWindows(w)).includes(menu));
  });
});
