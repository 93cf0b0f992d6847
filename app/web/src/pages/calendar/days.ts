// The calendar's days: a day is named by its local date ("2026-03-02", as
// the page's address carries it) and runs from one local midnight to the
// next, so a day with a clock change is 23 or 25 hours long, as it is for
// the person.
import type { UpcomingView } from '../../bridge/types/calendar';

// The lengths of window the page offers, in days. The back end lists at
// most 62 days at once.
export const SPANS = [1, 7, 14, 30] as const;
export const DEFAULT_SPAN = 7;

const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

// The local midnight that begins the day, or null for a key that names no day.
export function dayStart(key: string): number | null {
  const parts = DAY_KEY.exec(key);
  if (!parts) return null;
  const [year, month, day] = [Number(parts[1]), Number(parts[2]), Number(parts[3])];
  const start = new Date(year, month - 1, day);
  // Date rolls "2026-02-30" over into March; such a key names no day.
  if (start.getFullYear() !== year || start.getMonth() !== month - 1 || start.getDate() !== day) return null;
  return start.getTime();
}

// The local day an instant falls on.
export function dayOf(ms: number): string {
  const at = new Date(ms);
  const two = (n: number) => String(n).padStart(2, '0');
  return `${String(at.getFullYear()).padStart(4, '0')}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
}

export function addDays(key: string, days: number): string {
  const start = new Date(dayStart(key) ?? 0);
  return dayOf(new Date(start.getFullYear(), start.getMonth(), start.getDate() + days).getTime());
}

// The window's bounds for the back end: from the first day's midnight to
// the midnight after its last day.
export function windowOf(first: string, days: number): { from: number; until: number } {
  return { from: dayStart(first) ?? 0, until: dayStart(addDays(first, days)) ?? 0 };
}

interface DayGroup {
  day: string;
  start: number;
  meetings: UpcomingView[];
}

// The meetings under the day each starts on, in the back end's order.
export function byDay(meetings: UpcomingView[]): DayGroup[] {
  const groups: DayGroup[] = [];
  for (const meeting of meetings) {
    const day = dayOf(meeting.startsAt);
    const last = groups.at(-1);
    if (last?.day === day) last.meetings.push(meeting);
    else groups.push({ day, start: dayStart(day) ?? meeting.startsAt, meetings: [meeting] });
  }
  return groups;
}
