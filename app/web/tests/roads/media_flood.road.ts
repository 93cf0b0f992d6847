// The recordings' loopback server against any program of the machine: the
// real program, held to a low limit of open files, is sent a flood of
// connections of every kind a careless or hostile client makes (keep-alive
// requests it then drops, refused requests, half a request, nothing at
// all), keeps no more files open than before, and then records a meeting
// and plays it, from a data folder whose path holds a percent sign, a space
// and a letter outside ASCII, which the player's address must carry intact,
// while another user of the computer holds hundreds of connections open.
import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { connect, type Socket } from 'node:net';
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import type { MeetingDetail } from '../../src/bridge/types/meeting';
import { loadAsAnotherUser, type MediaServer, mediaServer, pageCommand } from './page_commands';
import { recordMeeting } from './recorded_meeting';
import { click, control, find, see, sql, until, useWorld } from './road';

const world = useWorld('media-flood', { models: true, library: 'data 100% été' });

// Low enough that a descriptor kept per connection runs the program out of
// them within the flood; the program starts with about sixty open.
const FILE_LIMIT = 256;
const PER_KIND = 1000;
const AT_ONCE = 8;
const TITLE = 'Flooded standup';
// The most connections the server holds at once.
const HELD_AT_MOST = 128;

function openFiles(pid: number): number {
  return readdirSync(`/proc/${pid}/fd`).length;
}

// The connections to the server's port that the program holds a descriptor
// of, the listening socket left out: what the server keeps, whatever else
// the program opens meanwhile.
function serverConnections(pid: number, port: number): number {
  const LISTEN = '0A';
  const inodes = new Set<string>();
  for (const line of readFileSync(`/proc/${pid}/net/tcp`, 'latin1').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    const local = fields[1];
    if (!local || fields[3] === LISTEN || parseInt(local.split(':')[1]!, 16) !== port) continue;
    inodes.add(fields[9]!);
  }
  let held = 0;
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const inode = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${pid}/fd/${fd}`))?.[1];
      if (inode && inodes.has(inode)) held++;
    } catch {
      // closed while it was looked at
    }
  }
  return held;
}

// One connection: `sent` is written, then the client waits for the
// answer's head when `answered`, or `holdMs`, and drops the connection. A
// server that never answers fails it.
function oneConnection(server: MediaServer, sent: string, answered: boolean, holdMs = 0): Promise<void> {
  return new Promise((done, fail) => {
    const socket: Socket = connect(server.port, '127.0.0.1');
    let head = '';
    let finished = false;
    const finish = () => {
      if (finished) return;
      finished = true;
      socket.destroy();
      if (answered && !head.includes('\r\n\r\n')) fail(new Error(`no answer to ${JSON.stringify(sent)}`));
      else done();
    };
    socket.setTimeout(10_000, finish);
    socket.on('error', finish);
    socket.on('close', finish);
    socket.on('connect', () => {
      if (sent !== '') socket.write(sent);
      if (!answered) setTimeout(finish, holdMs);
    });
    socket.on('data', (chunk) => {
      head += chunk.toString('latin1');
      if (answered && head.includes('\r\n\r\n')) finish();
    });
  });
}

// `count` connections, `AT_ONCE` at a time, each made by `make(i)`.
async function flood(count: number, make: (i: number) => Promise<void>): Promise<void> {
  let next = 0;
  await Promise.all(
    Array.from({ length: AT_ONCE }, async () => {
      while (next < count) await make(next++);
    }),
  );
}

// A connection that stays open, silent or half-way through a request
// (`half`); it settles once the server closes it, and fails after
// `seconds`.
function held(server: MediaServer, half: boolean, seconds: number): { closed: Promise<void>; drop: () => void } {
  const socket = connect(server.port, '127.0.0.1');
  socket.on('error', () => undefined);
  socket.resume();
  socket.once('connect', () => {
    if (half) socket.write(`GET /${server.secret}/x HTTP/1.1\r\nHost: ${server.host}\r\n`);
  });
  const closed = new Promise<void>((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`a silent connection was held for ${seconds} s`)), seconds * 1000);
    socket.once('close', () => {
      clearTimeout(timer);
      done();
    });
  });
  closed.catch(() => undefined);
  return { closed, drop: () => socket.destroy() };
}

describe('the recordings’ server under a flood of connections', () => {
  it('keeps no file open per connection, whatever the client sends or leaves unsent', async () => {
    const w = world();
    const driver = await w.open();
    await see(driver, 'No meetings yet', 60);
    const pid = (await w.programPid())!;
    expect(pid).not.toBeNull();
    await w.sh('prlimit', [`--pid=${pid}`, `--nofile=${FILE_LIMIT}:`]);

    const server = await mediaServer(driver);
    const keepAlive = '\r\nConnection: keep-alive\r\n\r\n';
    const refusals = [
      `GET /${server.secret}/etc/passwd HTTP/1.1\r\nHost: rebound.example${keepAlive}`,
      `GET /etc/passwd HTTP/1.1\r\nHost: ${server.host}${keepAlive}`,
      `GET /${server.secret}${w.data}/none.flac HTTP/1.1\r\nHost: ${server.host}${keepAlive}`,
    ];
    const kinds: [string, (i: number) => Promise<void>][] = [
      ['keep-alive requests the client closes',
        () => oneConnection(server, `GET /anything HTTP/1.1\r\nHost: ${server.host}${keepAlive}`, true)],
      ['refused requests', (i) => oneConnection(server, refusals[i % refusals.length]!, true)],
      ['half a request, then dropped',
        () => oneConnection(server, `GET /${server.secret}/x HTTP/1.1\r\nHost: ${server.host}\r\nRan`, false)],
      ['connections that send nothing, then dropped', () => oneConnection(server, '', false, 50)],
    ];
    const start = openFiles(pid);
    for (const [what, make] of kinds) {
      await flood(PER_KIND, make);
      await until(`the program to let go of ${what}`, () => openFiles(pid) <= start + 10, 20);
    }
    // Connections that stay open are closed within seconds, and however
    // many there are the program holds only a bounded number at once (the
    // oldest idle one is closed for a newer one).
    let peak = 0;
    const watch = setInterval(() => {
      try {
        peak = Math.max(peak, serverConnections(pid, server.port));
      } catch {
        peak = Infinity;  // the program is gone
      }
    }, 100);
    const connections = Array.from({ length: 220 }, (_, i) => held(server, i % 2 === 1, 600));
    let closedByServer = 0;
    for (const connection of connections) void connection.closed.then(() => closedByServer++, () => undefined);
    try {
      await until('the server to close twenty held connections', () => closedByServer >= 20, 40);
    } finally {
      clearInterval(watch);
    }
    expect(peak).toBeGreaterThan(0);
    expect(peak).toBeLessThanOrEqual(HELD_AT_MOST);
    for (const connection of connections) connection.drop();
    await until('the program to let go of held connections', () => openFiles(pid) <= start + 10, 30);
  }, 200_000);

  it('then records a meeting and plays it from a data folder whose path needs encoding', async () => {
    const w = world();
    const driver = w.driver ?? (await w.open());
    await recordMeeting(w, driver, TITLE, 'Yesterday I fixed the server. Today I test it.');

    // The address the page gives the player names the file, decoded once.
    const id = await sql(w, `SELECT id FROM meetings WHERE title = '${TITLE}'`);
    const { mixPath } = await pageCommand<MeetingDetail>(driver, 'get_meeting', { id });
    expect(mixPath).toContain(w.data);
    const server = await mediaServer(driver);
    const served = await fetch(server.address + mixPath!.split('/').map(encodeURIComponent).join('/'));
    expect(served.status).toBe(200);
    expect(Buffer.from(await served.arrayBuffer()).equals(readFileSync(mixPath!))).toBe(true);

    // Another user of the computer, without the secret, holds connections
    // of every kind open and reopens each the server closes: the meeting
    // plays as before, and the program keeps nothing of them.
    // Acting as another user takes root; elsewhere the road plays unloaded.
    const pid = (await w.programPid())!;
    const strangers = process.getuid?.() === 0
      ? ['idle', 'half', 'drip', 'refused'].map((kind) => loadAsAnotherUser(w, server.port, kind, 100))
      : [];
    const before = openFiles(pid);

    await click(driver, By.xpath(`//a[normalize-space(.)='${TITLE}']`), 'the meeting in the list');
    const play = await find(driver, control('Play'), 'the Play button');
    await until('the recording to be loaded', () => play.isEnabled(), 30, async () =>
      (await driver.findElements(By.xpath("//*[contains(., 'could not open this recording')]"))).length > 0 &&
      'the player could not open the recording');
    await play.click();
    await find(driver, control('Pause'), 'the Pause button while playing');
    const position = await find(driver, By.css('input[aria-label="Position"]'), 'the seek bar');
    await until('the recording to play on', async () => Number(await position.getAttribute('value')) >= 1000, 20);
    for (const stranger of strangers) stranger.kill('SIGTERM');
    await until('the program to let go of the other user’s connections', () => openFiles(pid) <= before + 10, 20);
  }, 220_000);
});
