// The update site on loopback for the self-update test build of the
// program: an HTTPS server with a certificate for the site's host, made for
// this run, serving the files a road gives it; the environment
// (CORVANE_ROAD_UPDATE_ROUTE maps the site's host to the server, trusting
// the certificate CORVANE_ROAD_UPDATE_CA names) points the build at it.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { sourceDir } from './road';

export const UPDATE_HOST = 'updates.tallowby.com';
export const FEED_PATH = '/orvek/linux/latest.json';
export const DOWNLOAD_PATH = '/orvek/download/';
export const updateProgram = process.env.UPDATE_ROAD_PROGRAM ?? resolve(sourceDir, 'build/app/update-road/corvane');

export interface UpdateSite {
  env: Record<string, string>;
  // The paths asked for, in order.
  asked: string[];
  // What the site answers at `path` from now on.
  serve: (path: string, type: string, body: string | Buffer) => void;
  close: () => Promise<void>;
}

export async function startUpdateSite(): Promise<UpdateSite> {
  const certs = mkdtempSync(join(tmpdir(), 'corvane-update-site-'));
  const cert = join(certs, 'cert.pem');
  const key = join(certs, 'key.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '1',
    '-subj', '/CN=localhost', '-addext', `subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:${UPDATE_HOST}`,
  ], { stdio: 'ignore' });
  const asked: string[] = [];
  const files = new Map<string, [string, string | Buffer]>();
  const site = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (request, response) => {
    asked.push(request.url ?? '');
    const file = files.get(request.url ?? '');
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': file[0] }).end(file[1]);
  });
  await new Promise<void>((done) => site.listen(0, '127.0.0.1', done));
  const port = (site.address() as AddressInfo).port;
  return {
    env: { CORVANE_ROAD_UPDATE_ROUTE: `${UPDATE_HOST}:443:127.0.0.1:${port}`, CORVANE_ROAD_UPDATE_CA: cert },
    asked,
    serve: (path, type, body) => files.set(path, [type, body]),
    close: async () => {
      await new Promise((done) => site.close(done));
      rmSync(certs, { recursive: true, force: true });
    },
  };
}
