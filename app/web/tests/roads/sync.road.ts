// Sync in the real window, on two computers (two programs, each with its
// own display, sound server and library) sharing one plain folder as their
// cloud drive: the first starts a group there from its Sync settings and
// copies the recovery code it is shown; the second joins with that code
// typed in (its words in the wrong order refused first); a meeting imported on the first arrives on the second; the
// second is renamed there, the first sees the new name and removes it.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { click, control, field, find, screenshotsDir, see, sql, until, useWorld, type World } from './road';

const first = useWorld('sync-first');
const second = useWorld('sync-second');

const TITLE = 'Beta planning';
const SECOND_NAME = 'Desktop B';

// The devices listed in the open sync section, by their shown names.
async function deviceNames(driver: WebDriver): Promise<string[]> {
  const names = await driver.findElements(By.css('ul.devices .name'));
  return Promise.all(names.map((name) => name.getText()));
}

async function openSyncSettings(driver: WebDriver): Promise<void> {
  // The sidebar's glance leads there, whatever it says.
  await click(driver, By.css('a.glance'), 'the sidebar’s sync glance');
  await find(driver, By.xpath("//h2[normalize-space(.)='Sync']"), 'the sync section');
}

async function syncNow(driver: WebDriver): Promise<void> {
  await click(driver, control('Sync now'), 'Sync now');
}

// What the X display's clipboard holds, read as another program there would.
async function clipboard(w: World): Promise<string> {
  return (await w.sh('xclip', ['-selection', 'clipboard', '-o'])).trim();
}

describe('sync through a plain folder', () => {
  let drive = '';
  let recoveryCode = '';

  it('starts a group on the first computer and copies its recovery code', async () => {
    const a = first();
    drive = join(a.out, 'cloud-drive');
    mkdirSync(drive, { recursive: true });
    const driver = await a.open();
    await see(driver, 'Sync off');
    await openSyncSettings(driver);
    await see(driver, 'Sync is off');

    await click(driver, control('Use a folder'), 'Use a folder');
    // The native folder picker is the desktop's; the path is typed instead.
    await (await find(driver, field('Folder'), 'the folder field')).sendKeys(drive);
    await click(driver, control('Start syncing'), 'Start syncing');

    const shown = await find(driver, By.css('[role="group"][aria-label="Your recovery code"] .value'), 'the new code');
    recoveryCode = (await shown.getText()).trim();
    // The form that was pressed is gone: the focus is on the code's Copy, before the devices.
    await driver.sleep(500);
    expect(
      await driver.executeScript<boolean>(
        `return document.activeElement?.matches('[aria-label="Your recovery code"] button') && document.activeElement.textContent.trim() === 'Copy';`,
      ),
    ).toBe(true);
    expect(recoveryCode.split(' ')).toHaveLength(8);
    await click(driver, By.xpath("//*[@aria-label='Your recovery code']//button[normalize-space(.)='Copy']"), 'Copy');
    await see(driver, 'Copied');
    await until('the code on the clipboard', async () => (await clipboard(a)) === recoveryCode, 10);

    await click(driver, control('I have written it down'), 'I have written it down');
    await see(driver, `Through the sync folder ${join(drive, 'Orvek Sync')}`);
    // Nothing secret goes into the address.
    expect(await driver.getCurrentUrl()).not.toContain(recoveryCode.split(' ')[0]);
    await see(driver, 'Up to date', 60);
  });

  it('joins the group on the second computer with the code typed in and receives a meeting made on the first', async () => {
    const a = first();
    const b = second();
    // A note imported on the first computer at its next start becomes a meeting there.
    const notes = join(a.out, 'notes');
    mkdirSync(notes, { recursive: true });
    writeFileSync(
      join(notes, 'beta.md'),
      `---\ntitle: ${TITLE}\ndate: 2026-04-07 09:30\n---\n# ${TITLE}\n\n## Action items\n- [ ] Send the beta plan\n`,
    );
    await a.close();
    const onA = await a.open(['--import-dir', notes]);
    await until('the meeting on the first computer', async () => (await sql(a, 'SELECT title FROM meetings')) === TITLE);

    const driver = await b.open();
    await openSyncSettings(driver);
    await click(driver, control('Use a folder'), 'Use a folder');
    const folder = await find(driver, field('Folder'), 'the folder field');
    await folder.sendKeys(drive);
    await click(driver, By.xpath("//label[contains(., 'Joins another device')]"), 'the join choice');
    const code = await find(driver, field('Recovery code'), 'the recovery code field');
    expect(await code.getAttribute('type')).toBe('password');
    // Its words in the wrong order first: refused beside the form, what was typed kept.
    await code.sendKeys(recoveryCode.split(' ').reverse().join(' '), Key.ENTER);
    await see(driver, 'That recovery code does not open this sync folder. Check the words and try again.');
    expect(await folder.getAttribute('value')).toBe(drive);
    await code.clear();
    await code.sendKeys(recoveryCode.toUpperCase());
    await click(driver, control('Join'), 'Join');
    await see(driver, 'Devices', 60);

    // Each computer runs a cycle now rather than at its next turn.
    await openSyncSettings(onA);
    await syncNow(onA);
    await until(
      'the meeting on the second computer',
      async () => {
        if ((await sql(b, 'SELECT title FROM meetings')) === TITLE) return true;
        await syncNow(driver).catch(() => undefined);
        return false;
      },
      120,
    );
    await click(driver, By.xpath("//nav[@aria-label='Pages']//a[contains(., 'Meetings')]"), 'Meetings');
    await see(driver, TITLE, 30);
  });

  it('renames the second computer there; the first lists it by that name and removes it', async () => {
    const a = first();
    const b = second();
    const onB = b.driver!;
    await openSyncSettings(onB);
    await click(onB, By.xpath("//button[starts-with(@aria-label, 'Rename ')]"), 'Rename this device');
    const name = await find(onB, field('This device’s name'), 'the name field');
    await name.clear();
    await name.sendKeys(SECOND_NAME, Key.ENTER);
    await until('the new name on the second computer', async () => (await deviceNames(onB)).includes(SECOND_NAME));

    // The same recovery code shows on the second computer.
    await click(onB, control('Show the recovery code'), 'Show the recovery code');
    const again = await find(onB, By.css('[aria-label="Your recovery code"] .value'), 'the code again');
    expect((await again.getText()).trim()).toBe(recoveryCode);

    const onA = a.driver!;
    await until(
      'the second computer listed on the first by its new name',
      async () => {
        if ((await deviceNames(onA)).includes(SECOND_NAME)) return true;
        await syncNow(onB).catch(() => undefined);
        await syncNow(onA).catch(() => undefined);
        return false;
      },
      120,
    );
    // The glance follows the last Sync now to its end before the picture.
    await until('the first computer up to date', async () =>
      (await onA.findElement(By.css('a.glance')).getText()).includes('Up to date'),
    );
    await new Promise((done) => setTimeout(done, 1500));
    await a.screenshot(join(screenshotsDir, 'sync.png'));

    await click(onA, control(`Remove ${SECOND_NAME}`), `Remove ${SECOND_NAME}`);
    const question = await find(onA, By.css('[role="alertdialog"]'), 'the question');
    expect(await question.getText()).toContain(`Remove ${SECOND_NAME} from sync?`);
    await click(onA, By.xpath("//*[@role='alertdialog']//button[normalize-space(.)='Remove']"), 'Remove');
    await until('the second computer gone from the first', async () => !(await deviceNames(onA)).includes(SECOND_NAME));
  });
});
