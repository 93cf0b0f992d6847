// A meeting exported in the real window: chosen from the Export menu, the
// file written into the Downloads folder, its place shown on the page under
// the header (the header's buttons staying where they were), and the file
// read back; a title from outside that holds an override names no file
// with it, and a summary's HTML is written as text.
import { readFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, find, see, sql, until, useWorld, type World } from './road';

const world = useWorld('export');

const MEETING = '01JG0000000000000000000001';

async function seedMeeting(w: World): Promise<void> {
  const started = Date.now() - 3_600_000;
  await sql(
    w,
    `INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, created_at, updated_at)
       VALUES ('${MEETING}', 'Quarterly numbers', ${started}, ${started + 10_000}, 10000, 'zoom', 'dev', 'ready', 1, 1);
     INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text)
       VALUES ('01JT0000000000000000000001', '${MEETING}', 'mic', 'mic:0', 0, 5000, 'Revenue grew by four percent.'),
              ('01JT0000000000000000000002', '${MEETING}', 'system', 'sys:0', 5000, 10000, 'Costs stayed flat.');`,
  );
}

async function openMeeting(w: World): Promise<WebDriver> {
  const driver = w.driver ?? (await w.open());
  if ((await driver.getCurrentUrl()).includes(`#/meetings/${MEETING}`)) return driver;
  await click(driver, By.css(`a[href="#/meetings/${MEETING}"]`), 'the meeting in the list');
  await until('the meeting page', async () => (await driver.getCurrentUrl()).includes(`#/meetings/${MEETING}`));
  // The address changes before the meeting is read; its header comes after.
  await find(driver, By.css('button[aria-label="Starred"]'), 'the meeting’s header');
  return driver;
}

// Exports in the format of that menu item and answers the path the page shows.
async function exportAs(driver: WebDriver, label: string): Promise<string> {
  await click(driver, control('Export'), 'Export');
  await click(driver, By.xpath(`//*[@role='menuitem'][normalize-space(.)='${label}']`), label);
  const saved = await until('the file’s place', async () => {
    for (const status of await driver.findElements(By.xpath("//*[@role='status'][starts-with(normalize-space(.), 'Saved to ')]"))) {
      const said = (await status.getText()).replace(/^Saved to /, '');
      if (said.endsWith(label === 'Markdown' ? '.md' : '.docx')) return said;
    }
    return null;
  });
  return saved;
}

// Where the header's star and Export button are drawn, and the top of the
// line saying where the file went (none: no such line yet). Read by the
// page itself: WebDriver refuses an element's place while a menu fades out.
async function headerPlaces(driver: WebDriver): Promise<{ buttons: string; savedTop: number | null; buttonsBottom: number }> {
  return driver.executeScript(`
    const place = (element) => { const r = element.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
    const star = document.querySelector('button[aria-label="Starred"]');
    const exported = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Export');
    const saved = [...document.querySelectorAll('[role="status"]')].find((s) => s.textContent.trim().startsWith('Saved to '));
    return {
      buttons: JSON.stringify([place(star), place(exported)]),
      savedTop: saved ? saved.getBoundingClientRect().top : null,
      buttonsBottom: Math.max(star.getBoundingClientRect().bottom, exported.getBoundingClientRect().bottom),
    };`);
}

describe('exporting a meeting', () => {
  it('writes it as Markdown into Downloads, says where, and the file holds the transcript', async () => {
    const w = world();
    await seedMeeting(w);
    const driver = await openMeeting(w);
    const before = await headerPlaces(driver);
    const path = await exportAs(driver, 'Markdown');
    // The long path is a line of its own under the buttons, which stay put.
    const after = await headerPlaces(driver);
    expect(after.buttons).toBe(before.buttons);
    expect(after.savedTop).toBeGreaterThanOrEqual(after.buttonsBottom);
    expect(path.startsWith(join(w.home, 'Downloads') + '/')).toBe(true);
    const written = readFileSync(path, 'utf8');
    expect(written).toContain('Quarterly numbers');
    expect(written).toContain('Revenue grew by four percent.');
    expect(written).toContain('Costs stayed flat.');
  });

  it('writes a Word document beside it', async () => {
    const w = world();
    const driver = await openMeeting(w);
    const path = await exportAs(driver, 'Word document');
    expect(path.startsWith(join(w.home, 'Downloads') + '/')).toBe(true);
    // A Word document is a zip archive.
    expect(readFileSync(path).subarray(0, 4).toString('latin1')).toBe('PK\x03\x04');
    await find(driver, By.xpath("//*[@role='status'][contains(., '.docx')]"), 'the new file’s place');
  });

  it('exports by keyboard and keeps the focus on Export, from where Tab goes on in the page', async () => {
    const w = world();
    const driver = await openMeeting(w);
    const button = await find(driver, control('Export'), 'Export');
    await driver.executeScript('arguments[0].focus();', button);
    // Enter opens the menu on its first format; the next one is Plain text.
    await driver.actions().sendKeys(Key.ENTER).perform();
    await find(driver, By.xpath("//*[@role='menuitem'][normalize-space(.)='Plain text']"), 'the menu');
    await until('the menu to take the focus', () =>
      driver.executeScript<boolean>(`return document.activeElement?.getAttribute('role') === 'menuitem';`),
    );
    await driver.actions().sendKeys(Key.ARROW_DOWN, Key.ENTER).perform();
    await find(driver, By.xpath("//*[@role='status'][starts-with(normalize-space(.), 'Saved to ')][contains(., '.txt')]"), 'the file’s place');
    const focused = () => driver.executeScript<string>(`
      const el = document.activeElement;
      return el === document.body ? 'body' : el.closest('main') ? el.textContent.trim() : el.outerHTML.slice(0, 80);`);
    await until('the focus back on Export', async () => (await focused()) === 'Export');
    await driver.actions().sendKeys(Key.TAB).perform();
    // What follows Export in the header, not the window's search field.
    await until('the focus on what follows Export', () =>
      driver.executeScript<boolean>(`
        const el = document.activeElement;
        const exported = [...document.querySelectorAll('main button')].find((b) => b.textContent.trim() === 'Export');
        return !!el?.closest('main') && !!(exported.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);`),
    );
  });

  it('names the file after a title holding an override without it, and writes the title and summary as words', async () => {
    const w = world();
    await sql(
      w,
      `UPDATE meetings SET title = 'Invoice ' || char(0x202E) || 'fdp.exe',
                           summary_md = '<script>alert(1)</script><img src=x onerror=alert(2)>'
         WHERE id = '${MEETING}';`,
    );
    const driver = await openMeeting(w);
    await driver.navigate().refresh();
    await see(driver, 'Invoice');
    const path = await exportAs(driver, 'Markdown');
    // The override would show the name as "Invoice exe.pdf…" ending in ".md"
    // turned around; the name keeps the words without it.
    expect(basename(path)).toMatch(/^\d{4}-\d{2}-\d{2} Invoice fdp\.exe\.md$/);
    const written = readFileSync(path, 'utf8');
    expect(written.split('\n')[0]).toBe('# Invoice \u202Efdp.exe');
    expect(written).toContain('&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;');
    expect(written).not.toContain('<script>');
  });
});
