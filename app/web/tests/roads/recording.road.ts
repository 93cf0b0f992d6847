// Recording from the main window as a new person would: Record, speech into
// the microphone, the time running in the bar and in the floating capsule,
// a title typed and a moment marked in the capsule's panel, stop from the
// capsule, and the meeting through the pipeline's stages until it is ready.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import { describe, expect, it } from 'vitest';
import { drawnInside, elapsedSeconds, floatingWindow, lookAway, pageText, typeInto } from './floating_windows';
import { bodyText, click, control, failedMeeting, field, find, screenshotsDir, see, sql, switchToWindow, until, useWorld } from './road';

const world = useWorld('recording', { models: true });

// The elapsed time the window shows, in seconds.
describe('recording', () => {
  it('records speech from Record to the meeting ready, stopped from the capsule', async () => {
    const w = world();
    const driver = await w.open();
    await see(driver, 'Meetings', 60);
    const main = await driver.getWindowHandle();
    mkdirSync(screenshotsDir, { recursive: true });

    // Two sentences at the sound server's rate, with a little silence around.
    const raw = join(w.out, 'speech.raw.wav');
    const speech = join(w.out, 'speech.wav');
    await w.sh('espeak-ng', ['-v', 'en-us', '-s', '150', '-w', raw,
      'The quick brown fox jumps over the lazy dog. We agreed to ship the new recorder on Friday.']);
    await w.sh('sox', ['-D', raw, '-r', '48000', '-c', '1', speech, 'pad', '0.5', '0.5']);

    await click(driver, control('Record'), 'the Record button');
    await until('the library to record', async () => (await sql(w, 'SELECT status FROM meetings')) === 'recording');
    w.spawn('paplay', ['-d', 'micfeed', speech]);
    await find(driver, control('Stop'), 'the Stop button');
    const early = await elapsedSeconds(driver);
    await until('the elapsed time to grow', async () => (await elapsedSeconds(driver)) >= early + 2, 20);
    await see(driver, 'Pause');
    // Who spoke in the last minutes, drawn from the recorder's live turns.
    const strip = await find(driver, By.css('[role="img"][aria-label^="Who spoke so far"]'), 'the live strip');
    expect(await strip.findElements(By.css('.segment'))).not.toHaveLength(0);

    // The capsule comes with the recording once the person turns to
    // another program; the main window keeps its place.
    await lookAway(w);
    await switchToWindow(driver, 'surface=capsule');
    const inCapsule = await elapsedSeconds(driver);
    expect(inCapsule).toBeGreaterThanOrEqual(early + 2);
    await find(driver, control('Stop recording'), 'the capsule’s stop');
    expect(await drawnInside(driver)).toBe('340x64');
    await w.screenshot(join(screenshotsDir, 'capsule.png'));

    // Its panel: the title typed after a click into it, a moment marked.
    await click(driver, control('Open the panel'), 'the capsule’s panel control');
    // The floating windows take no focus when shown, so the title is typed
    // as a person types: a real click into the field, then real keys.
    await find(driver, By.css('[role="img"][aria-label^="Who spoke so far"]'), 'the panel’s live strip');
    const title = await find(driver, field('Title'), 'the panel’s title field');
    await typeInto(driver, w, await floatingWindow(w, '380x620'), title, 'Friday launch plan');
    await until('the title in the library', async () => (await sql(w, 'SELECT title FROM meetings')) === 'Friday launch plan');
    await click(driver, control('Mark this moment'), 'the capsule’s mark');
    // At the moment it was made, which a loaded machine may bring past the
    // first ten seconds.
    await until('the mark confirmed', async () => /Marked at 0:\d\d/.test(await pageText(driver)));
    await until('the mark in the panel', async () => /Marks\n0:\d\d\nMarked/.test(await pageText(driver)));
    expect(await sql(w, 'SELECT count(*) FROM meeting_marks')).toBe('1');
    expect(await drawnInside(driver)).toBe('380x620');
    await w.screenshot(join(screenshotsDir, 'capsule-panel.png'));

    // The main window's bar shows the same recording, with its new title.
    const capsule = await driver.getWindowHandle();
    await driver.switchTo().window(main);
    await until('the title in the bar', async () => (await (await find(driver, field('Title'), 'the bar’s title')).getAttribute('value')) === 'Friday launch plan');
    await w.screenshot(join(screenshotsDir, 'recording.png'));

    // All the speech is in before the capsule stops the recording.
    await driver.switchTo().window(capsule);
    await until('the speech to be recorded', async () => (await elapsedSeconds(driver)) >= 8, 30);
    await click(driver, control('Stop recording'), 'the capsule’s stop');
    await driver.switchTo().window(main);
    await find(driver, control('Record'), 'the Record button back', 60);

    // The meeting's row goes through the pipeline's stages, then is ready.
    let sawWork = false;
    await until(
      'the meeting ready',
      async () => {
        const page = await bodyText(driver);
        const working = (await driver.findElements(By.css('[role="progressbar"]'))).length > 0;
        if (working || page.includes('Processing')) sawWork = true;
        return page.includes('Friday launch plan') && page.includes('Ready') && (await sql(w, 'SELECT status FROM meetings')) === 'ready';
      },
      180,
      failedMeeting(w, 'Friday launch plan'),
    );
    expect(sawWork).toBe(true);
  });
});
