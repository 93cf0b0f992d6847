// A stand-in for the account server on loopback (ORVEK_ACCOUNTS_URL): a
// device sign-in's code at once and, when given a token, that token on the
// first poll (without one every poll is still pending); sign-out answers {}.
import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface Accounts {
  base: string;
  close: () => Promise<void>;
}

export async function startAccounts(token?: string): Promise<Accounts> {
  const answers: Record<string, () => [number, unknown]> = {
    '/api/auth/device/code': () => [
      200,
      { device_code: 'dev-contract', user_code: 'ab12cd34', interval: 1, expires_in: 600 },
    ],
    '/api/auth/device/token': () =>
      token === undefined ? [400, { error: 'authorization_pending' }] : [200, { access_token: token }],
    '/api/auth/sign-out': () => [200, {}],
  };
  const server = createServer((request, response) => {
    request.resume();
    request.on('end', () => {
      const answer = request.method === 'POST' ? answers[request.url ?? ''] : undefined;
      const [status, reply] = answer ? answer() : [404, { error: 'not_found' }];
      response.writeHead(status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(reply));
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  return {
    base: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    close: () => new Promise((done) => server.close(() => done())),
  };
}
