// What the roads that walk every page of the main window share: a library
// whose pages all have something to show (a meeting with a recording, so
// its page has a player, an unnamed voice it asks about, a transcript to
// search, a person with a page), the addresses of every page, and the
// sections of Settings as its own list names them.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { WebDriver } from 'selenium-webdriver';
import { answered, countCommands } from './page_commands';
import { sql, until, type World } from './road';

export const MEETING = '01JS0000000000000000000001';
export const TITLE = 'Quarterly budget review with the finance team';
export const PERSON = '01JP0000000000000000000031';
export const LENGTH_MS = 20_000;

export async function seedEveryPage(w: World): Promise<void> {
  const folder = join(w.data, 'meetings', MEETING);
  mkdirSync(folder, { recursive: true });
  await w.sh('sox', ['-n', '-r', '16000', '-c', '1', join(folder, 'mix.flac'), 'trim', '0', String(LENGTH_MS / 1000)]);
  const started = Date.now() - 3_600_000;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${MEETING}', '${TITLE}', ${started}, ${started + LENGTH_MS}, ${LENGTH_MS}, 'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, state, speech_ms)
       VALUES ('${MEETING}', 'sys:0', 'system', 'unknown', 10000);
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
       VALUES ('01JT0000000000000000000031', '${MEETING}', 'system', 'sys:0', 0, ${LENGTH_MS}, 'The travel budget is nearly spent.');
     INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key)
       VALUES ('${MEETING}', 'system', 0, 0, ${LENGTH_MS}, 'The travel budget is nearly spent.', 0.9, 'sys:0');
     INSERT INTO questions (id, meeting_id, speaker_key, guess_person_id, rank, state, created_at)
       VALUES ('01JQ0000000000000000000031', '${MEETING}', 'sys:0', NULL, 1, 'open', 1);
     INSERT INTO people (id, name, role, color_idx, is_owner, created_at, updated_at)
       VALUES ('${PERSON}', 'Anna Berg', 'Designer', 3, 0, 1, 1);`,
  );
}

// Every page of the window but Settings.
export const PAGES = [
  '/meetings',
  `/meetings/${MEETING}`,
  '/search?q=budget',
  '/questions',
  '/people',
  `/people/${PERSON}`,
  '/voice',
  '/tasks',
  '/follow-ups',
  '/calendar',
  '/models',
  '/import',
  '/ask',
  '/handoffs',
];

// The addresses of the sections of Settings, from its list of them (the
// Settings page shown).
export async function settingsSections(driver: WebDriver): Promise<string[]> {
  return driver.executeScript<string[]>(
    `return [...document.querySelectorAll('nav[aria-label="Settings sections"] a')].map((a) => a.getAttribute('href').slice(1));`,
  );
}

// Opens a page and waits until what it reads has come in: its heading
// shown, every command it asked answered, nothing said to be loading, and
// the same drawing twice in a row (a section of Settings draws nothing
// until its answer comes).
export async function showPage(driver: WebDriver, path: string): Promise<void> {
  await countCommands(driver);
  await driver.executeScript(`location.hash = '#' + arguments[0];`, path);
  await until(`the page ${path}`, async () =>
    driver.executeScript<boolean>(
      `return location.hash === '#' + arguments[0] && document.querySelector('main h1') !== null;`,
      path,
    ),
  );
  await answered(driver, `the page ${path}`);
  let before = '';
  await until(`the page ${path} drawn whole`, async () => {
    const drawn = await driver.executeScript<string | null>(
      `const main = document.querySelector('main');
       return main && !main.querySelector('[aria-busy="true"]') ? main.innerHTML : null;`,
    );
    const same = drawn !== null && drawn === before;
    before = drawn ?? '';
    return same;
  });
}
