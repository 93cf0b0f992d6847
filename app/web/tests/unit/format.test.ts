import { afterEach, describe, expect, it } from 'vitest';
import { bytes, clock, date, dateTime, duration, laterMoment, meetingCount, percent, roomText, sizeText } from '../../src/lib/format';

describe('duration', () => {
  it.each([
    [0, '0 s'],
    [20_600, '20 s'],
    [59_999, '59 s'],
    [60_000, '1 min'],
    [89_999, '1 min'],
    [90_000, '2 min'],
    [3_569_999, '59 min'],
    [3_570_000, '1 h'],
    [3_900_000, '1 h 5 min'],
  ])('writes %i ms as %s', (ms, text) => {
    expect(duration(ms)).toBe(text);
  });

  // A meeting's header and its player show the same length.
  it.each([999, 20_600, 45_500, 59_999])('agrees with the clock below a minute (%i ms)', (ms) => {
    expect(duration(ms)).toBe(`${Number(clock(ms).split(':')[1])} s`);
  });
});

const real = { DateTimeFormat: Intl.DateTimeFormat, NumberFormat: Intl.NumberFormat };

afterEach(() => {
  Object.assign(Intl, real);
});

// Counts the formatters made of `name` from now on.
function counted(name: keyof typeof real): { made: number } {
  const count = { made: 0 };
  const Real = real[name] as new (...args: unknown[]) => object;
  Object.assign(Intl, {
    [name]: class extends Real {
      constructor(...args: unknown[]) {
        super(...args);
        count.made++;
      }
    },
  });
  return count;
}

describe('formatters', () => {
  // Each of ICU's formatters costs tens of kilobytes the collector does not
  // see: a list scrolled through 10,000 rows must not make one per row.
  it('are made once per style and locale however many figures are written', () => {
    const dates = counted('DateTimeFormat');
    const numbers = counted('NumberFormat');
    const at = Date.UTC(2026, 2, 4, 9, 30);
    const texts = new Set<string>();
    for (let i = 0; i < 3; i++) {
      for (const locale of ['en-GB', 'de-DE']) {
        texts.add(dateTime(at, locale));
        texts.add(date(at, locale));
        texts.add(laterMoment(at + 60_000, at, locale));
        texts.add(bytes(1_234_567, locale));
        texts.add(bytes(512, locale));
        texts.add(percent(0.42, locale));
        texts.add(sizeText(2 ** 31 - 1, locale));
        texts.add(meetingCount(1204, locale));
      }
    }
    // Each style once for each of the two locales, in the first round only.
    expect(dates.made).toBe(2 * 3);
    expect(numbers.made).toBe(2 * 4);
    for (const text of ['1,204 meetings', '1.204 meetings', '1.2 MB', '1,2 MB', '512 B', '42%', '1.9 GB'])
      expect(texts).toContain(text);
  });

  it('names room needed rounded up to the figure it shows', () => {
    const mib = 1024 * 1024;
    const cases: [number, string][] = [
      [24 * mib, '24 MB'],
      [23 * mib + 1, '24 MB'],
      [1023 * mib + 1, '1 GB'],
      [1.7 * 1024 * mib + 1, '1.8 GB'],
    ];
    for (const [count, shown] of cases) expect(roomText(count, 'en-GB')).toBe(shown);
  });
});
