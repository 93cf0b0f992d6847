// Signing in and out in the real window, against a stand-in for the account
// server on loopback (ORVEK_ACCOUNTS_URL): the code shows on the page, the
// program opens the sign-in page through a fake `xdg-open` first on PATH,
// the page asks until the stand-in confirms, and Sign out sends the token
// back to the server once.
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type IncomingMessage } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { click, control, see, until, useWorld } from './road';

const TOKEN = 'road-token-5d2a';

interface Seen {
  path: string;
  body: Record<string, unknown>;
  authorization: string | undefined;
}

// The three requests of a device sign-in, answered as the account server
// does: a code to confirm, "authorization_pending" on the first poll, then
// the token; sign-out answers {}.
const seen: Seen[] = [];
let polls = 0;
const answers: Record<string, () => [number, unknown]> = {
  '/api/auth/device/code': () => [
    200,
    { device_code: 'dev-road', user_code: 'ab12cd34', interval: 1, expires_in: 600 },
  ],
  '/api/auth/device/token': () =>
    polls++ === 0 ? [400, { error: 'authorization_pending' }] : [200, { access_token: TOKEN }],
  '/api/auth/sign-out': () => [200, {}],
};

async function bodyOf(request: IncomingMessage): Promise<Record<string, unknown>> {
  let text = '';
  for await (const chunk of request) text += String(chunk);
  return text ? (JSON.parse(text) as Record<string, unknown>) : {};
}

const accounts = createServer((request, response) => {
  void bodyOf(request).then((body) => {
    const path = request.url ?? '';
    seen.push({ path, body, authorization: request.headers.authorization });
    const answer = request.method === 'POST' ? answers[path] : undefined;
    const [status, reply] = answer ? answer() : [404, { error: 'not_found' }];
    response.writeHead(status, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(reply));
  });
});
await new Promise<void>((done) => accounts.listen(0, '127.0.0.1', done));
const base = `http://127.0.0.1:${(accounts.address() as AddressInfo).port}`;

// The browser: notes the page it was asked to open.
const bin = mkdtempSync(join(tmpdir(), 'corvane-account-road-'));
const opened = join(bin, 'opened.txt');
writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s' "$1" > '${opened}'\n`);
chmodSync(join(bin, 'xdg-open'), 0o755);

const world = useWorld('account', { env: { ORVEK_ACCOUNTS_URL: base, PATH: `${bin}:/usr/bin:/bin` } });

afterAll(async () => {
  await new Promise((done) => accounts.close(done));
  rmSync(bin, { recursive: true, force: true });
});

const asked = (path: string) => seen.filter((request) => request.path === path);

describe('the account settings', () => {
  it('signs in with the code the page shows and confirmed in the browser, and signs out', async () => {
    const w = world();
    const driver = await w.open();
    await click(driver, control('Settings'), 'the settings link');
    await click(driver, control('Account'), 'the account section');
    await see(driver, 'Not signed in');

    await click(driver, control('Sign in'), 'Sign in');
    await see(driver, 'AB12-CD34');
    const page = `${base}/device/?user_code=AB12CD34`;
    await see(driver, page);
    expect(await until('the browser asked to open the page', () => existsSync(opened) && readFileSync(opened, 'utf8'), 10)).toBe(page);

    // The stand-in confirms on the second poll; the page then says so.
    await see(driver, 'This computer is signed in to your account.', 30);
    expect(asked('/api/auth/device/token').map((request) => request.body.device_code)).toEqual(['dev-road', 'dev-road']);

    await click(driver, control('Sign out'), 'Sign out');
    await see(driver, 'Not signed in');
    expect(asked('/api/auth/sign-out').map((request) => request.authorization)).toEqual([`Bearer ${TOKEN}`]);
  });
});
