// Text from outside the app that tries to read as something else, in the
// real window: a title whose right-to-left override would turn the text
// beside it around, a file and a folder named with one, a title of a
// megabyte that a synced record can carry, and a collection name too long
// for the import plan's choices.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, field, find, see, sql, until, useWorld } from './road';

const world = useWorld('outside_text');

const INVOICE = '01JF0000000000000000000011';
const HUGE = '01JF0000000000000000000012';
const RLO = '\u202E';
const HOUR = 3_600_000;
const LONG_COLLECTION = `Quarterly planning and ${'very long review notes '.repeat(12)}end`;

// Where an element is drawn, and how tall.
async function box(driver: WebDriver, css: string): Promise<{ left: number; right: number; height: number }> {
  return driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { left: r.left, right: r.right, height: r.height };`,
    css,
  );
}

describe('outside text', () => {
  it('isolates a title holding an override from what stands beside it, and clamps a huge title', async () => {
    const w = world();
    const now = Date.now();
    await sql(
      w,
      `INSERT INTO meetings (id, title, started_at, duration_ms, source, origin_device, status, created_at, updated_at)
         VALUES ('${INVOICE}', 'Invoice ${RLO}fdp.exe', ${now - HOUR}, 60000, 'zoom', 'dev', 'ready', 1, 1),
                ('${HUGE}', 'Huge ' || replace(hex(zeroblob(350000)), '00', 'ab '), ${now - 2 * HOUR}, 60000, 'zoom',
                 'dev', 'ready', 1, 1);
       -- Read with the collections when the window opens, for the import further on.
       INSERT INTO collections (id, name, color_idx, parent_id, created_at)
         VALUES ('col_long', '${LONG_COLLECTION}', 2, NULL, 1);`,
    );
    const driver = await w.open();
    await see(driver, 'Invoice');
    // The row of the megabyte title is one row like the others.
    expect((await box(driver, `[data-meeting="${HUGE}"]`)).height).toBeLessThan(120);
    const isolation = await driver.executeScript<string>(
      'return getComputedStyle(document.querySelector(arguments[0])).unicodeBidi;',
      `[data-meeting="${INVOICE}"] .title span`,
    );
    expect(isolation).toBe('isolate');

    // The megabyte title's heading shows its start, and all of it on demand.
    await driver.get(`app://localhost/index.html#/meetings/${HUGE}`);
    await find(driver, control('Show the whole title'), 'the whole title offered');
    expect((await box(driver, 'main h1')).height).toBeLessThan(300);
    await click(driver, control('Show the whole title'), 'Show the whole title');
    await until('the whole title', async () => (await box(driver, 'main h1')).height > 1000);
  });

  it('spells out an override in the names of a folder and a file, and fits the plan choices in their cards', async () => {
    const w = world();
    const driver = w.driver!;
    const folder = join(w.out, `Exported ${RLO}seton`);
    mkdirSync(folder, { recursive: true });
    writeFileSync(
      join(folder, `evil${RLO}gnp.exe.md`),
      '---\ntype: meeting\ntitle: Supplier call\ndate: 2026-03-02 10:00\n---\n# Supplier call\n\n- Prices go up.\n',
    );

    await driver.get('app://localhost/index.html#/import');
    await (await find(driver, field('Or type its path'), 'the path field')).sendKeys(folder);
    await click(driver, control('Look inside'), 'Look inside');
    await see(driver, 'What will be imported');
    await see(driver, 'evil[U+202E]gnp.exe.md');
    await see(driver, `Exported [U+202E]seton: 1 meeting`);

    for (const [select, card] of [
      ['#import-collection', 'section.plan'],
      ['[aria-label="Meetings to import"] .collection select', '[aria-label="Meetings to import"] > li'],
    ]) {
      await until(`the long collection among the choices of ${select}`, async () =>
        driver.executeScript<boolean>(
          'return [...document.querySelector(arguments[0]).options].some((o) => o.textContent.includes(arguments[1]));',
          select,
          LONG_COLLECTION,
        ),
      );
      expect((await box(driver, select!)).right).toBeLessThanOrEqual((await box(driver, card!)).right + 0.5);
    }
  });
});
