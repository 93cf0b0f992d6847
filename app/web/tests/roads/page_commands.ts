// A road's look behind the page: one command through the window's own
// bridge, answered as the page would be answered, and the recordings'
// server the page is told of. For reading what the back end says in the
// road's world (the start-up warnings), not for doing what a person does;
// that goes through the page's controls.
import type { ChildProcess } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { WebDriver } from 'selenium-webdriver';
import { expect } from 'vitest';
import { until, type World } from './session';

const LOAD = join(dirname(fileURLToPath(import.meta.url)), '../../bench/media_load.mjs');

export async function pageCommand<T>(driver: WebDriver, cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const answer = await pageAnswer(driver, cmd, args);
  if (!answer.ok) throw new Error(`${cmd}: ${String(answer.error)}`);
  return answer.value as T;
}

// The answer as the page receives it, a refusal included.
export async function pageAnswer(
  driver: WebDriver,
  cmd: string,
  args: Record<string, unknown>,
): Promise<{ ok: boolean; value?: unknown; error?: unknown }> {
  const raw = await driver.executeAsyncScript<string>(
    `const done = arguments[arguments.length - 1];
     window.webkit.messageHandlers.invoke
       .postMessage(JSON.stringify({ cmd: arguments[0], args: arguments[1] }))
       .then((answer) => done(String(answer)), (error) => done(JSON.stringify({ ok: false, error: String(error) })));`,
    cmd,
    args,
  );
  return JSON.parse(raw) as { ok: boolean; value?: unknown; error?: unknown };
}

// Starts collecting the content-security policy's refusals in the page; the
// answer reads what was refused since.
export async function watchPolicy(driver: WebDriver): Promise<() => Promise<string[]>> {
  await driver.executeScript(`
    window.__refused = [];
    document.addEventListener('securitypolicyviolation', (event) =>
      window.__refused.push(event.violatedDirective + ' ' + event.blockedURI));`);
  return () => driver.executeScript<string[]>('return window.__refused;');
}

// Counts the page's commands to the program from their request to their
// answer, once per page load. The commands and their answers pass as the
// window's own message events (the bridge's relay lives in a script world
// of its own), which every world sees.
export async function countCommands(driver: WebDriver): Promise<void> {
  await driver.executeScript(`
    if (window.__roadAsked === undefined) {
      window.__roadAsked = 0;
      window.__roadOpen = new Set();
      window.addEventListener('message', (event) => {
        const data = event.data;
        if (event.source !== window || !data) return;
        if (data.type === 'corvane-bridge-request') {
          window.__roadAsked++;
          window.__roadOpen.add(data.id);
        } else if (data.type === 'corvane-bridge-answer') window.__roadOpen.delete(data.id);
      });
    }`);
}

// Waits until the page has had the program's answer to every command it
// asked, and asked none more since the look before: what a page shows
// after its heading comes with those answers. `what` names the page.
export async function answered(driver: WebDriver, what: string, seconds = 30): Promise<void> {
  await countCommands(driver);
  let asked = -1;
  await until(
    `${what} to have its answers`,
    async () => {
      const [now, open] = await driver.executeScript<[number, number]>(
        'return [window.__roadAsked, window.__roadOpen.size];',
      );
      const still = open === 0 && now === asked;
      asked = now;
      return still;
    },
    seconds,
  );
}

// The recordings' loopback server as the page is told of it: the address
// it gives the player ("http://127.0.0.1:PORT/SECRET") and its parts.
export interface MediaServer {
  address: string;
  host: string;
  port: number;
  secret: string;
}

export async function mediaServer(driver: WebDriver): Promise<MediaServer> {
  const address = await driver.executeScript<string>('return window.__corvaneMediaAddress;');
  const parts = /^http:\/\/(127\.0\.0\.1:(\d+))\/([0-9a-f]+)$/.exec(address);
  expect(parts).not.toBeNull();
  return { address, host: parts![1]!, port: Number(parts![2]), secret: parts![3]! };
}

// Another user of the computer (nobody, which takes root to act as) loading
// that server with `count` connections of one `kind` (bench/media_load.mjs),
// until the process is stopped.
export function loadAsAnotherUser(w: World, port: number, kind: string, count: number): ChildProcess {
  return w.spawn('setpriv', ['--reuid=65534', '--regid=65534', '--clear-groups', process.execPath, LOAD,
    String(port), kind, String(count)]);
}
