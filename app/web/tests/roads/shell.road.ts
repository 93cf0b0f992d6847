// The main window's shell: the sidebar of pages, the banners the back end's
// warnings and errors become, and its look in light and dark.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { pageCommand, watchPolicy } from './page_commands';
import { click, control, failedMeeting, find, mcpTool, screenshotsDir, see, sql, until, useWorld } from './road';
import { program } from './session';

const world = useWorld('shell', { models: true });

function banner(role: 'alert' | 'status', part: string): By {
  return By.xpath(`//section[@aria-label='Notices']//*[@role='${role}'][contains(normalize-space(.), '${part}')]`);
}

describe('the main window', () => {
  it('opens on the meetings page with the sidebar, shows the start-up warnings and keeps to its policy', async () => {
    const driver = await world().open();
    await see(driver, 'Meetings');
    const refused = await watchPolicy(driver);
    expect(await driver.getCurrentUrl()).toContain('#/meetings');

    // This machine has no login manager on the system bus, so the program
    // warns that it cannot watch for sleep; whatever it says shows.
    const warnings = await pageCommand<string[]>(driver, 'startup_warnings');
    expect(warnings.length).toBeGreaterThan(0);
    for (const warning of warnings) await find(driver, banner('status', warning), `the banner "${warning}"`);

    await click(driver, control('Speech models'), 'the models link');
    await until('the models page', async () => (await driver.getCurrentUrl()).includes('#/models'));
    await click(driver, control('Meetings'), 'the meetings link');
    await see(driver, 'No meetings yet');
    expect(await refused()).toEqual([]);
  });

  it('shows an error the back end reports on its own as a banner that can be dismissed', async () => {
    const w = world();
    const driver = w.driver!;
    // A second launch that names a file hands it to the running program to
    // import; a file that is not audio fails there, told as "app://error".
    const broken = join(w.out, 'broken.wav');
    writeFileSync(broken, 'this is not a recording');
    await w.sh(program, [broken]);
    const error = await find(driver, banner('alert', 'broken.wav: '), 'the import error banner');
    await error.findElement(By.css('button[aria-label="Dismiss"]')).click();
    await until(
      'the error banner to go',
      async () => (await driver.findElements(banner('alert', 'broken.wav: '))).length === 0,
    );
  });

  it('looks like this in light and dark', async () => {
    const w = world();
    await w.close();
    const day = 86_400_000;
    const now = Date.now();
    const rows = [
      ['01JC0000000000000000000005', 'Weekly planning', now - 2 * 3600_000, 2_700_000, 'teams'],
      ['01JC0000000000000000000004', 'Budget review with finance', now - day, 5_400_000, 'zoom'],
      ['01JC0000000000000000000003', 'Design critique', now - 2 * day, 3_300_000, 'meet'],
      ['01JC0000000000000000000002', null, now - 3 * day, 900_000, 'in_person'],
      ['01JC0000000000000000000001', 'Customer call: onboarding', now - 6 * day, 1_800_000, 'zoom'],
    ] as const;
    await sql(
      w,
      `INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at) VALUES ` +
        rows
          .map(([id, title, at, ms, source]) => `('${id}', ${title ? `'${title}'` : 'NULL'}, ${at}, ${ms}, '${source}', 'dev', 'ready', 1, 1)`)
          .join(', '),
    );
    const driver = await w.open();
    await driver.manage().window().setRect({ width: 1200, height: 760 });
    await see(driver, 'Budget review with finance');

    // A recording brought in while the window is open, caught while it is transcribed.
    const phrase = join(w.out, 'phrase.wav');
    const recording = join(w.out, 'Roadmap review.wav');
    await w.sh('espeak-ng', ['-w', phrase, 'We agreed on the roadmap. Next we plan the release and the budget.']);
    await w.sh('sox', [phrase, recording, 'repeat', '480']);
    await w.sh(program, [recording]);
    // Caught half-way through its transcription, or in the stage after it
    // on a machine quick enough to pass that between two looks. A loaded
    // machine takes minutes to prepare its half hour of audio.
    await until(
      'its transcription under way',
      () =>
        driver.executeScript<boolean>(`
          const bar = document.querySelector('[role="progressbar"][aria-label^="Roadmap review: "]');
          const done = Number(bar?.getAttribute('aria-valuenow'));
          const stage = bar?.getAttribute('aria-label');
          return (stage === 'Roadmap review: Transcribing' && done >= 30 && done <= 90) ||
            stage === 'Roadmap review: Finding who spoke';`),
      180,
      failedMeeting(w, 'Roadmap review'),
    );
    await w.screenshot(join(screenshotsDir, 'shell.png'));

    // The theme as an assistant asks for it; the window switches without a reload.
    await mcpTool(w, 'settings_set', { key: 'appearance.theme', value: 'dark' });
    await until('the dark theme', async () =>
      (await driver.executeScript<string>('return document.documentElement.dataset.theme;')) === 'dark',
    );
    await w.screenshot(join(screenshotsDir, 'shell-dark.png'));

    // The smallest window the program allows still needs no sideways scrolling.
    await driver.manage().window().setRect({ width: 960, height: 640 });
    await until('the window at its smallest', async () =>
      (await driver.executeScript<number>('return window.innerWidth;')) <= 960,
    );
    const wider = await driver.executeScript<string[]>(
      `return [document.documentElement, ...document.querySelectorAll('.shell, .main, .page')]
         .filter((box) => box.scrollWidth > box.clientWidth).map((box) => box.className || box.tagName);`,
    );
    expect(wider).toEqual([]);
  });
});
