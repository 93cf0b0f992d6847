// What every road shares: its world started before the first step and
// stopped after the last, a screenshot of the window when a step fails, and
// the ways a person finds things on the page (by their visible text or
// accessible name) and waits for what they expect to see.
import { execFile } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { afterAll, afterEach, beforeAll, beforeEach, onTestFailed } from 'vitest';
import { orvekWindows } from './floating_windows';
import { type Hopeless, program, sleep, testLimit, until, World, type WorldOptions } from './session';

export { type Hopeless, sleep, until, World };

const run = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
export const sourceDir = resolve(here, '../../../..');
// The pictures the roads take of the pages go beside their runs, so a test
// run leaves the checkout as it was; ROAD_SCREENSHOTS=<checkout>/docs/screenshots
// renews the README's pictures.
export const roadsOut = process.env.ROAD_OUT ?? join(tmpdir(), 'corvane-roads');
export const screenshotsDir = resolve(process.env.ROAD_SCREENSHOTS ?? join(roadsOut, 'screenshots'));
mkdirSync(screenshotsDir, { recursive: true });
const harness = process.env.CMD_HARNESS ?? join(sourceDir, 'build', 'app', 'cmd-harness');
// The library's tokenizer for the sqlite3 shell: every full-text index of
// the library names it, so a statement that writes a meeting or reads an
// index needs it.
export const sqliteLoad = ['-cmd', `.load ${join(dirname(dirname(harness)), 'search_words')}`];

export interface RoadOptions extends Omit<WorldOptions, 'out'> {
  // Leaves first run to be done, as on a new install. Otherwise the
  // library has finished it, as for a person who has used Orvek before,
  // and the window opens on its pages.
  firstRun?: boolean;
}

// The program run with its library on a file system of `bytes` of its own
// (in memory), filled with a copy of the library the road prepared before
// the program starts; bubblewrap needs no privilege that CI's root lacks.
// `pidFile` holds the pid of the program's side of the mount, through
// whose /proc root the road reaches the library as the program sees it.
export function smallDiskProgram(name: string, bytes: number): { program: string; pidFile: string } {
  const box = join(roadsOut, `${name}-box`);
  rmSync(box, { recursive: true, force: true });
  const seed = join(box, 'seed');
  mkdirSync(seed, { recursive: true });
  const wrapper = join(box, 'corvane-small-disk');
  const pidFile = join(box, 'pid');
  writeFileSync(
    wrapper,
    '#!/bin/sh\n' +
      `exec bwrap --dev-bind / / --bind "$CORVANE_DATA_DIR" '${seed}' ` +
      `--size ${bytes} --tmpfs "$CORVANE_DATA_DIR" --die-with-parent ` +
      `sh -c 'cp -a "$1"/. "$CORVANE_DATA_DIR" && echo $$ > "$2" && shift 2 && exec "$@"' ` +
      `sh '${seed}' '${pidFile}' '${program}' "$@"\n`,
  );
  chmodSync(wrapper, 0o755);
  afterAll(() => rmSync(box, { recursive: true, force: true }));
  return { program: wrapper, pidFile };
}

// The road's world, started once for the file; `name` names its folder.
export function useWorld(name: string, options: RoadOptions = {}): () => World {
  let world: World | null = null;
  const out = join(roadsOut, name);
  const { firstRun = false, ...worldOptions } = options;
  beforeAll(async () => {
    rmSync(out, { recursive: true, force: true });
    mkdirSync(out, { recursive: true });
    world = await World.start({ ...worldOptions, out });
    if (!firstRun) await runCommand(world, 'finish_onboarding', {});
  });
  afterAll(async () => {
    await world?.stop();
  });
  beforeEach(({ task }) => testLimit(task.timeout));
  afterEach(() => testLimit(null));
  return () => {
    if (!world) throw new Error('the world did not start');
    const current = world;
    onTestFailed(async ({ task }) => {
      const file = join(out, `failed-${task.name.replace(/[^a-z0-9]+/gi, '-')}.png`);
      await current.screenshot(file).catch(() => undefined);
      console.error(`screenshot of the failure: ${file}`);
    });
    return current;
  };
}

// An XPath string literal for any text (quotes of both kinds included).
function literal(text: string): string {
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text
    .split("'")
    .map((part) => `'${part}'`)
    .join(`, "'", `)})`;
}

// A button (or link, or control with that role) by its accessible name as a
// person reads it: its text, its aria-label or its title.
export function control(name: string): By {
  const n = literal(name);
  return By.xpath(
    `//*[self::button or self::a or @role='button' or @role='link' or @role='tab' or @role='menuitem' or @role='switch' or @role='checkbox' or @role='radio']` +
      `[normalize-space(.)=${n} or @aria-label=${n} or @title=${n}]`,
  );
}

// A field by its label's text (a <label> around or for it, or aria-label).
export function field(label: string): By {
  const n = literal(label);
  return By.xpath(
    `//label[normalize-space(.)=${n} or normalize-space(text())=${n}]//*[self::input or self::textarea or self::select]` +
      ` | //*[@id=//label[normalize-space(.)=${n}]/@for]` +
      ` | //*[self::input or self::textarea or self::select][@aria-label=${n} or @placeholder=${n}]`,
  );
}

// Anything whose own text contains `text`.
export function text(part: string): By {
  return By.xpath(`//*[contains(normalize-space(text()), ${literal(part)})]`);
}

export async function find(driver: WebDriver, by: By, what: string, seconds = 30, hopeless?: Hopeless): Promise<WebElement> {
  return until(
    what,
    async () => {
      for (const element of await driver.findElements(by)) if (await element.isDisplayed()) return element;
      return null;
    },
    seconds,
    hopeless,
  );
}

// A click as a person makes it, tried again for a few seconds while it is
// refused as not interactable: while a menu or dialog fades out, its library
// turns the page's pointer events off.
export async function click(driver: WebDriver, by: By, what: string, seconds = 30): Promise<void> {
  await until(
    `${what} to take a click`,
    async () => {
      const element = await find(driver, by, what, seconds);
      try {
        if (!(await standingStill(element))) return false;
        await element.click();
        return true;
      } catch (error) {
        if ((error as Error).name === 'ElementNotInteractableError') return false;
        throw error;
      }
    },
    10,
  );
}

// A person clicks what stands still: a control the page is still moving
// (the sidebar's collections arriving above a page's link push it down) is
// waited for, or the click lands on whatever took its place.
async function standingStill(element: WebElement): Promise<boolean> {
  try {
    const before = await element.getRect();
    await new Promise((done) => setTimeout(done, 150));
    const after = await element.getRect();
    return before.x === after.x && before.y === after.y && before.width === after.width && before.height === after.height;
  } catch (error) {
    if ((error as Error).name === 'StaleElementReferenceError') return false;
    throw error;
  }
}

// Types into a field as a person does who looks at what arrived: the field
// is given the keyboard, and typing that went elsewhere (the page moved the
// focus while keys were on their way) is typed again into an emptied field.
export async function typeText(driver: WebDriver, element: WebElement, text: string): Promise<void> {
  const held = () => driver.executeScript<string>('return arguments[0].value;', element);
  for (let attempt = 1; ; attempt++) {
    await element.clear();
    await element.sendKeys(text);
    if ((await held()) === text) return;
    if (attempt === 3) throw new Error(`the field holds "${await held()}" after typing "${text}" three times`);
  }
}

// Waits until the page's visible text contains `part`.
export async function see(driver: WebDriver, part: string, seconds = 30, hopeless?: Hopeless): Promise<void> {
  await until(`"${part}" on the page`, async () => (await bodyText(driver)).includes(part), seconds, hopeless);
}

export async function bodyText(driver: WebDriver): Promise<string> {
  return driver.findElement(By.css('body')).getText();
}

// One agent's call of a tool through `corvane mcp` on the road's library,
// as an agent beside the running program would; its answer's text.
export async function mcpTool(world: World, tool: string, args: Record<string, unknown>): Promise<string> {
  const client = join(sourceDir, 'app', 'tests', 'mcp_client', 'call_tool_once.mjs');
  const { stdout } = await run(process.execPath, [client, program, world.data, tool, JSON.stringify(args)], {
    env: { ...world.env, PATH: process.env.PATH },
  });
  return stdout.trim();
}

// One command of the program's command table on the road's library, run
// by cmd-harness while the program is not running; the command's value.
export async function runCommand(world: World, command: string, args: Record<string, unknown>): Promise<unknown> {
  // A refusal ends the harness with status 1; its answer line still says why.
  const stdout = await run(harness, ['--data-dir', world.data, command, JSON.stringify(args)], {
    env: world.env,
    maxBuffer: 16 << 20,
  }).then(
    (done) => done.stdout,
    (failed: { stdout?: string }) => failed.stdout ?? '',
  );
  const answer = stdout
    .split('\n')
    .filter((line) => line.startsWith('{"ok"'))
    .map((line) => JSON.parse(line) as { ok: boolean; value?: unknown; error?: string })
    .pop();
  if (!answer?.ok) throw new Error(`${command}: ${answer?.error ?? 'no answer'}`);
  return answer.value;
}

// The library's answer to one SQL statement, read with the sqlite3 shell.
export async function sql(world: World, statement: string): Promise<string> {
  const { stdout } = await run('sqlite3', [...sqliteLoad, '-cmd', '.timeout 5000', join(world.data, 'corvane.db'), statement]);
  return stdout.trim();
}

// The meeting whose title starts with `title` when it failed, as a
// sentence with its error: a wait for it to be transcribed ends with it.
export function failedMeeting(world: World, title: string): Hopeless {
  return async () =>
    (await sql(
      world,
      `SELECT title || ' failed: ' || coalesce(error, 'no error kept') FROM meetings
       WHERE status = 'failed' AND substr(title, 1, ${title.length}) = ${sqlText(title)} LIMIT 1`,
    )) || null;
}

function sqlText(text: string): string {
  return `'${text.replaceAll("'", "''")}'`;
}

// Switches the session to the window whose address contains `part` (the
// toast, "surface=toast"; the capsule, "surface=capsule"), waiting for it.
export async function switchToWindow(driver: WebDriver, part: string, seconds = 30): Promise<string> {
  return until(
    `a window showing ${part}`,
    async () => {
      for (const handle of await driver.getAllWindowHandles()) {
        await driver.switchTo().window(handle);
        if ((await driver.getCurrentUrl()).includes(part)) return handle;
      }
      return null;
    },
    seconds,
  );
}

// A request the fake AI provider got: its method, path, headers (names in
// lower case) and parsed body.
export interface ProviderRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: unknown;
}

export interface FakeProvider {
  // The address to give the program, e.g. "http://127.0.0.1:PORT/v1".
  url: string;
  requests(): ProviderRequest[];
}

// The tree's fake AI provider (FAKE_LLM) on loopback in the road's world,
// stopped with it: it answers each request with the next of `replies`
// ({"status", "body", "delay_ms", "hang"}, see fake_llm.cpp), then 500.
export async function fakeProvider(world: World, name: string, replies: unknown[]): Promise<FakeProvider> {
  const program = process.env.FAKE_LLM ?? join(sourceDir, 'build', 'lib', 'qarn-agent', 'fake-llm');
  const script = join(world.out, `${name}-script.json`);
  const portFile = join(world.out, `${name}.port`);
  const log = join(world.out, `${name}-requests.jsonl`);
  writeFileSync(script, JSON.stringify(replies));
  world.spawn(program, ['--port-file', portFile, '--script', script, '--log', log]);
  const port = await until('the fake AI provider to listen', () =>
    existsSync(portFile) ? readFileSync(portFile, 'utf8').trim() : null,
  );
  return {
    url: `http://127.0.0.1:${port}/v1`,
    requests: () =>
      existsSync(log)
        ? readFileSync(log, 'utf8')
            .split('\n')
            .filter((line) => line.trim() !== '')
            .map((line) => JSON.parse(line) as ProviderRequest)
        : [],
  };
}

// The program's main X window: the largest of its windows.
export async function mainWindow(w: World): Promise<string> {
  return until('the main window', async () => {
    const area = (size: string) => size.split('x').reduce((product, side) => product * Number(side), 1);
    const windows = (await orvekWindows(w)).sort((a, b) => area(b.size) - area(a.size));
    return windows[0]?.id ?? null;
  });
}

// Answers one of the program's file panels (GTK's own window, its title as
// the program names it) with a file's path, as a person who knows it types
// it: the panel is given the keyboard (no window manager does), the
// path goes into its location field and is read back (copied, the way a
// person would look at it), and its button in the bottom right corner
// takes it once the pointer has rested on it.
export async function answerPanel(world: World, title: string, path: string): Promise<void> {
  const panel = await until(`the panel "${title}"`, async () => {
    const found = await world.sh('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).catch(() => '');
    return found.trim().split('\n')[0] || null;
  });
  const open = async () =>
    (await world.sh('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]).catch(() => '')).trim() !== '';
  // A panel that shows before it is ready for keys loses what was typed;
  // like a person, the road types the path again over what is there.
  const focused = async () => (await world.sh('xdotool', ['getwindowfocus', '-f']).catch(() => '')).trim() === panel;
  const holds = async () => {
    await world.sh('xdotool', ['key', '--clearmodifiers', 'ctrl+a', 'ctrl+c']);
    return (await world.sh('xclip', ['-o', '-selection', 'clipboard']).catch(() => '')) === path;
  };
  for (let attempt = 0; attempt < 3 && (await open()); attempt++) {
    await world.sh('xdotool', ['windowfocus', '--sync', panel]).catch(() => '');
    if (!(await until('the panel to take the keyboard', focused, 10).catch(() => false))) continue;
    await world.sh('xdotool', ['key', 'ctrl+l', 'ctrl+a']);
    await world.sh('xdotool', ['type', '--delay', '20', path]);
    if (!(await until('the path in the panel', holds, 5).catch(() => false))) continue;
    const geometry = await world.sh('xwininfo', ['-id', panel]).catch(() => '');
    const size = (name: string) => Number(new RegExp(`${name}: (\\d+)`).exec(geometry)?.[1] ?? 0);
    const [x, y] = [size('Width') - 45, size('Height') - 22];
    await world.sh('xdotool', ['mousemove', '--sync', '--window', panel, `${x}`, `${y}`, 'sleep', '0.5', 'click', '1']).catch(() => '');
    if (await until(`the panel "${title}" to close`, async () => !(await open()), 10).catch(() => false)) return;
  }
  await until(`the panel "${title}" to close`, async () => !(await open()));
}

// The page's own words in a line that has outside text put into it (each
// value in a <bdi>, or between U+2068 and U+2069 in a back end's sentence)
// that are drawn out of order: a character left of the one before it on its
// line. An override inside a value that is not isolated turns the words
// after it around ("Lee\u202E owes you" reads "Leeuoy sewo").
export async function wordsOutOfOrder(driver: WebDriver, element: WebElement): Promise<string[]> {
  return driver.executeScript<string[]>(
    `const turned = [];
     const walker = document.createTreeWalker(arguments[0], NodeFilter.SHOW_TEXT, {
       acceptNode: (node) => (node.parentElement.closest('bdi') ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT),
     });
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       let before = null;
       let inside = 0;
       for (let i = 0; i < node.data.length; i++) {
         if (node.data[i] === '\u2068') inside++;
         if (node.data[i] === '\u2069') inside--;
         if (inside > 0 || node.data[i] === '\u2069') continue;
         const range = document.createRange();
         range.setStart(node, i);
         range.setEnd(node, i + 1);
         const box = range.getBoundingClientRect();
         if (box.width === 0 || /\\s/.test(node.data[i])) continue;
         if (before && Math.abs(box.top - before.top) < 2 && box.left < before.left) {
           turned.push(node.data);
           break;
         }
         before = box;
       }
     }
     return turned;`,
    element,
  );
}
