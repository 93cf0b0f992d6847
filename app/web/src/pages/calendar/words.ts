// How the calendar page words its days, times and people, in the person's
// locale through Intl.

export const UNTITLED = 'Untitled meeting';

// Names shown before the rest fold into "and N more".
export const ATTENDEES_SHOWN = 3;

const dayFormat = (locale?: string) =>
  new Intl.DateTimeFormat(locale, { weekday: 'long', day: 'numeric', month: 'long' });
const timeFormat = (locale?: string) => new Intl.DateTimeFormat(locale, { timeStyle: 'short' });

// "Monday 2 March": a day's heading.
export function dayHeading(ms: number, locale?: string): string {
  return dayFormat(locale).format(new Date(ms));
}

// "2 – 8 Mar 2026" for the window's first and last day (one day alone
// reads "2 Mar 2026").
export function windowWords(firstDay: number, lastDay: number, locale?: string): string {
  const format = new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', year: 'numeric' });
  return format.formatRange(new Date(firstDay), new Date(lastDay));
}

// "09:30 – 10:15"; a meeting that ends on a later day names that day's
// date too, and one without an end shows only its start.
export function meetingTime(startsAt: number, endsAt: number | null, locale?: string): string {
  if (endsAt === null || endsAt <= startsAt) return timeFormat(locale).format(new Date(startsAt));
  const start = new Date(startsAt);
  const end = new Date(endsAt);
  const sameDay = start.toDateString() === end.toDateString();
  const format = sameDay
    ? timeFormat(locale)
    : new Intl.DateTimeFormat(locale, { day: 'numeric', month: 'short', hour: 'numeric', minute: '2-digit' });
  return format.formatRange(start, end);
}

// A piece of the attendees' line: a name, or the page's own words between
// the names.
export interface AttendeePart {
  readonly name: boolean;
  readonly text: string;
}

// "Ann, Bo and Cy" in pieces, so that each name stands in an isolate of its
// own and a name holding an override never turns the page's ", and" around.
// A folded list only parts the names with commas ("Ann, Bo, Cy" and the
// control for the rest).
export function attendeeParts(names: string[], folded: boolean, locale?: string): AttendeePart[] {
  if (folded) return names.flatMap((text, i) => [...(i > 0 ? [{ name: false, text: ', ' }] : []), { name: true, text }]);
  return new Intl.ListFormat(locale, { type: 'conjunction' })
    .formatToParts(names)
    .map((part) => ({ name: part.type === 'element', text: part.value }));
}

// "and 4 more": the control that unfolds the names not shown.
export function moreWords(count: number, locale?: string): string {
  return `and ${new Intl.NumberFormat(locale).format(count)} more`;
}
