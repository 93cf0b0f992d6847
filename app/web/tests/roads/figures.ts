// What a person reads in the figures of long work and in dates and times,
// for the roads that assert them. Progress passes quickly on a fast machine
// and slowly on a busy one, so a road does not poll for a figure: the page
// notes every figure its progress bars showed, as they change, and the road
// reads the list afterwards. Times are formatted by the window's own Intl,
// in its own locale and time zone, as the person's desktop has them.
import type { WebDriver } from 'selenium-webdriver';

// Starts noting, once each, every "<bar's name>: <its figures>" the page's
// progress bars show from now on (at most a few hundred, so a long run
// costs the page nothing more).
export async function watchProgress(driver: WebDriver): Promise<void> {
  await driver.executeScript(`
    const seen = (window.__progressSeen = new Set());
    const apart = (window.__progressApart = new Set());
    const note = () => {
      for (const bar of document.querySelectorAll('.progress')) {
        if (seen.size >= 500) return;
        const name = bar.querySelector('[role="progressbar"]')?.getAttribute('aria-label') ?? '';
        seen.add(name + ': ' + (bar.querySelector('.figures')?.textContent ?? '').trim());
      }
    };
    // Every few milliseconds, the bars as drawn beside the figures they show.
    const compare = () => {
      for (const bar of document.querySelectorAll('.progress')) {
        if (apart.size >= 50) return clearInterval(comparing);
        const figures = (bar.querySelector('.figures')?.textContent ?? '').trim();
        const track = bar.querySelector('.track')?.getBoundingClientRect();
        const fill = bar.querySelector('.fill:not(.busy)')?.getBoundingClientRect();
        const said = /(\\d+)\\s?%/.exec(figures);
        if (!track || !fill || !said || track.width === 0) continue;
        const drawn = Math.round((fill.width / track.width) * 100);
        const name = bar.querySelector('[role="progressbar"]')?.getAttribute('aria-label') ?? '';
        if (Math.abs(drawn - Number(said[1])) > 3) apart.add(name + ': ' + figures + ' beside a bar ' + drawn + ' % full');
      }
    };
    const comparing = setInterval(compare, 15);
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    note();`);
}

export async function progressSeen(driver: WebDriver): Promise<string[]> {
  return driver.executeScript<string[]>('return [...(window.__progressSeen ?? [])];');
}

// Each time a bar was drawn fuller or emptier than the figure beside it.
export async function progressApart(driver: WebDriver): Promise<string[]> {
  return driver.executeScript<string[]>('return [...(window.__progressApart ?? [])];');
}

// A figure of a fraction as the window writes it ("12 %", "12%").
export const PERCENT = /\d+\s?%/;

// An instant as the window writes it with these Intl options.
export async function shownAs(driver: WebDriver, ms: number, options: Intl.DateTimeFormatOptions): Promise<string> {
  return driver.executeScript<string>(
    'return new Intl.DateTimeFormat(undefined, arguments[1]).format(new Date(arguments[0]));',
    ms,
    options,
  );
}

// A stretch of time as the window writes it with these Intl options.
export async function rangeShownAs(
  driver: WebDriver,
  from: number,
  to: number,
  options: Intl.DateTimeFormatOptions,
): Promise<string> {
  return driver.executeScript<string>(
    'return new Intl.DateTimeFormat(undefined, arguments[2]).formatRange(new Date(arguments[0]), new Date(arguments[1]));',
    from,
    to,
    options,
  );
}
