// Dictation's settings in the real window: its records have the keys the
// page reads; where the text goes, changed from its list, lands in
// dictation.json; a new shortcut pressed on the keyboard is shown in the
// desktop's words and saved; a chord that needs a modifier is refused
// beside the shortcut while the recorder waits for another.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import type { DictationState, DictationView } from '../../src/bridge/types/dictation';
import { dictationState, dictationView } from '../unit/dictation_fixtures';
import { pageCommand } from './page_commands';
import { click, control, field, find, see, until, useWorld, type World } from './road';

const world = useWorld('dictation');

interface SavedDictation {
  shortcut?: string | null;
  output?: string;
}

function savedDictation(w: World): SavedDictation {
  const file = join(w.data, 'dictation.json');
  return existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as SavedDictation) : {};
}

// The shortcut's recorder opened, once it has the keyboard: a chord
// pressed before then would go to the page.
async function openRecorder(driver: WebDriver): Promise<void> {
  await click(driver, control('Change shortcut'), 'the change button');
  const recorder = await find(driver, By.css('input[placeholder^="Press the new shortcut"]'), 'the recorder');
  await until(
    'the recorder focused',
    () => driver.executeScript<boolean>('return document.activeElement === arguments[0]', recorder),
    10,
  );
}

async function choose(driver: WebDriver, label: string, option: string): Promise<void> {
  const select = await find(driver, field(label), `the ${label} list`);
  await select.findElement(By.xpath(`./option[normalize-space(.)='${option}']`)).click();
}

describe('the dictation settings', () => {
  it('saves where the text goes and a new shortcut pressed on the keyboard', async () => {
    const w = world();
    const driver = await w.open();
    await click(driver, control('Settings'), 'the settings link');
    await click(driver, control('Dictation'), 'the dictation section');
    await see(driver, 'Change shortcut', 60);

    // The records as the program sends them have the keys the page reads
    // (the contract's harness runs without dictation).
    const view = await pageCommand<DictationView>(driver, 'get_dictation_settings');
    expect(Object.keys(view)).toEqual(Object.keys(dictationView()));
    expect(view.platform).toBe('linux');
    expect(view.shortcut).toBe('Alt+Space');
    expect(view.shortcutRegistered).toBe(true);
    expect(Object.keys(await pageCommand<DictationState>(driver, 'dictation_status'))).toEqual(
      Object.keys(dictationState()),
    );

    await choose(driver, 'Where it goes', 'Copy it to the clipboard');
    await until('the choice in dictation.json', () => savedDictation(w).output === 'copy', 10);

    // The recorder takes the keys themselves, as the desktop sends them.
    await openRecorder(driver);
    await w.sh('xdotool', ['key', 'shift+a']);
    await see(driver, 'Use Control, Alt or Super with that key, so it never fires while you type.');
    // Dictation's own chord reaches the recorder instead of starting a take:
    // the shortcut is paused while the recorder listens.
    await w.sh('xdotool', ['key', 'alt+space']);
    await find(driver, control('Change shortcut'), 'the recorder closed with the chord kept', 10);
    expect((await pageCommand<DictationState>(driver, 'dictation_status')).seq).toBe(0);

    await openRecorder(driver);
    await w.sh('xdotool', ['key', 'ctrl+alt+k']);
    await until('the new chord in dictation.json', () => savedDictation(w).shortcut === 'Ctrl+Alt+K', 10);
    await see(driver, 'Control + Alt + K');

    // Given back to the desktop: the new chord starts a take anywhere.
    await w.sh('xdotool', ['key', 'ctrl+alt+k']);
    await until('a take started by the new chord', async () => (await pageCommand<DictationState>(driver, 'dictation_status')).seq > 0, 10);
  });
});
