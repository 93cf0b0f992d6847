import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import CalendarPage from '../../src/pages/calendar/CalendarPage.svelte';
import { dayHeading } from '../../src/pages/calendar/words';
import { CalendarStore } from '../../src/stores/calendar.svelte';
import { listing, march, upcoming } from './calendar_fixtures';
import { FakeBridge, settle } from './fake_bridge';

let bridge: FakeBridge;

// Monday 2 March 2026, 09:10 local: the first meeting below is under way.
const NOW = march(2, 9, 10);

async function shown(params: string[] = []) {
  const store = new CalendarStore();
  const view = render(CalendarPage, { props: { params, store } });
  await settle();
  return { ...view, store };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  bridge = new FakeBridge();
  window.location.hash = '#/calendar';
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

describe('the calendar page', () => {
  it('lists a week from today by day, each meeting with what the back end cleaned for it', async () => {
    const names = ['Ann', 'Bo', 'Cy', 'Dee', 'Ed'];
    bridge.on(
      'list_upcoming_meetings',
      listing([
        upcoming(0, { title: 'Standup', autoRecord: true, attendees: names }),
        upcoming(1, { title: null, sourceApp: null, suppliedBy: 'planner' }),
        upcoming(2, { title: '<img src=x onerror=alert(1)>' }),
        upcoming(7, { title: 'Next Monday' }),
      ]),
    );
    const { container } = await shown();

    expect(bridge.callsOf('list_upcoming_meetings')).toEqual([{ from: march(2, 0), until: march(9, 0) }]);
    const days = screen.getAllByRole('heading', { level: 2 });
    expect(days.map((day) => day.textContent?.trim().replace(/\s+/g, ' '))).toEqual([
      `${dayHeading(march(2, 0))} Today`,
      dayHeading(march(3, 0)),
      dayHeading(march(4, 0)),
    ]);
    expect(screen.queryByText('Next Monday')).toBeNull();

    const monday = within(days[0]!.closest('section')!);
    expect(monday.getByText('Now')).toBeInTheDocument();
    expect(monday.getByText('Records automatically')).toBeInTheDocument();
    expect(monday.getByText('calendar-agent', { selector: 'bdi' }).parentElement).toHaveTextContent('From calendar-agent');
    expect(monday.getByText('zoom')).toBeInTheDocument();

    const tuesday = within(days[1]!.closest('section')!);
    expect(tuesday.getByText('Untitled meeting')).toBeInTheDocument();
    expect(tuesday.getByText('planner', { selector: 'bdi' }).parentElement).toHaveTextContent('From planner');
    expect(tuesday.queryByText('Records automatically')).toBeNull();

    expect(screen.getByText('<img src=x onerror=alert(1)>')).toBeInTheDocument();
    expect(container.querySelector('img')).toBeNull();
  });

  it('folds a long list of attendees into "and N more", which unfolds and folds again', async () => {
    bridge.on('list_upcoming_meetings', [upcoming(0, { attendees: ['Ann', 'Bo', 'Cy', 'Dee', 'Ed'] })]);
    await shown();
    const more = screen.getByRole('button', { name: 'and 2 more' });
    const line = more.parentElement!;
    expect(line).toHaveTextContent(/^Ann, Bo, Cy and 2 more$/);

    await userEvent.click(more);
    expect(line).toHaveTextContent(/^Ann, Bo, Cy, Dee,? and Ed Show fewer$/);
    await userEvent.click(screen.getByRole('button', { name: 'Show fewer' }));
    expect(screen.getByRole('button', { name: 'and 2 more' })).toBeInTheDocument();
  });

  it('puts each attendee and the agent in an isolate of its own, each name clamped', async () => {
    const long = 'A'.repeat(150);
    bridge.on('list_upcoming_meetings', [
      upcoming(0, { attendees: [long, 'Mallory\u202Eevil', 'Bob'], sourceApp: 'Z'.repeat(150), suppliedBy: 'cal\u202Eevil' }),
    ]);
    const { container } = await shown();
    const line = container.querySelector('.people')!;
    const isolated = [...line.querySelectorAll('bdi')].map((bdi) => bdi.textContent);
    expect(isolated).toEqual([`${'A'.repeat(140)}…`, 'Mallory\u202Eevil', 'Bob']);
    // The page's own words between the names stand outside every isolate.
    const own = [...line.childNodes].filter((node) => node.nodeType === Node.TEXT_NODE).map((node) => node.textContent);
    expect(own.join('')).toMatch(/^,\s*,? and\s*$/);
    expect(container.querySelector('.where')).toHaveTextContent(`${'Z'.repeat(140)}…`);
    expect(container.querySelector('.supplier bdi')).toHaveTextContent('cal\u202Eevil');
  });

  it('moves the window by its own length, back to today, and to another length, through the address', async () => {
    bridge.on('list_upcoming_meetings', []);
    const { rerender } = await shown(['2026-03-09', '14']);
    expect(bridge.callsOf('list_upcoming_meetings')).toEqual([{ from: march(9, 0), until: march(23, 0) }]);

    await userEvent.click(screen.getByRole('button', { name: 'Later days' }));
    expect(window.location.hash).toBe('#/calendar?from=2026-03-23&days=14');
    await userEvent.click(screen.getByRole('button', { name: 'Earlier days' }));
    expect(window.location.hash).toBe('#/calendar?from=2026-02-23&days=14');
    await userEvent.click(screen.getByRole('button', { name: 'Today' }));
    expect(window.location.hash).toBe('#/calendar?from=2026-03-02&days=14');
    await userEvent.selectOptions(screen.getByLabelText('Days shown'), '1 day');
    expect(window.location.hash).toBe('#/calendar?from=2026-03-09&days=1');

    await rerender({ params: ['2026-03-09', '1'] });
    await settle();
    expect(bridge.callsOf('list_upcoming_meetings').at(-1)).toEqual({ from: march(9, 0), until: march(10, 0) });
    expect(screen.getByText('No meetings this day')).toBeInTheDocument();
  });

  it.each([
    ['a day that does not exist', ['2026-02-30', '7']],
    ['a length not offered', ['2026-03-02', '90']],
  ])('reads %s in the address as a week from today', async (_, params) => {
    bridge.on('list_upcoming_meetings', []);
    await shown(params);
    expect(bridge.callsOf('list_upcoming_meetings')).toEqual([{ from: march(2, 0), until: march(9, 0) }]);
  });

  it('shows a refused read with Try again, which reads the window again', async () => {
    bridge.refuse('list_upcoming_meetings', 'The meeting database could not be read or written.');
    await shown();
    expect(screen.getByRole('alert')).toHaveTextContent('The meeting database could not be read or written.');

    bridge.on('list_upcoming_meetings', [upcoming(0, { title: 'Standup' })]);
    await userEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(screen.getByText('Standup')).toBeInTheDocument();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('reads the window again when the window comes back into focus', async () => {
    bridge.on('list_upcoming_meetings', []);
    await shown();
    expect(screen.getByText('No meetings in these days')).toBeInTheDocument();

    bridge.on('list_upcoming_meetings', [upcoming(0, { title: 'Added by an agent' })]);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(screen.getByText('Added by an agent')).toBeInTheDocument();
  });
});
