import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { CalendarStore } from '../../src/stores/calendar.svelte';
import { march, upcoming } from './calendar_fixtures';
import { FakeBridge, settle } from './fake_bridge';

const WEEK = { from: march(2, 0), until: march(9, 0) };
const NEXT_WEEK = { from: march(9, 0), until: march(16, 0) };

let bridge: FakeBridge;

beforeEach(() => {
  bridge = new FakeBridge();
});

afterEach(() => bridge.uninstall());

describe('the calendar store', () => {
  it('shows only the answer for the latest window when answers overtake each other', async () => {
    const answers: Record<number, (rows: unknown) => void> = {};
    bridge.on('list_upcoming_meetings', (args) => new Promise((resolve) => (answers[args.from as number] = resolve)));
    const store = new CalendarStore();
    void store.show(WEEK);
    void store.show(NEXT_WEEK);
    await settle();

    answers[NEXT_WEEK.from]!([upcoming(9)]);
    await settle();
    answers[WEEK.from]!([upcoming(1)]);
    await settle();
    expect(store.rows.map((row) => row.id)).toEqual(['up-009']);
    expect(store.window).toEqual(NEXT_WEEK);
    expect(store.loading).toBe(false);
  });

  it('asks once for the same window, and again on refresh', async () => {
    bridge.on('list_upcoming_meetings', [upcoming(1)]);
    const store = new CalendarStore();
    await store.show(WEEK);
    await store.show({ ...WEEK });
    expect(bridge.callsOf('list_upcoming_meetings')).toEqual([WEEK]);
    await store.refresh();
    expect(bridge.callsOf('list_upcoming_meetings')).toHaveLength(2);
  });

  it('keeps the rows shown when a refresh is refused, and clears the sentence on the next answer', async () => {
    bridge.on('list_upcoming_meetings', [upcoming(1)]);
    const store = new CalendarStore();
    await store.show(WEEK);
    bridge.refuse('list_upcoming_meetings', 'The meeting database could not be read or written.');
    await store.refresh();
    expect(store.error).toBe('The meeting database could not be read or written.');
    expect(store.rows).toHaveLength(1);
    expect(store.loaded).toBe(true);

    bridge.on('list_upcoming_meetings', []);
    await store.refresh();
    expect(store.error).toBeNull();
    expect(store.rows).toEqual([]);
  });
});
