// What a road reads of the meeting page's player as a person would: its
// time, a Play followed until it moves on, the element heard after a Play,
// and the recordings it is given.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { By, type WebDriver } from 'selenium-webdriver';
import { expect } from 'vitest';
import { click, control, find, until, type World } from './road';

// The player's time, "1:30:02 / 3:00:00", in seconds: where it is, of how long.
export async function playerTime(driver: WebDriver): Promise<{ at: number; of: number; text: string }> {
  const text = (await (await find(driver, By.css('.player .time'), 'the player’s time')).getText()).trim();
  const seconds = (clock: string) => clock.split(':').reduce((sum, part) => sum * 60 + Number(part), 0);
  const [at = '', of = ''] = text.split('/').map((part) => part.trim());
  return { at: seconds(at), of: seconds(of), text };
}

// Near silence (sox dithers it), or pink noise, which packs far less, as the
// program stores a mixed recording: 16 kHz, one channel; sox writes no seek
// table.
export async function writeRecording(w: World, meeting: string, seconds: number, noise = false): Promise<string> {
  const folder = join(w.data, 'meetings', meeting);
  mkdirSync(folder, { recursive: true });
  const file = join(folder, 'mix.flac');
  const sound = noise ? ['synth', String(seconds), 'pinknoise'] : ['trim', '0', String(seconds)];
  await w.sh('sox', ['-n', '-r', '16000', '-c', '1', '-b', '16', file, ...sound]);
  return file;
}

// Presses Play and waits until the player moves on from where it was:
// where it started, and the length it read.
export async function playFromWhereItIs(driver: WebDriver): Promise<{ from: number; length: number }> {
  await until('the recording loaded', async () => (await driver.findElements(By.css('.player[aria-busy="true"]'))).length === 0, 60);
  const before = await playerTime(driver);
  await click(driver, control('Play'), 'Play');
  const moving = await until('playback to move on', async () => {
    const now = await playerTime(driver);
    return now.at > before.at ? now : null;
  }, 60);
  expect(moving.at - before.at, `${before.text} then ${moving.text}`).toBeLessThan(10);
  await click(driver, control('Pause'), 'Pause');
  return { from: before.at, length: moving.of };
}

// Clicks Play and follows, every frame, the element that is heard (playing,
// not muted): where it began, how long after the click its time moved on
// from there, and the speed its time then moves at over two seconds.
export async function heardAfterPlay(
  driver: WebDriver,
): Promise<{ fromS: number; movedMs: number; rate: number; error: string | null }> {
  await driver.executeScript(`
    window.__heard = null;
    const play = HTMLMediaElement.prototype.play;
    if (!window.__watchedPlay) {
      window.__watchedPlay = true;
      HTMLMediaElement.prototype.play = function () { window.__playing = this; return play.call(this); };
    }
    const button = [...document.querySelectorAll('.player button')].find((b) => b.getAttribute('aria-label') === 'Play' || b.textContent.trim() === 'Play');
    button.addEventListener('click', () => {
      const clicked = performance.now();
      let from = null;
      let moved = null;
      const look = () => {
        const media = window.__playing;
        const now = performance.now();
        if (media && !media.muted && !media.paused) {
          if (from === null) from = media.currentTime;
          else if (moved === null && media.currentTime > from) moved = { at: now, time: media.currentTime };
          if (moved !== null && now - moved.at >= 2000) {
            window.__heard = { fromS: from, movedMs: moved.at - clicked, rate: (media.currentTime - moved.time) / ((now - moved.at) / 1000) };
            return;
          }
        }
        requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    }, { capture: true, once: true });`);
  await click(driver, control('Play'), 'Play');
  return until('the recording heard for two seconds', async () => {
    const heard = await driver.executeScript<{ fromS: number; movedMs: number; rate: number } | null>('return window.__heard;');
    if (heard) return { ...heard, error: null };
    const error = await driver.findElements(By.css('.said [role="alert"]'));
    if (error.length === 0) return null;
    // What the element itself said, to tell a file read wrong from one read while it was replaced.
    const element = await driver.executeScript<string>(
      "const e = window.__playing?.error; return e ? ` (the element: ${e.code} ${e.message})` : '';",
    );
    return { fromS: -1, movedMs: -1, rate: 0, error: (await error[0]!.getText()) + element };
  }, 60);
}
