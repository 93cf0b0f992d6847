// A library Orvek cannot write to, as when its disk was remounted read-only
// after the first run: the program refuses to start in a window of its own,
// and the main window behind it says the same sentence once, in its banner,
// never the bridge's own words. The library's path holds a right-to-left
// override, which turns around nothing but itself.
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { By } from 'selenium-webdriver';
import { bodyText, click, see, until, useWorld, wordsOutOfOrder } from './road';
import { program } from './session';

// The library mounted read-only over itself for the program alone, which
// needs no privilege that CI's root lacks and leaves the folder as it was.
const wrapperDir = mkdtempSync(join(tmpdir(), 'corvane-readonly-'));
const wrapper = join(wrapperDir, 'corvane-readonly');
writeFileSync(
  wrapper,
  '#!/bin/sh\nexec bwrap --dev-bind / / --ro-bind "$CORVANE_DATA_DIR" "$CORVANE_DATA_DIR" --die-with-parent ' +
    `'${program}' "$@"\n`,
);
chmodSync(wrapper, 0o755);

const library = join(wrapperDir, 'library \u202Eeruliaf');
mkdirSync(library);

const world = useWorld('start_failure', { program: wrapper, env: { CORVANE_DATA_DIR: library } });
afterAll(() => rmSync(wrapperDir, { recursive: true, force: true }));

describe('a library that cannot be written', () => {
  it('is told in the window as the reason Orvek could not start', async () => {
    const w = world();
    const driver = await w.open();
    const why = `Orvek could not start: The library folder \u2068${library}\u2069 is read-only; Orvek needs to write to it.`;
    await see(driver, why, 60);
    const banner = await driver.findElement(By.css('[aria-label="Notices"] .message'));
    expect(await wordsOutOfOrder(driver, banner)).toEqual([]);
    const shown = await bodyText(driver);
    expect(shown).not.toContain('state not managed');
    expect(shown).not.toContain('still starting');

    // Said once on each page, in the window's banner: every read of the
    // page fails with the same sentence, Needs you's two lists among them.
    for (const page of ['meetings', 'tasks', 'questions']) {
      await driver.executeScript(`location.hash = '#/${page}'`);
      await until(`the ${page} page`, async () => (await driver.getCurrentUrl()).endsWith(`#/${page}`));
      // Its reads answer at once; a second repeat would show by now.
      await driver.sleep(1000);
      expect((await bodyText(driver)).split(why).length - 1, `on #/${page}`).toBe(1);
      // Reading again in this start fails the same way: nothing offers it.
      const retries = await driver.findElements(By.xpath("//main//button[normalize-space(.)='Try again']"));
      expect(retries, `Try again on #/${page}`).toHaveLength(0);
    }
    // The banner put away, the page says it, still once.
    await click(driver, By.css('[aria-label="Notices"] button[aria-label="Dismiss"]'), 'the banner’s Dismiss');
    await see(driver, why);
    expect((await bodyText(driver)).split(why).length - 1, 'on Needs you without the banner').toBe(1);
    const line = await driver.findElement(By.xpath("//*[contains(text(), 'is read-only; Orvek needs')]"));
    expect(await wordsOutOfOrder(driver, line)).toEqual([]);
  });
});
