// How the calendar page words its days, times and people, in the person's
// locale through Intl.
import { type Sentence, sentence } from '../../lib/outside_text';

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

// "Ann, Bo and Cy", each name in an isolate of its own, so that a name
// holding an override never turns the page's ", and" around. A folded list
// only parts the names with commas ("Ann, Bo, Cy" and the control for the
// rest).
export function attendeeSentence(names: string[], folded: boolean, locale?: string): Sentence {
  if (folded) return sentence(['', ...names.slice(1).map(() => ', '), ''], ...names);
  const words = [''];
  for (const part of new Intl.ListFormat(locale, { type: 'conjunction' }).formatToParts(names)) {
    if (part.type === 'element') words.push('');
    else words[words.length - 1] += part.value;
  }
  return sentence(words, ...names);
}

// "and 4 more": the control that unfolds the names not shown.
export function moreWords(count: number, locale?: string): string {
  return `and ${new Intl.NumberFormat(locale).format(count)} more`;
}
