// Upcoming meetings behind a fake `list_upcoming_meetings` that lists as the
// back end does: a start at or after `from` and before `until`, by start
// then id. The calendar's tests run in Berlin's time zone, whose clocks go
// forward on 29 March 2026.
import type { UpcomingView } from '../../src/bridge/types/calendar';

process.env.TZ = 'Europe/Berlin';

// Local 09:00 on the given day of March 2026.
export function march(day: number, hour = 9, minute = 0): number {
  return new Date(2026, 2, day, hour, minute).getTime();
}

export function upcoming(n: number, fields: Partial<UpcomingView> = {}): UpcomingView {
  const startsAt = fields.startsAt ?? march(2 + n);
  return {
    id: `up-${String(n).padStart(3, '0')}`,
    title: `Meeting ${n}`,
    startsAt,
    endsAt: startsAt + 30 * 60_000,
    sourceApp: 'zoom',
    attendees: [],
    autoRecord: false,
    suppliedBy: 'calendar-agent',
    ...fields,
  };
}

export function listing(rows: UpcomingView[]) {
  return (args: Record<string, unknown>): UpcomingView[] => {
    const from = args.from as number;
    const until = args.until as number;
    return rows
      .filter((row) => row.startsAt >= from && row.startsAt < until)
      .sort((a, b) => a.startsAt - b.startsAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  };
}
