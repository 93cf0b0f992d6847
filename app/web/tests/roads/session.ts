// A throw-away world for one road through the real program: a display
// (Xvfb), a session bus, a sound server whose default source "mic" is fed by
// the null sink "micfeed" and whose default sink is "sys", home folders and
// a data folder of the road's own, and WebKitWebDriver on a free loopback
// port. `open` starts a WebDriver session, which starts `corvane
// --automation`; `stop` ends everything the road started.
import { type ChildProcess, execFile, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Builder, Capabilities, type WebDriver } from 'selenium-webdriver';

const run = promisify(execFile);

const here = dirname(fileURLToPath(import.meta.url));
export const program = process.env.CORVANE_PROGRAM ?? resolve(here, '../../../../build/bin/corvane');
const roadModels = process.env.ROAD_MODELS ?? resolve(here, '../../../../build/app/road-models');

export interface WorldOptions {
  // The folder the road keeps its files in (screenshots, logs, the library).
  out: string;
  // A screen of this size, "WIDTHxHEIGHT".
  screen?: string;
  // Installs the synthetic speech models into the data folder first.
  models?: boolean;
  // The data folder's name inside `out`, when not "library" (one whose
  // path must be encoded in an address).
  library?: string;
  // The program the road drives, when not the one CORVANE_PROGRAM names
  // (the self-update road's test build).
  program?: string;
  // More of the environment every program of the world starts with, the
  // program itself among them (a stand-in server's address, a PATH with a
  // fake opener first).
  env?: Record<string, string>;
}

function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => done(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

export const sleep = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

// What a road sees that says its goal will never come (a meeting row that
// shows "Failed" while the road waits for "Ready"): a sentence saying so,
// or nothing while the goal may still come.
export type Hopeless = () => Promise<string | null | undefined | false> | string | null | undefined | false;

// Every wait of a road ends inside the limits above it: its test's, and
// its file's, since CTest gives a road file five minutes in all (the last
// seconds are left for the world's stop), as the roads' configuration says
// in ROAD_FILE_MS; a benchmark runs as long as its test. A wait those
// limits would cut fails first, saying what it waited for.
const FILE_ENDS = Date.now() + Number(process.env.ROAD_FILE_MS ?? Number.POSITIVE_INFINITY);
let testEnds = Infinity;

// The test that starts has `ms` in all (null: between tests); its waits end
// a few seconds before, for the failure's screenshot.
export function testLimit(ms: number | null): void {
  testEnds = ms === null ? Infinity : Date.now() + ms - 5_000;
}

// Waits until `check` answers something other than false, null or
// undefined, and gives that; fails with `what` after `seconds` (or sooner,
// at the test's or the file's limit), or at once with the sentence
// `hopeless` answers.
export async function until<T>(
  what: string,
  check: () => Promise<T> | T,
  seconds = 30,
  hopeless?: Hopeless,
): Promise<NonNullable<T>> {
  const own = Date.now() + seconds * 1000;
  const deadline = Math.min(own, testEnds, FILE_ENDS);
  const cut = deadline < own ? `, cut short at the ${deadline === FILE_ENDS ? 'road file' : 'test'}’s limit` : '';
  let last: unknown;
  for (;;) {
    try {
      const value = await check();
      if (value !== false && value !== null && value !== undefined) return value as NonNullable<T>;
    } catch (error) {
      last = error;
    }
    // A look that fails (an element redrawn meanwhile) says nothing yet.
    const never = await Promise.resolve()
      .then(() => hopeless?.())
      .catch(() => null);
    if (never) throw new Error(`${what} will never come: ${never}`);
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${cut}${last ? `: ${String(last)}` : ''}`);
    await sleep(200);
  }
}

// WebKitWebDriver hands the program a free port for the inspector it
// drives it through, and the program binds it only as it starts: two roads
// starting at once can be handed the same port, and one's session then ends
// with the other's. The roads running side by side start their programs one
// at a time. The lock is a folder holding its holder's process id; a lock
// whose holder is gone (a road killed while it started) is taken over.
const START_LOCK = join(tmpdir(), 'corvane-road-start.lock');
// A program that took its session starts within seconds, even on a loaded
// machine.
const SESSION_START_MS = 60_000;

function lockHolderGone(): boolean {
  try {
    process.kill(Number(readFileSync(join(START_LOCK, 'pid'), 'utf8')), 0);
    return false;
  } catch (error) {
    // No such process, or a lock whose holder had not written its id yet
    // and is no longer there: both count as gone only when the folder is
    // old enough not to be a start just beginning.
    const code = (error as NodeJS.ErrnoException).code;
    if (code === 'ESRCH') return true;
    try {
      return Date.now() - statSync(START_LOCK).mtimeMs > 10_000;
    } catch {
      return false;
    }
  }
}

async function oneStartAtATime<T>(start: () => Promise<T>): Promise<T> {
  for (;;) {
    try {
      mkdirSync(START_LOCK);
      writeFileSync(join(START_LOCK, 'pid'), String(process.pid));
      break;
    } catch {
      if (lockHolderGone()) rmSync(START_LOCK, { recursive: true, force: true });
      await sleep(100);
    }
  }
  try {
    return await start();
  } finally {
    rmSync(START_LOCK, { recursive: true, force: true });
  }
}

export class World {
  readonly out: string;
  readonly home: string;
  readonly data: string;
  readonly env: NodeJS.ProcessEnv;
  readonly program: string;
  driver: WebDriver | null = null;
  private children: ChildProcess[] = [];
  private soundServer: ChildProcess | null = null;
  private driverPort = 0;
  private webDriver: ChildProcess | null = null;

  private constructor(out: string, options: Pick<WorldOptions, 'program' | 'env' | 'library'>) {
    this.out = resolve(out);
    this.program = options.program ?? program;
    this.home = join(this.out, 'home');
    this.data = join(this.out, options.library ?? 'library');
    const runtime = join(this.home, 'run');
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    mkdirSync(this.data, { recursive: true });
    this.env = {
      PATH: '/usr/bin:/bin',
      HOME: this.home,
      XDG_CACHE_HOME: join(this.home, 'cache'),
      XDG_CONFIG_HOME: join(this.home, 'config'),
      XDG_DATA_HOME: join(this.home, 'data'),
      XDG_RUNTIME_DIR: runtime,
      NO_AT_BRIDGE: '1',
      CORVANE_DATA_DIR: this.data,
      CORVANE_AUTOMATION: '1',
      DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${join(this.out, 'no-system-bus')}`,
      LANG: 'C.UTF-8',
      // The window draws with Mesa's software renderer, which by default
      // starts a drawing thread per core for every program; with many roads
      // side by side those threads cost more than they draw. The pixels are
      // the same with one.
      LP_NUM_THREADS: '1',
      ...options.env,
    };
  }

  static async start(options: WorldOptions): Promise<World> {
    const world = new World(options.out, options);
    try {
      await world.startDisplay(options.screen ?? '1600x1000');
      await world.startBus();
      await world.startSound();
      if (options.models) await run(roadModels, [join(world.data, 'models')], { env: world.env });
      await world.startDriver();
    } catch (error) {
      await world.stop();
      throw error;
    }
    return world;
  }

  // A WebDriver session on the real program, whose main window it drives.
  async open(extraArgs: string[] = []): Promise<WebDriver> {
    const capabilities = new Capabilities({
      browserName: 'corvane',
      'webkitgtk:browserOptions': { binary: this.program, args: ['--automation', ...extraArgs] },
    });
    this.driver = await oneStartAtATime(async () => {
      for (let attempt = 1; ; attempt++) {
        const session = new Builder()
          .usingServer(`http://127.0.0.1:${this.driverPort}`)
          .withCapabilities(capabilities)
          .build();
        session.catch(() => undefined);
        const started = await Promise.race([session, sleep(SESSION_START_MS).then(() => null)]);
        if (started) return started;
        if (attempt === 3) throw new Error('the program never took the WebDriver session');
        // Another program of the machine took the inspector's port before this
        // one bound it ("Failed to start remote inspector server"), and the
        // session waits for ever: the road starts the driver and the program
        // again, on new ports.
        await this.restartDriver();
      }
    });
    return this.driver;
  }

  private async restartDriver(): Promise<void> {
    const program = await this.programPid();
    if (program !== null) process.kill(program, 'SIGKILL');
    const driver = this.webDriver;
    if (driver && driver.exitCode === null) {
      const gone = new Promise((done) => driver.once('exit', done));
      driver.kill('SIGKILL');
      await gone;
    }
    await this.startDriver();
  }

  // Ends the session and with it the program.
  async close(): Promise<void> {
    const driver = this.driver;
    this.driver = null;
    if (driver) await driver.quit().catch(() => undefined);
    await until('the program to end', async () => !(await this.programRunning()), 30);
  }

  // WebKitWebDriver starts the program as its child and ends it with the session.
  async programPid(): Promise<number | null> {
    if (!this.webDriver?.pid) return null;
    try {
      const { stdout } = await run('pgrep', ['-P', String(this.webDriver.pid)]);
      const pid = Number(stdout.trim().split('\n')[0]);
      return Number.isInteger(pid) && pid > 0 ? pid : null;
    } catch {
      return null;
    }
  }

  async programRunning(): Promise<boolean> {
    return (await this.programPid()) !== null;
  }

  // Without a GPU the program paints its pages without compositing, and
  // WebDriver takes its picture after the page's next paint, which a page
  // that stands still never makes: a transparent pixel changing until the
  // picture is taken gives it one, and shows nothing.
  async screenshot(file: string): Promise<void> {
    if (!this.driver) return;
    await this.driver.executeScript(`
      const dot = document.createElement('div');
      dot.setAttribute('aria-hidden', 'true');
      dot.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none';
      document.body.append(dot);
      let odd = false;
      const timer = setInterval(() => {
        odd = !odd;
        dot.style.background = odd ? 'rgba(0, 0, 0, 0)' : 'rgba(255, 255, 255, 0)';
      }, 50);
      window.__roadPaint = () => { clearInterval(timer); dot.remove(); };`);
    try {
      const png = await this.driver.takeScreenshot();
      writeFileSync(file, Buffer.from(png, 'base64'));
    } finally {
      await this.driver.executeScript('window.__roadPaint?.()').catch(() => undefined);
    }
  }

  // A command of the program's shell in the road's world (pactl, paplay…).
  async sh(command: string, args: string[]): Promise<string> {
    const { stdout } = await run(command, args, { env: this.env, maxBuffer: 16 << 20 });
    return stdout;
  }

  // Starts a program of the road's own in its world, stopped with the world.
  spawn(command: string, args: string[]): ChildProcess {
    const child = spawn(command, args, { env: this.env, stdio: 'ignore' });
    this.children.push(child);
    return child;
  }

  // Holds the sound server still, as a machine too busy to run it does,
  // for `ms`: what the program asks of it meanwhile waits for its answer.
  stallSound(ms: number): Promise<void> {
    const server = this.soundServer;
    if (!server?.pid) throw new Error('the sound server is not running');
    process.kill(server.pid, 'SIGSTOP');
    return sleep(ms).finally(() => process.kill(server.pid!, 'SIGCONT'));
  }

  async stop(): Promise<void> {
    await this.close().catch(() => undefined);
    for (const child of this.children.reverse()) if (child.exitCode === null) child.kill('SIGTERM');
    await Promise.all(
      this.children.map(
        (child) =>
          new Promise<void>((done) => {
            if (child.exitCode !== null || child.signalCode !== null) return done();
            const timer = setTimeout(() => {
              child.kill('SIGKILL');
              done();
            }, 5000);
            child.once('exit', () => {
              clearTimeout(timer);
              done();
            });
          }),
      ),
    );
    this.children = [];
  }

  private keep(child: ChildProcess, name: string): ChildProcess {
    this.children.push(child);
    child.on('error', (error) => console.error(`${name}: ${error.message}`));
    return child;
  }

  private async startDisplay(screen: string): Promise<void> {
    const xvfb = this.keep(
      spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${screen}x24`, '-nolisten', 'tcp', '-noreset'], {
        env: this.env,
        stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
      }),
      'Xvfb',
    );
    const display = await new Promise<string>((done, fail) => {
      let text = '';
      const pipe = xvfb.stdio[3] as NodeJS.ReadableStream;
      pipe.on('data', (chunk: Buffer) => {
        text += chunk.toString();
        if (text.includes('\n')) done(text.trim());
      });
      xvfb.once('exit', () => fail(new Error('Xvfb did not start')));
    });
    this.env.DISPLAY = `:${display}`;
  }

  private async startBus(): Promise<void> {
    const address = `unix:path=${join(this.out, 'bus')}`;
    this.keep(
      spawn('dbus-daemon', ['--session', '--nofork', `--address=${address}`], { env: this.env, stdio: 'ignore' }),
      'dbus-daemon',
    );
    this.env.DBUS_SESSION_BUS_ADDRESS = address;
    await until('the session bus', () =>
      run('dbus-send', ['--session', '--dest=org.freedesktop.DBus', '/', 'org.freedesktop.DBus.GetId'], {
        env: this.env,
      }).then(() => true),
    );
  }

  private async startSound(): Promise<void> {
    const folder = join(this.out, 'pulse');
    mkdirSync(join(folder, 'run'), { recursive: true, mode: 0o700 });
    mkdirSync(join(folder, 'state'), { recursive: true });
    const socket = join(folder, 'socket');
    writeFileSync(
      join(folder, 'road.pa'),
      [
        `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
        'load-module module-null-sink sink_name=sys sink_properties=device.description=SystemOut rate=48000 channels=2',
        'load-module module-null-sink sink_name=micfeed sink_properties=device.description=MicFeed rate=48000 channels=1',
        'load-module module-remap-source source_name=mic master=micfeed.monitor source_properties=device.description=TestMic channels=1',
        'set-default-sink sys',
        'set-default-source mic',
        '',
      ].join('\n'),
    );
    Object.assign(this.env, {
      PULSE_RUNTIME_PATH: join(folder, 'run'),
      PULSE_STATE_PATH: join(folder, 'state'),
      PULSE_SERVER: `unix:${socket}`,
    });
    this.soundServer = this.keep(
      spawn(
        'pulseaudio',
        ['-n', '-F', join(folder, 'road.pa'), '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no',
          '--disallow-exit=no', '--enable-memfd=no', '--log-target=stderr', '--log-level=error'],
        { env: this.env, stdio: 'ignore' },
      ),
      'pulseaudio',
    );
    await until('the sound server', () => run('pactl', ['info'], { env: this.env }).then(() => true));
  }

  private async startDriver(): Promise<void> {
    this.driverPort = await freePort();
    this.webDriver = this.keep(
      spawn('WebKitWebDriver', [`--port=${this.driverPort}`, '--host=127.0.0.1'], {
        env: this.env,
        stdio: ['ignore', 'ignore', 'inherit'],
      }),
      'WebKitWebDriver',
    );
    await until('WebKitWebDriver', async () => (await fetch(`http://127.0.0.1:${this.driverPort}/status`)).ok);
  }
}
