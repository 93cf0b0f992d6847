// The speech models page on a library with the synthetic models installed:
// the list as the program gives it, a download that fails here (no outside
// network) with its sentence while the page stays usable, choosing a model
// for a task, and removing one that nothing uses any more.
import { cpSync, existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, find, screenshotsDir, see, sourceDir, until, useWorld, type World } from './road';

const world = useWorld('models', { models: true });

const PARAKEET = 'parakeet-tdt-0.6b-v2-int8';
const SMALL = 'parakeet-tdt-110m-int8';
const UNREACHABLE = 'Parakeet TDT 110M could not be downloaded. Check the internet connection and try again.';

// A model's row by the model's name.
function row(driver: WebDriver, name: string): Promise<WebElement> {
  return find(driver, By.xpath(`//li[.//h3[normalize-space(.)='${name}']]`), `the row of ${name}`);
}

async function rowText(driver: WebDriver, name: string): Promise<string> {
  return (await row(driver, name)).getText();
}

async function rowSays(driver: WebDriver, name: string, part: string, seconds = 30): Promise<void> {
  await until(`"${part}" on the row of ${name}`, async () => (await rowText(driver, name)).includes(part), seconds);
}

// Lays Parakeet 110M out as the engine's installer leaves a finished
// download: the files in its folder and, in the folder's ".ok", the digest
// the program pins for it (read from where the program keeps its pins).
function installSmallModel(w: World): void {
  const pins = readFileSync(join(sourceDir, 'lib/qarn-engine-proto/include/qarn_engine_proto/model_pins.hpp'), 'utf8');
  const digest = new RegExp(`"${SMALL}", \\d+, "([0-9a-f]{64})"`).exec(pins)?.[1];
  if (!digest) throw new Error(`no pinned digest for ${SMALL}`);
  const models = join(w.data, 'models');
  cpSync(join(models, PARAKEET), join(models, SMALL), { recursive: true });
  writeFileSync(join(models, SMALL, '.ok'), digest);
}

async function openModelsPage(driver: WebDriver): Promise<void> {
  await click(driver, control('Speech models'), 'the models link');
  await see(driver, 'This computer:');
}

describe('the speech models page', () => {
  it('lists the models, shows a failed download on its model and stays usable, chooses and removes', async () => {
    const w = world();
    const driver = await w.open();
    await openModelsPage(driver);

    // The list as the program gives it for the synthetic set.
    await rowSays(driver, 'Parakeet TDT 0.6B v2', 'Installed');
    expect(await rowText(driver, 'Parakeet TDT 0.6B v2')).toContain('Chosen for Meeting transcripts');
    expect(await rowText(driver, 'Parakeet TDT 0.6B v2')).toContain('For Meeting transcripts and Dictation');
    expect(await rowText(driver, 'Parakeet TDT 110M')).toContain('Not installed');
    expect(await rowText(driver, 'TitaNet-Large')).toContain('voiceprints');
    // Where a person chooses: where each runs, and its ratings beside the others'.
    expect(await rowText(driver, 'Parakeet TDT 110M')).toContain('Runs on the processor');
    const ratings = await (await row(driver, 'Parakeet TDT 110M')).findElements(By.css('[role="img"]'));
    expect(await Promise.all(ratings.map((rating) => rating.getAttribute('aria-label')))).toEqual([
      'Accuracy 3 of 5',
      'Speed 5 of 5',
    ]);

    // No outside network here: the download fails, and says so on its model.
    await click(driver, control('Download Parakeet TDT 110M'), 'the download of Parakeet TDT 110M');
    await rowSays(driver, 'Parakeet TDT 110M', UNREACHABLE, 60);
    await rowSays(driver, 'Parakeet TDT 110M', 'Not installed');
    await driver.manage().window().setRect({ width: 1280, height: 1000 });
    await driver.executeScript("document.querySelector('main').scrollTo(0, 0)");
    // The window paints a moment after the page changes.
    await driver.sleep(1500);
    await w.screenshot(join(screenshotsDir, 'models.png'));

    // The page still answers: choosing goes through and the failure stays.
    await click(driver, control('Use for Dictation: Parakeet TDT 110M'), 'choosing Parakeet TDT 110M for dictation');
    await rowSays(driver, 'Parakeet TDT 110M', 'Chosen for Dictation');
    expect(await rowText(driver, 'Parakeet TDT 110M')).toContain(UNREACHABLE);
    const choices = JSON.parse(readFileSync(join(w.data, 'models.json'), 'utf8')) as Record<string, unknown>;
    expect(JSON.stringify(choices)).toContain(SMALL);

    // Once 110M is on disk and both speech tasks use it, nothing uses 0.6B
    // any more and it may be removed, after the question.
    installSmallModel(w);
    await click(driver, control('Meetings'), 'the meetings link');
    await openModelsPage(driver);
    await click(driver, control('Use for Meeting transcripts: Parakeet TDT 110M'), 'choosing 110M for transcripts');
    await rowSays(driver, 'Parakeet TDT 110M', 'Chosen for Meeting transcripts');
    await click(driver, control('Remove Parakeet TDT 0.6B v2'), 'Remove Parakeet TDT 0.6B v2');
    const question = await find(driver, By.css('[role="alertdialog"]'), 'the question before removing');
    expect(await question.getText()).toContain('Remove Parakeet TDT 0.6B v2?');
    await question.findElement(By.xpath(".//button[normalize-space(.)='Remove']")).click();
    await rowSays(driver, 'Parakeet TDT 0.6B v2', 'Not installed');
    expect(existsSync(join(w.data, 'models', PARAKEET))).toBe(false);
  });
});
