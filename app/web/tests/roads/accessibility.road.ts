// Every page of the main window and every section of Settings, in the
// light and the dark theme, read by the accessibility checker axe-core for
// what keeps a person from using them: among the rest, a text or link under
// 4.5:1 against its background and a link inside a sentence marked by its
// colour alone. The library holds what brings the pages' links out: the
// speech models are missing (the warning's link), a meeting failed on them
// (the failure's link), no AI source is set up, a question waits, a task
// names a meeting.
import type { WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { axeFaults } from './axe';
import { MEETING, PAGES, PERSON, seedEveryPage, settingsSections, showPage, TITLE } from './every_page';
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

// The checker reads only what is on screen: a text below the fold of a
// page, clipped by the window's frame, counts as hidden to it. The window
// grows until no part of the page scrolls (a form field's own text aside),
// so the whole page stands in it, drawn again for its new size. It never
// shrinks back, which would only redraw the next page twice.
async function standWhole(driver: WebDriver, path: string): Promise<void> {
  const hidden = await driver.executeScript<number>(
    `let most = 0;
     for (const box of document.querySelectorAll('body *:not(textarea, select, input)'))
       if (/auto|scroll/.test(getComputedStyle(box).overflowY)) most = Math.max(most, box.scrollHeight - box.clientHeight);
     return Math.ceil(most);`,
  );
  if (hidden <= 0) return;
  const { width, height } = await driver.manage().window().getRect();
  const inner = await driver.executeScript<number>('return innerHeight;');
  await driver.manage().window().setRect({ width, height: height + hidden });
  await until(`the window ${hidden} px taller, so ${path} stands whole in it`, async () =>
    (await driver.executeScript<number>('return innerHeight;')) >= inner + hidden,
  );
  await showPage(driver, path);
}

async function useTheme(w: World, driver: WebDriver, theme: 'light' | 'dark'): Promise<void> {
  await mcpTool(w, 'settings_set', { key: 'appearance.theme', value: theme });
  await until(`the ${theme} theme`, async () =>
    (await driver.executeScript<string>('return document.documentElement.dataset.theme;')) === theme,
  );
}

describe('every page read by the accessibility checker', () => {
  // A screen tall enough for the longest page to stand whole in the window.
  const world = useWorld('accessibility', { screen: '1600x4000' });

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
        await standWhole(driver, path);
        const found = await axeFaults(driver);
        if (found.length > 0) faults[`${theme} ${path}`] = found;
      }
    }
    expect(faults).toEqual({});
  });
});
