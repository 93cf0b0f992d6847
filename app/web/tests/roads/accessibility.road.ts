// Every page of the main window and every section of Settings, in the
// light and the dark theme, read for what a person with weak sight or
// without colour vision cannot tell: a text or link under 4.5:1 against its
// background, a link inside a sentence marked by its colour alone. The
// library holds what brings the pages' links out: the speech models are
// missing (the warning's link), a meeting failed on them (the failure's
// link), no AI source is set up, a question waits, a task names a meeting.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { contrastFaults } from './contrast';
import { mcpTool, see, sql, until, useWorld, type World } from './road';

const MEETING = '01JS0000000000000000000041';
const FAILED = '01JS0000000000000000000042';
const TITLE = 'Quarterly budget review';
const PERSON = '01JP0000000000000000000041';
const LENGTH_MS = 20_000;

async function seed(w: World): Promise<void> {
  const folder = join(w.data, 'meetings', MEETING);
  mkdirSync(folder, { recursive: true });
  await w.sh('sox', ['-n', '-r', '16000', '-c', '1', join(folder, 'mix.flac'), 'trim', '0', String(LENGTH_MS / 1000)]);
  const started = Date.now() - 3_600_000;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${MEETING}', '${TITLE}', ${started}, ${started + LENGTH_MS}, ${LENGTH_MS}, 'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO meetings (id, title, started_at, source, origin_device, status, error, created_at, updated_at)
       VALUES ('${FAILED}', 'Design critique', ${started - 86_400_000}, 'meet', 'dev', 'failed',
               'Transcription failed: cannot install model whisper-base', 1, 1);
     INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, state, speech_ms)
       VALUES ('${MEETING}', 'sys:0', 'system', 'unknown', 10000);
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
       VALUES ('01JT0000000000000000000041', '${MEETING}', 'system', 'sys:0', 0, ${LENGTH_MS}, 'The travel budget is nearly spent.');
     INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, conf, speaker_key)
       VALUES ('${MEETING}', 'system', 0, 0, ${LENGTH_MS}, 'The travel budget is nearly spent.', 0.9, 'sys:0');
     INSERT INTO questions (id, meeting_id, speaker_key, guess_person_id, rank, state, created_at)
       VALUES ('01JQ0000000000000000000041', '${MEETING}', 'sys:0', NULL, 1, 'open', 1);
     INSERT INTO people (id, name, role, color_idx, is_owner, created_at, updated_at)
       VALUES ('${PERSON}', 'Anna Berg', 'Designer', 3, 0, 1, 1);
     INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, state, created_at, updated_at)
       VALUES ('01JF0000000000000000000041', '${MEETING}', 'Send the budget', '${PERSON}', 'open', 1, 1);`,
  );
}

// Every page of the window; the sections of Settings are read from its list.
const PAGES = [
  '/meetings',
  `/meetings/${MEETING}`,
  `/meetings/${FAILED}`,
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

// Opens the page and waits until what it reads has come in: its heading
// shown, nothing said to be loading, and the same drawing twice in a row.
async function showPage(driver: WebDriver, path: string): Promise<void> {
  await driver.executeScript(`location.hash = '#' + arguments[0];`, path);
  let before = '';
  await until(`the page ${path} drawn whole`, async () => {
    const drawn = await driver.executeScript<string | null>(
      `const main = document.querySelector('main');
       return location.hash === '#' + arguments[0] && main?.querySelector('h1') && !main.querySelector('[aria-busy="true"]')
         ? main.innerHTML : null;`,
      path,
    );
    const same = drawn !== null && drawn === before;
    before = drawn ?? '';
    return same;
  });
}

async function useTheme(w: World, driver: WebDriver, theme: 'light' | 'dark'): Promise<void> {
  await mcpTool(w, 'settings_set', { key: 'appearance.theme', value: theme });
  await until(`the ${theme} theme`, async () =>
    (await driver.executeScript<string>('return document.documentElement.dataset.theme;')) === theme,
  );
}

describe('every page read for contrast and for links told by colour alone', () => {
  const world = useWorld('accessibility');

  it('finds nothing on any page or section of Settings, in the light and the dark theme', async () => {
    const w = world();
    await seed(w);
    const driver = await w.open();
    await see(driver, TITLE);
    // The links this road is about are there to be read.
    await see(driver, 'Open the speech models');
    await showPage(driver, '/settings');
    const settings = await driver.executeScript<string[]>(
      `return [...document.querySelectorAll('nav[aria-label="Settings sections"] a')].map((a) => a.getAttribute('href').slice(1));`,
    );
    expect(settings.length).toBeGreaterThan(10);
    const faults: Record<string, string[]> = {};
    for (const theme of ['light', 'dark'] as const) {
      await useTheme(w, driver, theme);
      for (const path of [...PAGES, ...settings]) {
        await showPage(driver, path);
        const found = await contrastFaults(driver);
        if (found.length > 0) faults[`${theme} ${path}`] = found;
      }
    }
    expect(faults).toEqual({});
  });
});
