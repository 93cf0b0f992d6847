// Every page of the main window and every section of Settings, in the
// light and the dark theme, read for what a person with weak sight or
// without colour vision cannot tell: a text or link under 4.5:1 against its
// background, a link inside a sentence marked by its colour alone. The
// library holds what brings the pages' links out: the speech models are
// missing (the warning's link), a meeting failed on them (the failure's
// link), no AI source is set up, a question waits, a task names a meeting.
import type { WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { contrastFaults } from './contrast';
import { MEETING, PAGES, PERSON, seedEveryPage, settingsSections, TITLE } from './every_page';
import { mcpTool, see, sql, until, useWorld, type World } from './road';

const FAILED = '01JS0000000000000000000042';

async function seed(w: World): Promise<void> {
  await seedEveryPage(w);
  const started = Date.now() - 86_400_000;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, source, origin_device, status, error, created_at, updated_at)
       VALUES ('${FAILED}', 'Design critique', ${started}, 'meet', 'dev', 'failed',
               'Transcription failed: cannot install model whisper-base', 1, 1);
     INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, state, created_at, updated_at)
       VALUES ('01JF0000000000000000000041', '${MEETING}', 'Send the budget', '${PERSON}', 'open', 1, 1);`,
  );
}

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
    const settings = await settingsSections(driver);
    expect(settings.length).toBeGreaterThan(10);
    const faults: Record<string, string[]> = {};
    for (const theme of ['light', 'dark'] as const) {
      await useTheme(w, driver, theme);
      for (const path of [...PAGES, `/meetings/${FAILED}`, ...settings]) {
        await showPage(driver, path);
        const found = await contrastFaults(driver);
        if (found.length > 0) faults[`${theme} ${path}`] = found;
      }
    }
    expect(faults).toEqual({});
  });
});
