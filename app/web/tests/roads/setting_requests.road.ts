// Setting requests in the real window: an assistant asks through `corvane
// mcp` to stop installing updates on their own; the request shows on the
// open page without a reload, with a badge in the sidebar, and once allowed
// the settings file holds the change.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, find, mcpTool, screenshotsDir, see, sleep, until, useWorld } from './road';

const world = useWorld('setting_requests');

describe('setting requests', () => {
  it('shows an assistant’s request as it is made, and applies it once allowed', async () => {
    const w = world();
    const driver = await w.open();
    const settingsFile = join(w.data, 'settings.json');
    const autoUpdate = () => (JSON.parse(readFileSync(settingsFile, 'utf8')) as { auto_update?: boolean }).auto_update;

    await click(driver, By.css('a[href="#/questions"]'), 'Needs you in the sidebar');
    await see(driver, 'Nothing needs you');

    const asked = JSON.parse(await mcpTool(w, 'settings_set', { key: 'updates.auto_install', value: false })) as {
      state: string;
    };
    expect(asked.state).toBe('pending');

    // The back end's next tick announces the new count; the page reads the list then.
    const card = await find(driver, By.css('article[data-request]'), 'the request on the page', 30);
    expect(await card.getText()).toContain('reviewer asks to change Install updates automatically');
    expect(await card.getText()).toMatch(/Now\s+on\s+Asked for\s+off/);
    const badge = await find(driver, By.css('a[href="#/questions"] .badge'), 'the badge in the sidebar');
    expect(await badge.getText()).toBe('1');

    await sleep(1500);
    await w.screenshot(join(screenshotsDir, 'setting-requests.png'));

    await click(driver, By.xpath("//article[@data-request]//button[.='Allow']"), 'Allow');
    await see(driver, 'Allowed and applied.');
    await until('the change in the settings file', () => autoUpdate() === false);
    await until(
      'the badge to go',
      async () => (await driver.findElements(By.css('a[href="#/questions"] .badge'))).length === 0,
    );
  });
});
