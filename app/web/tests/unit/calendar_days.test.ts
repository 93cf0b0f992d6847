import { describe, expect, it } from 'vitest';
import { addDays, byDay, dayOf, dayStart, windowOf } from '../../src/pages/calendar/days';
import { meetingTime } from '../../src/pages/calendar/words';
import { march, upcoming } from './calendar_fixtures';

const HOUR = 3_600_000;

describe('calendar days', () => {
  it.each([
    ['2026-03-02', march(2, 0)],
    ['2024-02-29', new Date(2024, 1, 29).getTime()],
    ['2026-02-29', null],
    ['2026-13-01', null],
    ['2026-3-2', null],
    ['', null],
  ])('the day %j begins at %s', (key, start) => {
    expect(dayStart(key)).toBe(start);
  });

  it.each([
    ['2026-03-30', 2, '2026-04-01'],
    ['2026-12-31', 1, '2027-01-01'],
    ['2026-03-01', -1, '2026-02-28'],
    ['2026-03-28', 1, '2026-03-29'],
  ])('%s and %i days is %s', (day, days, expected) => {
    expect(addDays(day, days)).toBe(expected);
  });

  it('gives a window across the clock change the hours its local days have', () => {
    const { from, until } = windowOf('2026-03-28', 2);
    expect(from).toBe(march(28, 0));
    expect(until - from).toBe(47 * HOUR);
    // The hour before midnight still belongs to the day.
    expect(dayOf(until - 1)).toBe('2026-03-29');
  });

  it('groups meetings under the local day they start on, keeping their order', () => {
    const late = upcoming(1, { startsAt: march(3, 23, 30) });
    const groups = byDay([upcoming(0), late, upcoming(2, { startsAt: march(4, 0, 0) })]);
    expect(groups.map((group) => [group.day, group.meetings.map((m) => m.id)])).toEqual([
      ['2026-03-02', ['up-000']],
      ['2026-03-03', ['up-001']],
      ['2026-03-04', ['up-002']],
    ]);
    expect(groups[1]!.start).toBe(march(3, 0));
  });

  it.each([
    ['one day', march(2), null, '09:00'],
    ['a morning', march(2), march(2, 10, 15), '09:00–10:15'],
    ['past midnight', march(2, 23), march(3, 1), '2 Mar, 23:00–3 Mar, 01:00'],
  ])('words the time of %s', (_, start, end, words) => {
    // ICU versions differ in the spaces around the dash.
    expect(meetingTime(start, end, 'en-GB').replace(/\s*–\s*/g, '–').replace(/\s+/g, ' ')).toBe(words);
  });
});
