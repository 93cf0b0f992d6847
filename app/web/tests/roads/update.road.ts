// Check now in the real window, on the self-update test build of the
// program, whose update site is a loopback HTTPS server of this road's own
// (CORVANE_ROAD_UPDATE_ROUTE maps the site's host to it, trusting the
// certificate CORVANE_ROAD_UPDATE_CA names): the feed names a newer version,
// the page shows it found, and, since this copy does not run from an
// installed app it could replace, where to get it. Nothing is downloaded.
import { afterAll, describe, expect, it } from 'vitest';
import { click, control, find, see, text, useWorld } from './road';
import { DOWNLOAD_PATH, FEED_PATH, startUpdateSite, UPDATE_HOST, updateProgram } from './update_site';

const feed = {
  version: '0.7.0',
  file: 'Orvek-0.7.0.app.tar.gz',
  sha256: 'ab'.repeat(32),
  size: 4096,
};

const site = await startUpdateSite();
site.serve(FEED_PATH, 'application/json', JSON.stringify(feed));
const { asked } = site;

const world = useWorld('update', { program: updateProgram, env: site.env });

afterAll(() => site.close());

describe('the updates settings', () => {
  it('checks now and shows the version the update site offers', async () => {
    const w = world();
    const driver = await w.open();
    await click(driver, control('Settings'), 'the settings link');
    await click(driver, control('Updates'), 'the updates section');
    await see(driver, 'This is Orvek 0.6.2.');

    await click(driver, control('Check now'), 'Check now');
    await find(driver, text('Version 0.7.0 is out: install it yourself'), 'the version found', 60);
    await see(driver, 'Version 0.7.0 is available, but it cannot be installed automatically.');
    await see(driver, `https://${UPDATE_HOST}${DOWNLOAD_PATH}`);
    await see(driver, 'Checked ');
    expect(asked).toContain(FEED_PATH);
    expect(asked.filter((path) => path.startsWith(DOWNLOAD_PATH))).toEqual([]);
  });
});
