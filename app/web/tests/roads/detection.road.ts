// Call detection's settings in the real window: a call app's rule chosen
// from its list lands in detect.json, an app this computer cannot tell
// apart says so, a refused number shows its sentence beside its field and
// the saved value again, and a pause of 15 minutes shows on the page with
// its end and in the program's detection status; the picture of the
// section for the README.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import type { DetectSettingsView, DetectStatus } from '../../src/bridge/types/detect';
import { settingsView } from '../unit/detect_settings_fixtures';
import { pageCommand } from './page_commands';
import { click, control, field, find, screenshotsDir, see, until, useWorld, type World } from './road';

const world = useWorld('detection');

interface SavedDetection {
  app_rules?: Record<string, string>;
  paused_until_ms?: number | null;
}

function savedDetection(w: World): SavedDetection {
  const file = join(w.data, 'detect.json');
  return existsSync(file) ? (JSON.parse(readFileSync(file, 'utf8')) as SavedDetection) : {};
}

async function choose(driver: WebDriver, label: string, option: string): Promise<void> {
  const select = await find(driver, field(label), `the ${label} list`);
  await select.findElement(By.xpath(`./option[normalize-space(.)='${option}']`)).click();
}

const valueOf = (driver: WebDriver, label: string) =>
  find(driver, field(label), label).then((element) => driver.executeScript<string>('return arguments[0].value', element));

describe('the call detection settings', () => {
  it('saves a call app’s rule, refuses a bad length beside it, and pauses detection for 15 minutes', async () => {
    const w = world();
    const driver = await w.open();
    await click(driver, control('Settings'), 'the settings link');
    await click(driver, control('Call detection'), 'the call detection section');
    await see(driver, 'Watching for calls.', 60);

    // The settings as the program sends them have the keys the page reads
    // (the contract's harness runs without call detection).
    const view = await pageCommand<DetectSettingsView>(driver, 'get_detect_settings');
    const expected = settingsView();
    expect(Object.keys(view)).toEqual(Object.keys(expected));
    expect(Object.keys(view.appRules[0]!)).toEqual(Object.keys(expected.appRules[0]!));
    expect(Object.keys(view.alwaysOn)).toEqual(Object.keys(expected.alwaysOn));

    // A rule chosen for Zoom is in detect.json as the program keeps it.
    expect(await valueOf(driver, 'Zoom')).toBe('ask');
    await choose(driver, 'Zoom', 'Always record');
    await until('the rule in detect.json', () => savedDetection(w).app_rules?.zoom === 'always', 10);
    expect(await valueOf(driver, 'Zoom')).toBe('always');

    // An app Linux cannot tell apart says so in place of a choice.
    await see(driver, 'Orvek cannot recognise WhatsApp on Linux.');

    // A conversation's length out of range: its sentence beside it, the saved length back.
    const split = await find(driver, field('End a conversation after'), 'the split length');
    const saved = await valueOf(driver, 'End a conversation after');
    await split.clear();
    await split.sendKeys('45\t');
    await see(driver, 'Split after must be 1 to 30 minutes.');
    await until('the saved length back', async () => (await valueOf(driver, 'End a conversation after')) === saved, 10);

    // Paused for 15 minutes: the page shows until when, and the program agrees.
    const before = Date.now();
    expect(await valueOf(driver, 'Pause detection')).toBe('15');
    await click(driver, control('Pause'), 'the pause button');
    await see(driver, 'Paused until');
    await see(driver, 'Call detection is paused until');
    const status = await pageCommand<DetectStatus>(driver, 'detect_status');
    expect(status.watching).toBe(false);
    expect(status.pausedUntil).toBeGreaterThanOrEqual(before + 15 * 60_000);
    expect(status.pausedUntil).toBeLessThanOrEqual(Date.now() + 15 * 60_000);
    expect(savedDetection(w).paused_until_ms).toBe(status.pausedUntil);
    // The picture without this desktop's start-up notices.
    for (const dismiss of await driver.findElements(control('Dismiss'))) await dismiss.click();
    await driver.executeScript('document.querySelector("h1")?.scrollIntoView({ block: "start" })');
    await new Promise((done) => setTimeout(done, 1500));
    await w.screenshot(join(screenshotsDir, 'call-detection.png'));

    // Resumed: watching again, in the page and in the program.
    await click(driver, control('Resume now'), 'the resume button');
    await see(driver, 'Watching for calls.');
    expect((await pageCommand<DetectStatus>(driver, 'detect_status')).pausedUntil).toBeNull();
  });
});
