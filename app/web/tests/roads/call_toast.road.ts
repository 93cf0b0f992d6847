// A call as detection finds it: a program named like a meeting app takes
// the microphone, the toast offers to record the call, and its Record
// button, pressed from the keyboard once the person turned to the toast,
// starts the recording that the capsule and the library then show.
import { chmodSync, copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { clickInto, drawnInside, elapsedSeconds, floatingWindow, isFocused, pageText, tabTo } from './floating_windows';
import { click, control, find, screenshotsDir, see, sql, switchToWindow, until, useWorld } from './road';

const world = useWorld('call_toast', { models: true });

describe('the call toast', () => {
  it('offers a call and records it with its Record button', async () => {
    const w = world();
    const driver = await w.open();
    await see(driver, 'Meetings', 60);
    const main = await driver.getWindowHandle();
    mkdirSync(screenshotsDir, { recursive: true });

    // A copy of pacat (not a link: the sound server names the real file)
    // under a meeting app's name, recording from the microphone.
    const apps = join(w.out, 'apps');
    mkdirSync(apps, { recursive: true });
    copyFileSync('/usr/bin/pacat', join(apps, 'zoom'));
    chmodSync(join(apps, 'zoom'), 0o755);
    w.spawn(join(apps, 'zoom'), ['--record', '-d', 'mic']);

    await switchToWindow(driver, 'surface=toast', 60);
    await until('the offer', async () => (await pageText(driver)).includes('Zoom call'));
    const labels = await Promise.all((await driver.findElements(By.css('button'))).map((button) => button.getText()));
    expect(labels).toEqual(['Record', 'Not this one', 'Always record Zoom']);
    expect(await drawnInside(driver)).toBe('380x140');
    await w.screenshot(join(screenshotsDir, 'toast.png'));

    // Shown without the keyboard; a click on its text turns to it, and the
    // keyboard then reaches its first answer.
    const record = await find(driver, control('Record'), 'the toast’s Record');
    await clickInto(w, await floatingWindow(w, '380x140'), await find(driver, By.css('.title'), 'the offer’s title'));
    await tabTo(driver, w, record);
    expect(await isFocused(driver, record)).toBe(true);
    await w.sh('xdotool', ['key', 'Return']);

    await until(
      'the call recorded',
      async () => (await sql(w, "SELECT source || '|' || title FROM meetings WHERE status = 'recording'")) === 'zoom|Zoom call',
    ).catch(async (error: Error) => {
      throw new Error(`${error.message}; the toast says: ${await pageText(driver)}`);
    });
    await switchToWindow(driver, 'surface=capsule');
    await find(driver, control('Stop recording'), 'the capsule’s stop');
    // Past two seconds, which a look at a loaded machine may not catch shown.
    await until('the capsule’s time to run', async () => (await elapsedSeconds(driver)) >= 2, 20);

    await driver.switchTo().window(main);
    await see(driver, 'Zoom call');
    await click(driver, control('Stop'), 'the Stop button');
    await find(driver, control('Record'), 'the Record button back', 60);
    expect(await sql(w, "SELECT count(*) FROM meetings WHERE status = 'recording'")).toBe('0');
  });
});
