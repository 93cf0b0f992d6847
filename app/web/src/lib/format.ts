// Figures as a person reads them, in their locale: dates and times through
// Intl, durations as clock time, sizes in bytes' usual units.

// Each Intl formatter holds one of ICU's own, tens of kilobytes outside the
// script's heap that the collector neither counts nor hurries to free: made
// for every row of a long list scrolled through, they held hundreds of
// megabytes. So each style is made once per locale and kept.
function madeOnce<F>(make: (locale?: string) => F): (locale?: string) => F {
  const made = new Map<string | undefined, F>();
  return (locale) => {
    let format = made.get(locale);
    if (format === undefined) {
      format = make(locale);
      made.set(locale, format);
    }
    return format;
  };
}

const dateTimeFormat = madeOnce(
  (locale) => new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }),
);
const dateFormat = madeOnce((locale) => new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }));
const timeFormat = madeOnce((locale) => new Intl.DateTimeFormat(locale, { timeStyle: 'short' }));
const numberFormat = madeOnce((locale) => new Intl.NumberFormat(locale));
const tenthsFormat = madeOnce((locale) => new Intl.NumberFormat(locale, { maximumFractionDigits: 1 }));
const wholeFormat = madeOnce((locale) => new Intl.NumberFormat(locale, { maximumFractionDigits: 0 }));
const percentFormat = madeOnce(
  (locale) => new Intl.NumberFormat(locale, { style: 'percent', maximumFractionDigits: 0 }),
);

// "4:05" or "1:02:09" for a count of milliseconds; a running clock.
export function clock(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  const two = (n: number) => String(n).padStart(2, '0');
  return hours > 0 ? `${hours}:${two(minutes)}:${two(seconds)}` : `${minutes}:${two(seconds)}`;
}

// "45 min", "1 h 5 min", "30 s": a finished meeting's length. Seconds are
// whole ones, as the clock beside a player counts them (20.6 s is "20 s"
// where the player says 0:20); minutes are the nearest, as the notes
// folder's meeting pages write them.
export function duration(ms: number): string {
  const length = Math.max(0, ms);
  const seconds = Math.floor(length / 1000);
  if (seconds < 60) return `${seconds} s`;
  const minutes = Math.floor((length + 30_000) / 60_000);
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours} h` : `${hours} h ${rest} min`;
}

// A moment (Unix milliseconds) as date and time in the person's locale.
export function dateTime(ms: number, locale?: string): string {
  return dateTimeFormat(locale).format(new Date(ms));
}

export function date(ms: number, locale?: string): string {
  return dateFormat(locale).format(new Date(ms));
}

// "590 MB", "1.2 GB", "512 kB" (powers of 1000, as disks count).
export function bytes(count: number, locale?: string): string {
  const units = ['B', 'kB', 'MB', 'GB', 'TB'];
  let value = Math.max(0, count);
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit++;
  }
  const digits = unit === 0 || value >= 100 ? 0 : 1;
  return `${(digits === 0 ? wholeFormat : tenthsFormat)(locale).format(value)} ${units[unit]}`;
}

// "42 %" for a fraction from 0 to 1.
export function percent(fraction: number, locale?: string): string {
  return percentFormat(locale).format(Math.min(1, Math.max(0, fraction)));
}

// "460 MB", "1.8 GB", "1 GB": a size as the back end's own sentences write
// it (binary units, tenths cut off, not rounded), so the figures beside a
// model agree with the sentences the program says about it. Below 1 MB,
// where the program says nothing, "628 kB" rather than "0 MB".
export function sizeText(count: number, locale?: string): string {
  const mib = 1024 * 1024;
  const gib = 1024 * mib;
  const value = Math.max(0, count);
  if (value > 0 && value < mib) {
    return `${numberFormat(locale).format(Math.max(1, Math.floor(value / 1024)))} kB`;
  }
  if (value < gib) return `${numberFormat(locale).format(Math.floor(value / mib))} MB`;
  const tenths = Math.floor((value * 10) / gib);
  return `${tenthsFormat(locale).format(tenths / 10)} GB`;
}

// A figure of room needed, rounded up to what `sizeText` shows (whole
// megabytes, tenths of a gigabyte), so that the room named is room enough.
export function roomText(count: number, locale?: string): string {
  const mib = 1024 * 1024;
  const gib = 1024 * mib;
  const value = Math.max(0, count);
  const shown = value < gib ? Math.ceil(value / mib) * mib : Math.ceil((value * 10) / gib) * (gib / 10);
  return sizeText(shown, locale);
}

// "1 meeting", "1,204 meetings".
export function meetingCount(count: number, locale?: string): string {
  return `${wholeNumber(count, locale)} ${count === 1 ? 'meeting' : 'meetings'}`;
}

// "10,000": a count with the locale's grouping.
export function wholeNumber(count: number, locale?: string): string {
  return numberFormat(locale).format(count);
}

// "2:35 PM" for a moment later today, with its date otherwise: when a pause
// or a wait ends.
export function laterMoment(ms: number, now = Date.now(), locale?: string): string {
  const sameDay = new Date(ms).toDateString() === new Date(now).toDateString();
  if (!sameDay) return dateTime(ms, locale);
  return timeFormat(locale).format(new Date(ms));
}
