// The main window as a person first sees it after set-up: the sidebar of
// pages and the meetings page.
import { describe, expect, it } from 'vitest';
import { control, find, see, useWorld } from './road';

const world = useWorld('shell');

describe('the main window', () => {
  it('opens on the meetings page with the sidebar of pages', async () => {
    const driver = await world().open();
    await see(driver, 'Meetings');
    await find(driver, control('Speech models'), 'the models link');
    expect(await driver.getCurrentUrl()).toContain('#/meetings');
  });
});
