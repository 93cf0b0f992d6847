// Check now in the real window, on the self-update test build of the
// program, whose update site is a loopback HTTPS server of this road's own
// (CORVANE_ROAD_UPDATE_ROUTE maps the site's host to it, trusting the
// certificate CORVANE_ROAD_UPDATE_CA names): the feed names a newer version,
// the page shows it found, and, since this copy does not run from an
// installed app it could replace, where to get it. Nothing is downloaded.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { click, control, find, see, sourceDir, text, useWorld } from './road';

const UPDATE_HOST = 'updates.tallowby.com';
const FEED_PATH = '/orvek/linux/latest.json';
const program = process.env.UPDATE_ROAD_PROGRAM ?? resolve(sourceDir, 'build/app/update-road/corvane');

const feed = {
  version: '0.7.0',
  file: 'Orvek-0.7.0.app.tar.gz',
  sha256: 'ab'.repeat(32),
  size: 4096,
};

// The update site: a certificate for its host, made for this run, and the feed.
const certs = mkdtempSync(join(tmpdir(), 'corvane-update-road-'));
const cert = join(certs, 'cert.pem');
const key = join(certs, 'key.pem');
execFileSync('openssl', [
  'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1',
  '-subj', '/CN=localhost', '-addext', `subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:${UPDATE_HOST}`,
], { stdio: 'ignore' });
const asked: string[] = [];
const site = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (request, response) => {
  asked.push(request.url ?? '');
  if (request.url !== FEED_PATH) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify(feed));
});
await new Promise<void>((done) => site.listen(0, '127.0.0.1', done));
const port = (site.address() as AddressInfo).port;

const world = useWorld('update', {
  program,
  env: { CORVANE_ROAD_UPDATE_ROUTE: `${UPDATE_HOST}:443:127.0.0.1:${port}`, CORVANE_ROAD_UPDATE_CA: cert },
});

afterAll(async () => {
  await new Promise((done) => site.close(done));
  rmSync(certs, { recursive: true, force: true });
});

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
    await see(driver, `https://${UPDATE_HOST}/orvek/download/`);
    await see(driver, 'Checked ');
    expect(asked).toContain(FEED_PATH);
    expect(asked.filter((path) => path.startsWith('/orvek/download/'))).toEqual([]);
  });
});
