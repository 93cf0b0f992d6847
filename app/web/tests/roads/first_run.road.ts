// A new person's first start: first run leads through its four steps, the
// name typed at the first (said to be kept only while Orvek stays open,
// until a voice is taught with it) offered again under Your voice, the
// models step's download fails here (no outside network), said once with a
// way to try again and what going on without the models means, skipping to
// the end marks onboarding done in the library, and the next start opens on
// the meetings page, which says that recordings wait for the models.
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { bodyText, click, control, field, find, runCommand, screenshotsDir, see, until, useWorld } from './road';

const world = useWorld('first_run', { firstRun: true });

async function heading(driver: WebDriver): Promise<string> {
  return (await find(driver, By.css('h1'), 'the step heading')).getText();
}

async function expectStep(driver: WebDriver, step: number, title: string): Promise<void> {
  await see(driver, `Step ${step} of 4`);
  await until(`the heading "${title}"`, async () => (await heading(driver)) === title);
}

describe('first run', () => {
  it('leads through its steps, marks onboarding done when skipped to the end, and does not come back', async () => {
    const w = world();
    let driver = await w.open();

    await expectStep(driver, 1, 'Your name');
    const name = await find(driver, field('Your name'), 'the name field');
    // The window paints a moment after the page changes.
    await driver.sleep(1500);
    await w.screenshot(join(screenshotsDir, 'first-run.png'));
    // What becomes of the name is said where it is typed.
    await see(driver, 'Until then the name is kept only while Orvek stays open.');
    await name.clear();
    await name.sendKeys('Ada Quill');
    await click(driver, control('Continue'), 'Continue');

    await expectStep(driver, 2, 'Microphone');
    // The sound server lets every program use the microphone.
    await see(driver, 'Orvek can use the microphone.');
    await click(driver, control('Skip'), 'Skip');

    await expectStep(driver, 3, 'Notifications');
    await click(driver, control('Skip'), 'Skip');

    await expectStep(driver, 4, 'Speech models');
    await see(driver, '4 models, 564 MB in all; 564 MB still to download.');
    await click(driver, control('Download the models (564 MB)'), 'the download of the models');
    await see(driver, 'The speech models could not be downloaded. Check the internet connection and try again.', 60);
    await find(driver, control('Try again'), 'Try again in place of the download');
    const step = await bodyText(driver);
    expect(step).not.toContain('Parakeet TDT 0.6B v2 could not be downloaded');
    expect(step).toContain('Your recordings are kept and wait to be transcribed until the models are installed');
    await click(driver, control('Skip'), 'Skip on the last step');

    await until('the meetings page', async () => (await driver.getCurrentUrl()).includes('#/meetings'));
    await find(driver, control('Speech models'), 'the sidebar');
    // The step's buttons went with it: the keyboard goes on from the page's heading.
    const focused = () =>
      driver.executeScript<string>(`const el = document.activeElement; return el === document.body ? 'body' : el.matches('main h1') ? 'heading' : el.outerHTML.slice(0, 80);`);
    await until('the focus on the meetings page’s heading', async () => (await focused()) === 'heading');
    expect(await driver.findElements(By.xpath("//*[contains(text(), 'Step 4 of 4')]"))).toHaveLength(0);
    // Without the models, the first recording is told to wait for them.
    await find(driver, control('Recordings wait for the speech models'), 'the word beside Record');
    await see(driver, 'Press Record to record one. It waits for the speech models before it is transcribed.');
    expect(await bodyText(driver)).not.toContain('its transcript is made here');
    // The name typed waits for the voice it is saved with.
    await click(driver, control('People'), 'People in the sidebar');
    await click(driver, control('Your voice'), 'Your voice');
    await until('the name typed at first run', async () =>
      (await (await find(driver, field('Your name'), 'the name field')).getAttribute('value')) === 'Ada Quill',
    );

    // A task of the person's own can be given to them before the voice is taught.
    await click(driver, By.css('nav a[href="#/tasks"]'), 'Tasks in the sidebar');
    const form = await find(driver, By.css('form[aria-label="Add task"]'), 'the new task form');
    const owners = await form.findElements(By.xpath(".//label[.//span[normalize-space(.)='Owner']]//option"));
    expect(await Promise.all(owners.map((option) => option.getText()))).toContain('You');

    await w.close();
    expect(await runCommand(w, 'get_account', {})).toMatchObject({ onboardingDone: true });

    driver = await w.open();
    await until('the meetings page after a restart', async () => (await driver.getCurrentUrl()).includes('#/meetings'));
    await find(driver, control('Speech models'), 'the sidebar after a restart');
    expect(await driver.findElements(By.xpath("//*[contains(text(), 'of 4')]"))).toHaveLength(0);
  });
});
