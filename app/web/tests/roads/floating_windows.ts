// The call toast and the recording capsule as the person's own mouse and
// keyboard reach them. They are shown without the keyboard, so a road that
// types into one does it through the X server, as a person would, rather
// than through WebDriver, which delivers keys whatever has the focus.
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { find, until, type World } from './road';

// The program's X windows on screen (its title is its name), each with its
// size ("380x620").
export async function orvekWindows(world: World): Promise<{ id: string; size: string }[]> {
  const found = await world.sh('xdotool', ['search', '--onlyvisible', '--name', '^Orvek$']).catch(() => '');
  const ids = found.split('\n').filter(Boolean);
  return Promise.all(
    ids.map(async (id) => ({ id, size: /geometry (\d+x\d+)/.exec(await world.sh('xwininfo', ['-id', id]))?.[1] ?? '' })),
  );
}

// The X window of the floating window of a size ("380x620"), by its title.
export async function floatingWindow(world: World, size: string): Promise<string> {
  return until(`a ${size} window`, async () => (await orvekWindows(world)).find((window) => window.size === size)?.id ?? null);
}

// The person turns to another program: a small window of another program
// (xmessage) takes the keyboard from every window of this one.
export async function lookAway(world: World): Promise<void> {
  world.spawn('xmessage', ['-title', 'Another program', 'Another program']);
  const id = await until('another program’s window', async () => {
    const found = await world.sh('xdotool', ['search', '--onlyvisible', '--name', '^Another program$']).catch(() => '');
    return found.split('\n').find(Boolean) ?? null;
  });
  await world.sh('xdotool', ['windowfocus', '--sync', id]);
}

// The pointer moved through the X server to the middle of an element of
// that window's page, and a click of `button` (3: the right one) there.
export async function pointAndClick(world: World, window: string, target: WebElement, button = 1): Promise<void> {
  const rect = await target.getRect();
  const x = String(Math.round(rect.x + rect.width / 2));
  const y = String(Math.round(rect.y + rect.height / 2));
  await world.sh('xdotool', ['mousemove', '--sync', '--window', window, x, y, 'click', String(button)]);
}

// A real click into the middle of an element of that window's page, done
// once the X server has given that window the keyboard: the program takes
// the click on its own time, and a key typed before then goes to whichever
// window had the keyboard before, as it would for a person who types at
// once.
export async function clickInto(world: World, window: string, target: WebElement): Promise<void> {
  await pointAndClick(world, window, target);
  await until(
    'the keyboard in the clicked window',
    async () => (await world.sh('xdotool', ['getwindowfocus', '-f'])).trim() === window,
  );
}

export async function isFocused(driver: WebDriver, target: WebElement): Promise<boolean> {
  return driver.executeScript<boolean>('return document.activeElement === arguments[0];', target);
}

// Presses Tab through the X server until `target` has the focus, at most
// `presses` times. Each press waits for the focus to move before the next:
// a busy program takes keys late, and a press made while the last one is
// still on its way would pass the target by.
export async function tabTo(driver: WebDriver, world: World, target: WebElement, presses = 6): Promise<void> {
  await driver.executeScript(`
    if (window.__focusMoves === undefined) {
      window.__focusMoves = 0;
      document.addEventListener('focusin', () => window.__focusMoves++);
    }`);
  const moves = () => driver.executeScript<number>('return window.__focusMoves;');
  for (let press = 0; press < presses && !(await isFocused(driver, target)); press++) {
    const before = await moves();
    await world.sh('xdotool', ['key', 'Tab']);
    await until('the focus to move', async () => (await moves()) > before, 10).catch(() => false);
  }
}

// Whether the field has the focus with all its text selected (or none to
// select), so that what is typed replaces it.
function readyToType(driver: WebDriver, target: WebElement): Promise<boolean> {
  return driver.executeScript<boolean>(
    `const field = arguments[0];
     return document.activeElement === field && field.selectionStart === 0 && field.selectionEnd === field.value.length;`,
    target,
  );
}

// Clicks into a field and, once the page has it in focus with its text
// selected, types `text`; Return goes once the field holds it. A person who
// sees their typing lost (keys that came before the window had the keyboard
// on a busy machine) types it again.
export async function typeInto(driver: WebDriver, world: World, window: string, target: WebElement, text: string) {
  for (let attempt = 1; ; attempt++) {
    await clickInto(world, window, target);
    await until('the field in focus', () => isFocused(driver, target));
    await world.sh('xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
    await until('the field’s text selected', () => readyToType(driver, target));
    await world.sh('xdotool', ['type', '--delay', '30', text]);
    const held = () => driver.executeScript<string>('return arguments[0].value;', target);
    if (await until('the typing to arrive', async () => (await held()) === text, 5).catch(() => false)) break;
    if (attempt === 3) throw new Error(`the field holds "${await held()}" after typing "${text}" three times`);
  }
  await world.sh('xdotool', ['key', 'Return']);
}

// The recording's elapsed time the window shows (the capsule's, or the
// main window's bar), in seconds.
export async function elapsedSeconds(driver: WebDriver): Promise<number> {
  const shown = await (await find(driver, By.css('[role="timer"]'), 'the elapsed time')).getText();
  return shown.split(':').reduce((total, part) => total * 60 + Number(part), 0);
}

// The page's text as it is laid out. WebDriver's own text leaves out what a
// line cut off with an ellipsis holds.
export function pageText(driver: WebDriver): Promise<string> {
  return driver.executeScript<string>('return document.body.innerText;');
}

// The page's size and whether all it draws lies inside it: a floating
// window has no scroll bars, so what does not fit is lost.
export async function drawnInside(driver: WebDriver): Promise<string> {
  return driver.executeScript<string>(`
    const outside = [...document.querySelectorAll('body *')].filter((element) => {
      const box = element.getBoundingClientRect();
      return box.width > 0 && (box.right > innerWidth + 0.5 || box.bottom > innerHeight + 0.5);
    });
    return innerWidth + 'x' + innerHeight + (outside.length ? ' with ' + outside.length + ' outside' : '');`);
}
