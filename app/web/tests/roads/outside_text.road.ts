// Text from outside the app that tries to read as something else, in the
// real window: a title whose right-to-left override would turn the text
// beside it around, a file and a folder named with one, a title of a
// megabyte that a synced record can carry, a collection name too long
// for the import plan's choices, and every kind of element the pages draw
// outside text in isolated from what stands beside it; names, a title, a tag
// and a collection holding an override inside the page's own sentences,
// which keep their words in order; the calendar's attendees, one holding an
// override and one of 140 letters, each isolated in the page's ", and", and
// an attendee holding controls refused; a person's name of a megabyte, and
// one typed too long.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebDriver, type WebElement } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, field, find, mcpTool, see, sql, typeText, until, useWorld, wordsOutOfOrder } from './road';

const world = useWorld('outside_text');

const INVOICE = '01JF0000000000000000000011';
const HUGE = '01JF0000000000000000000012';
const RLO = '\u202E';
const HOUR = 3_600_000;
const LONG_COLLECTION = `Quarterly planning and ${'very long review notes '.repeat(12)}end`;
const LEE = '01JF0000000000000000000021';
const ANN = '01JF0000000000000000000022';
const LONG_NAMED = '01JF0000000000000000000023';
const BOARD = 'col_board';

// The texts on the page that hold an override, the kinds of element that
// hold them as their own text, and those of these that flow inline without
// being isolated: there the override would turn what stands after them
// around. A block (or an inline block) ends the override by itself.
async function holdersOfOverrides(driver: WebDriver): Promise<{ texts: string[]; kinds: string[]; loose: string[] }> {
  return driver.executeScript(
    `const texts = [];
     const kinds = new Set();
     const loose = [];
     const walk = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
     for (let node = walk.nextNode(); node; node = walk.nextNode()) {
       if (!node.data.includes(arguments[0])) continue;
       const holder = node.parentElement;
       const style = getComputedStyle(holder);
       const name = holder.tagName.toLowerCase();
       texts.push(node.data.trim());
       kinds.add(name);
       if (style.display === 'inline' && !['isolate', 'isolate-override', 'plaintext'].includes(style.unicodeBidi))
         loose.push('<' + name + (holder.className ? ' class="' + holder.className + '"' : '') + '> ' + node.data.trim());
     }
     return { texts, kinds: [...kinds].sort(), loose };`,
    RLO,
  );
}

// Where an element is drawn, and how tall.
async function box(driver: WebDriver, css: string): Promise<{ left: number; right: number; height: number }> {
  return driver.executeScript(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { left: r.left, right: r.right, height: r.height };`,
    css,
  );
}

// The line `by` finds, once it is there: its values each in a <bdi>, and
// the page's words around them drawn in order.
async function readsInOrder(driver: WebDriver, by: By, what: string, values: string[]): Promise<WebElement> {
  const line = await find(driver, by, what);
  const isolated = await Promise.all((await line.findElements(By.css('bdi'))).map((bdi) => bdi.getAttribute('textContent')));
  for (const value of values) expect(isolated, what).toContain(value);
  expect(await wordsOutOfOrder(driver, line), what).toEqual([]);
  return line;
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

  it('isolates outside text in every kind of element the pages draw it in', async () => {
    const w = world();
    const driver = w.driver!;
    const meeting = '01JF0000000000000000000013';
    const anna = '01JP0000000000000000000013';
    const started = Date.now() - 3 * HOUR;
    await sql(
      w,
      `INSERT INTO collections (id, name, color_idx, parent_id, created_at)
         VALUES ('col_rlo', 'Team ${RLO}maet', 3, NULL, 2);
       INSERT INTO people (id, name, role, color_idx, is_owner, created_at, updated_at)
         VALUES ('${anna}', 'Anna ${RLO}greB', 'Lead ${RLO}dael', 3, 0, 1, 1);
       INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, tags,
                             collection_id, created_at, updated_at)
         VALUES ('${meeting}', 'Roadmap review ${RLO}weiver', ${started}, ${started + 60_000}, 60000, 'zoom', 'dev',
                 'ready', '["plans ${RLO}snalp"]', 'col_rlo', 1, 1);
       INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, person_id, state, speech_ms)
         VALUES ('${meeting}', 'mic:0', 'mic', '${anna}', 'confirmed', 30000),
                ('${meeting}', 'sys:0', 'system', NULL, 'unknown', 30000);
       INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
         VALUES ('01JT0000000000000000000013', '${meeting}', 'mic', 'mic:0', 0, 30000, 'Budget talk ${RLO}klat'),
                ('01JT0000000000000000000014', '${meeting}', 'system', 'sys:0', 30000, 60000, 'Other side ${RLO}edis');
       INSERT INTO transcript_fts (meeting_id, turn_id, text)
         VALUES ('${meeting}', '01JT0000000000000000000013', 'Budget talk ${RLO}klat');
       INSERT INTO meeting_marks (id, meeting_id, at_ms, kind, text, created_at)
         VALUES ('01JM0000000000000000000013', '${meeting}', 10000, 'note', 'Mark ${RLO}kram', 1);
       INSERT INTO handoff_jobs (id, meeting_id, kind, agent_name, executor, state, created_at, updated_at)
         VALUES ('01JJ0000000000000000000013', '${meeting}', 'handoff', 'Agent ${RLO}tnega', 'laptop', 'failed', 1, 2);`,
    );
    await mcpTool(w, 'create_task', { text: `Send the deck ${RLO}kced`, for: anna, meeting_id: meeting });
    await mcpTool(w, 'add_follow_ups', { meeting_id: meeting, items: [{ text: `Call the bank ${RLO}knab` }] });
    const tomorrow = new Date(Date.now() + 24 * HOUR);
    const upcoming = (attendees: string[]) => ({
      events: [
        {
          title: `Supplier call ${RLO}llac`,
          starts_at: tomorrow.toISOString(),
          ends_at: new Date(tomorrow.getTime() + HOUR).toISOString(),
          source_app: `Zoom ${RLO}mooz`,
          attendees,
        },
      ],
    });
    // An attendee holding a bell and a NUL is refused with the agent's
    // sentence, and the list an agent may give is shown.
    await expect(mcpTool(w, 'set_upcoming_meetings', upcoming(['Bob\u0007\u0000']))).rejects.toMatchObject({
      stdout: expect.stringContaining('each attendee holds a control character.'),
    });
    await mcpTool(w, 'set_upcoming_meetings', upcoming(['A'.repeat(140), `Mallory${RLO}evil`, 'Bob']));

    // Each page, and the starts of the outside texts it shows.
    const pages: [string, string[]][] = [
      ['meetings', ['Roadmap review', 'Team']],
      [`meetings/${meeting}`, ['Roadmap review', 'Budget talk', 'Anna', 'Mark', 'plans', 'Send the deck']],
      ['search?q=budget', ['Roadmap review', 'talk']],
      ['people', ['Anna']],
      [`people/${anna}`, ['Anna', 'Roadmap review']],
      ['tasks', ['Send the deck', 'Roadmap review']],
      ['follow-ups', ['Call the bank', 'Roadmap review']],
      ['handoffs', ['Roadmap review', 'Agent']],
      ['calendar', ['Supplier call', 'Zoom']],
    ];
    const kinds = new Set<string>();
    const loose: string[] = [];
    for (const [page, shown] of pages) {
      await driver.get(`app://localhost/index.html#/${page}`);
      const found = await until(`${shown.join(', ')} on #/${page}`, async () => {
        const now = await holdersOfOverrides(driver);
        return shown.every((start) => now.texts.some((text) => text.startsWith(start))) ? now : null;
      });
      for (const kind of found.kinds) kinds.add(kind);
      loose.push(...found.loose.map((holder) => `#/${page}: ${holder}`));
    }
    expect(loose).toEqual([]);
    // Links and the names of the hand-offs stand among what was looked at.
    expect([...kinds]).toEqual(expect.arrayContaining(['a', 'span', 'strong']));

    // The calendar (shown last): the page's ", and" reads in order around
    // the names, and the name of 140 letters stays inside its card.
    await readsInOrder(driver, By.css('section.calendar .people'), 'the attendees', [`Mallory${RLO}evil`, 'Bob']);
    // Its letters, not its box: a word too long overflows the box it is in.
    const letters = await driver.executeScript<number>(
      `const range = document.createRange();
       range.selectNodeContents(document.querySelector('section.calendar .people'));
       return range.getBoundingClientRect().right;`,
    );
    expect(letters).toBeLessThanOrEqual((await box(driver, 'section.calendar .text')).right + 0.5);
  });

  it('keeps the words of its own sentences in order around names, a title, a tag and a collection', async () => {
    const w = world();
    const driver = w.driver!;
    await sql(
      w,
      `INSERT INTO people (id, name, color_idx, is_owner, keep_voice, created_at, updated_at)
         VALUES ('${LEE}', 'Lee${RLO}', 2, 0, 1, 1, 1), ('${ANN}', 'Ann${RLO}', 3, 0, 0, 1, 1);
       INSERT INTO collections (id, name, color_idx, parent_id, created_at)
         VALUES ('${BOARD}', 'Board ${RLO}terces', 3, NULL, 1);`,
    );
    // The window reads the collections as it opens.
    await driver.navigate().refresh();
    const dialogLine = (css: string) => By.css(`[role="dialog"] ${css}, [role="alertdialog"] ${css}`);

    await driver.get(`app://localhost/index.html#/people/${LEE}`);
    await readsInOrder(driver, By.xpath("//h3[starts-with(normalize-space(.), 'Lee')]"), 'Lee owes you', [`Lee${RLO}`]);
    await readsInOrder(driver, By.xpath("//h3[starts-with(normalize-space(.), 'You owe')]"), 'You owe Lee', [`Lee${RLO}`]);

    await click(driver, control('Delete…'), 'Delete…');
    await readsInOrder(driver, dialogLine('.confirm-title'), 'the delete question', [`Lee${RLO}`]);
    await readsInOrder(driver, dialogLine('.confirm-text'), 'what deleting does', [`Lee${RLO}`]);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until('the question put away', async () => (await driver.findElements(By.css('[role="alertdialog"]'))).length === 0);

    await click(driver, control('Merge…'), 'Merge…');
    const other = await find(driver, field('Same person as'), 'the other person');
    await other.findElement(By.css(`option[value="${ANN}"]`)).click();
    await until('every consequence of the merge', async () => (await driver.findElements(dialogLine('li'))).length === 4);
    for (const line of await driver.findElements(dialogLine('li'))) {
      expect(await line.findElements(By.css('bdi'))).not.toHaveLength(0);
      expect(await wordsOutOfOrder(driver, line), await line.getText()).toEqual([]);
    }
    await readsInOrder(driver, dialogLine('button.confirm-primary'), 'Merge into Lee', [`Lee${RLO}`]);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    await until('the merge put away', async () => (await driver.findElements(By.css('[role="dialog"]'))).length === 0);

    // The meetings' questions and status lines, about the title that holds
    // an override (first test).
    await driver.get('app://localhost/index.html#/meetings');
    await click(driver, By.css(`[data-meeting="${INVOICE}"] input[type="checkbox"]`), 'the box of the invoice');
    await click(driver, control('Delete'), 'Delete');
    await readsInOrder(driver, dialogLine('.confirm-title'), 'the delete-meeting question', [`Invoice ${RLO}fdp.exe`]);
    await click(driver, By.xpath("//*[@role='alertdialog']//button[normalize-space(.)='Keep']"), 'Keep');

    // Several meetings are tagged by one tag, which the status line names.
    await click(driver, By.css(`[data-meeting="${HUGE}"] input[type="checkbox"]`), 'the box of the huge title');
    await click(driver, control('Tag'), 'Tag');
    const tag = await find(driver, field('Tag for 2 meetings'), 'the tag field');
    await typeText(driver, tag, `paid${RLO}`);
    await tag.sendKeys(Key.ENTER);
    const status = By.xpath("//p[@role='status'][starts-with(normalize-space(.), 'Tagged')]");
    await readsInOrder(driver, status, 'the status after tagging', [`paid${RLO}`]);
    await driver.actions().sendKeys(Key.ESCAPE).perform();

    await click(driver, control('Move to'), 'Move to');
    await click(driver, By.xpath("//*[@role='menuitem'][starts-with(normalize-space(.), 'Board')]"), 'Board in the menu');
    const moved = By.xpath("//p[@role='status'][starts-with(normalize-space(.), 'Moved')]");
    await readsInOrder(driver, moved, 'the status after moving', [`Board ${RLO}terces`]);
  });

  it('shows a person’s name of a megabyte by its start, and refuses one typed too long beside the field', async () => {
    const w = world();
    const driver = w.driver!;
    await sql(
      w,
      `INSERT INTO people (id, name, color_idx, is_owner, keep_voice, created_at, updated_at)
         VALUES ('${LONG_NAMED}', 'Long ' || replace(hex(zeroblob(350000)), '00', 'ab '), 4, 0, 1, 1, 1);`,
    );
    await driver.get(`app://localhost/index.html#/people/${LONG_NAMED}`);
    await find(driver, By.css('#person-heading'), 'the heading');
    expect((await box(driver, '#person-heading')).height).toBeLessThan(300);

    await driver.get('app://localhost/index.html#/tasks');
    const person = await find(driver, By.xpath("//label[span[normalize-space(.)='Person']]//select"), 'the Person picker');
    await until('the long name among the people', async () =>
      driver.executeScript<boolean>('return [...arguments[0].options].some((o) => o.textContent.startsWith("Long ab"));', person),
    );
    expect((await person.getRect()).width).toBeLessThan(400);

    // A name typed too long is refused beside the field, and kept as it was.
    await driver.get(`app://localhost/index.html#/people/${LEE}`);
    const name = await find(driver, field('Name'), 'the name field');
    await typeText(driver, name, 'n'.repeat(141));
    await name.sendKeys(Key.ENTER);
    await see(driver, 'A name can be at most 140 characters.');
    expect(await sql(w, `SELECT name FROM people WHERE id = '${LEE}'`)).toBe(`Lee${RLO}`);
  });
});
