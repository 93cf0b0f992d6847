// The due date as the task editor reads and writes it: a local day
// "2026-10-27", optionally followed by a time "09:30". Only these forms are
// accepted, as the back end reads them; a day the calendar lacks
// (2026-02-30) is refused here rather than sent.
import type { DueArg } from '../../bridge/types/tasks';

// Why a due date typed is refused, naming the field and the form it takes,
// shown by the example the empty field shows.
export function dueFormRefused(example: string): string {
  return `Type Due as year-month-day, with a time as hours:minutes if it has one, like ${example}.`;
}
export function dueDayRefused(example: string): string {
  return `Due names a day or a time the calendar does not have. Type it like ${example}.`;
}

type DueReading = { due: DueArg | null } | { error: string };

const FORM = /^(\d{4})-(\d{2})-(\d{2})(?:\s+(\d{2}):(\d{2}))?$/;

function realDay(year: number, month: number, day: number): boolean {
  const probe = new Date(year, month - 1, day);
  return probe.getFullYear() === year && probe.getMonth() === month - 1 && probe.getDate() === day;
}

export function readDue(text: string, example: string): DueReading {
  const trimmed = text.trim();
  if (!trimmed) return { due: null };
  const found = FORM.exec(trimmed);
  if (!found) return { error: dueFormRefused(example) };
  const [, year, month, day, hour, minute] = found;
  if (!realDay(Number(year), Number(month), Number(day))) return { error: dueDayRefused(example) };
  const date = `${year}-${month}-${day}`;
  if (hour === undefined || minute === undefined) return { due: { date } };
  if (Number(hour) > 23 || Number(minute) > 59) return { error: dueDayRefused(example) };
  return { due: { date, time: `${hour}:${minute}` } };
}

const two = (n: number) => String(n).padStart(2, '0');

// What the editor shows for a task's due instant (local time).
export function dueText(dueAt: number | null, allDay: boolean): string {
  if (dueAt === null) return '';
  const at = new Date(dueAt);
  const day = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  return allDay ? day : `${day} ${two(at.getHours())}:${two(at.getMinutes())}`;
}

// The form shown in the empty field: tomorrow at half past nine, so the
// example is never a day gone by.
export function dueExample(now: number): string {
  const at = new Date(now);
  return dueText(new Date(at.getFullYear(), at.getMonth(), at.getDate() + 1, 9, 30).getTime(), false);
}
