// The general settings in the real window: the theme changed to dark
// switches the window at once and back again, a blank device name is
// refused beside its field and the field shows the saved name again, a real
// one is saved, and a term added to the vocabulary is in settings.json; the
// picture of the section for the README. Every control changed twice from
// the keyboard keeps the focus while its change is saved, so the second key
// reaches it too.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { bodyText, click, control, field, find, screenshotsDir, see, until, useWorld, type World } from './road';

const world = useWorld('settings');

interface SavedSettings {
  device_name: string;
  theme: string;
  lexicon: string[];
  mic_device: string | null;
  engine: string;
  default_collection: string;
  work_pc_mode: boolean;
  auto_update: boolean;
}

function savedSettings(w: World): SavedSettings {
  return JSON.parse(readFileSync(join(w.data, 'settings.json'), 'utf8')) as SavedSettings;
}

async function choose(driver: WebDriver, label: string, option: string): Promise<void> {
  const select = await find(driver, field(label), `the ${label} list`);
  await select.findElement(By.xpath(`./option[normalize-space(.)='${option}']`)).click();
}

const shownTheme = (driver: WebDriver) => driver.executeScript<string>('return document.documentElement.dataset.theme');
const valueOf = (driver: WebDriver, label: string) =>
  find(driver, field(label), label).then((element) =>
    driver.executeScript<string>('return arguments[0].value', element),
  );

const focusedId = (driver: WebDriver) => driver.executeScript<string>('return document.activeElement?.id ?? ""');

// Presses each key on the control named `label` and finds the focus still
// on it after each; then waits for settings.json to hold what `saved` wants.
async function pressTwice(
  w: World,
  label: string,
  keys: [string, string],
  saved: (settings: SavedSettings) => boolean,
): Promise<void> {
  const driver = w.driver!;
  const control = await find(driver, field(label), label);
  const id = await control.getAttribute('id');
  await driver.executeScript('arguments[0].focus()', control);
  for (const key of keys) {
    await driver.actions().sendKeys(key).perform();
    await until(`${label} saved after its key`, async () => (await control.getAttribute('aria-busy')) !== 'true', 10);
    expect(await focusedId(driver), `the focus after a key on ${label}`).toBe(id);
  }
  await until(`both changes of ${label} in settings.json`, () => saved(savedSettings(w)), 10);
}

// The keys that move a list's choice away and back, whichever end it is at.
async function awayAndBack(driver: WebDriver, label: string): Promise<[string, string]> {
  const control = await find(driver, field(label), label);
  const index = await driver.executeScript<number>('return arguments[0].selectedIndex', control);
  return index === 0 ? [Key.ARROW_DOWN, Key.ARROW_UP] : [Key.ARROW_UP, Key.ARROW_DOWN];
}

describe('the general settings', () => {
  it('switches the theme at once, refuses a blank name beside it, and saves the vocabulary', async () => {
    const w = world();
    const driver = await w.open();
    await click(driver, control('Settings'), 'the settings link');
    await click(driver, control('General'), 'the general section');
    await see(driver, 'Kind of computer');
    const name = savedSettings(w).device_name;
    expect(await valueOf(driver, 'Device name')).toBe(name);

    // The desktop here prefers light; dark switches the window as soon as it is saved.
    expect(await shownTheme(driver)).toBe('light');
    await choose(driver, 'Theme', 'Dark');
    await until('the window in dark', async () => (await shownTheme(driver)) === 'dark', 10);
    expect(savedSettings(w).theme).toBe('dark');

    // A blank name is refused where it was typed; the field shows the saved name again.
    // Typed over the selected name (WebDriver's clear() would send a change of its own).
    const nameField = await find(driver, field('Device name'), 'the device name');
    await driver.executeScript('arguments[0].select()', nameField);
    await nameField.sendKeys('   ', Key.ENTER);
    await see(driver, 'The device name cannot be empty.');
    await until('the saved name back in its field', async () => (await valueOf(driver, 'Device name')) === name, 10);
    expect(savedSettings(w).device_name).toBe(name);
    // A real name then is saved, trimmed, and the refusal goes.
    await driver.executeScript('arguments[0].select()', nameField);
    await nameField.sendKeys(' Studio ', Key.ENTER);
    await until('Studio in settings.json', () => savedSettings(w).device_name === 'Studio', 10);
    await until('the refusal gone', async () => !(await bodyText(driver)).includes('cannot be empty'), 10);
    expect(await valueOf(driver, 'Device name')).toBe('Studio');

    // A term with runs of spaces goes into the list as the program keeps it.
    const vocabulary = await find(driver, field('Vocabulary'), 'the vocabulary field');
    await vocabulary.sendKeys('  Acme   Corp ', Key.ENTER);
    await find(driver, control('Remove Acme Corp'), 'the new vocabulary entry');
    await until('Acme Corp in settings.json', () => savedSettings(w).lexicon.includes('Acme Corp'), 10);
    expect(await valueOf(driver, 'Vocabulary')).toBe('');

    // Back to the desktop's look for the picture.
    await choose(driver, 'Theme', 'Same as the desktop');
    await until('the window in light', async () => (await shownTheme(driver)) === 'light', 10);
    await driver.executeScript('document.activeElement.blur()');
    await driver.manage().window().setRect({ width: 1280, height: 1000 });
    await driver.sleep(1500);
    await w.screenshot(join(screenshotsDir, 'settings.png'));
  });

  it('offers the sound server microphones, saves the one chosen and says where the permission stands', async () => {
    const w = world();
    const driver = w.driver ?? (await w.open());
    await click(driver, control('Audio and permissions'), 'the audio section');
    await see(driver, 'Allowed: Orvek can record from the microphone.');
    await find(driver, By.xpath("//select[@id=//label[normalize-space(.)='Microphone']/@for]/option[.='TestMic']"), 'TestMic offered');
    await choose(driver, 'Microphone', 'TestMic');
    await until('TestMic in settings.json', () => savedSettings(w).mic_device === 'TestMic', 10);
    await choose(driver, 'Microphone', 'The desktop’s default (\u2068TestMic\u2069)');
    await until('no microphone chosen in settings.json', () => savedSettings(w).mic_device === null, 10);
  });

  it('keeps the focus on each control changed twice from the keyboard', async () => {
    const w = world();
    const driver = w.driver ?? (await w.open());
    await click(driver, control('General'), 'the general section');
    await see(driver, 'Kind of computer');
    expect(await valueOf(driver, 'Theme')).toBe('system');
    await pressTwice(w, 'Theme', [Key.ARROW_DOWN, Key.ARROW_DOWN], (saved) => saved.theme === 'dark');
    await until('the window in dark', async () => (await shownTheme(driver)) === 'dark', 10);
    await pressTwice(w, 'Theme', [Key.ARROW_UP, Key.ARROW_UP], (saved) => saved.theme === 'system');

    const before = savedSettings(w);
    for (const label of ['Speech engine', 'New meetings go into'])
      await pressTwice(w, label, await awayAndBack(driver, label), (saved) =>
        label === 'Speech engine' ? saved.engine === before.engine : saved.default_collection === before.default_collection,
      );
    await pressTwice(w, 'Restricted mode', [Key.SPACE, Key.SPACE], (saved) => saved.work_pc_mode === before.work_pc_mode);

    await click(driver, control('Updates'), 'the updates section');
    await pressTwice(w, 'Install updates automatically', [Key.SPACE, Key.SPACE], (saved) => saved.auto_update === before.auto_update);

    await click(driver, control('Audio and permissions'), 'the audio section');
    await find(driver, By.xpath("//select[@id=//label[normalize-space(.)='Microphone']/@for]/option[.='TestMic']"), 'TestMic offered');
    await pressTwice(w, 'Microphone', await awayAndBack(driver, 'Microphone'), (saved) => saved.mic_device === null);
  });
});
