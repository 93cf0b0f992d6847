import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MeetingHits, SearchHit } from '../../src/bridge/types/search';
import { findMeeting, MEETINGS_PAGE, SearchStore, ulidTime, withMore } from '../../src/stores/search.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { meeting } from './meetings_fixtures';

const hit = (meetingId: string, turnId: string, startMs: number | null): SearchHit => ({
  meetingId,
  turnId,
  snippet: `\u0002budget\u0003 in ${turnId}`,
  startMs,
});

// A meeting of the answer holding `passages`, with the hits given.
const found = (meetingId: string, passages: number, ...turnIds: string[]): MeetingHits => ({
  meetingId,
  passages,
  hits: turnIds.map((turnId, i) => hit(meetingId, turnId, i * 1000)),
});

describe('the passages of a meeting and the page after them', () => {
  it.each([
    { shown: ['t1', 't2'], more: ['t3', 't4'], all: ['t1', 't2', 't3', 't4'] },
    { shown: ['t1', 't2'], more: ['t2', 't3'], all: ['t1', 't2', 't3'] },
    { shown: ['t1'], more: [], all: ['t1'] },
  ])('$shown then $more', ({ shown, more, all }) => {
    const hits = (ids: string[]) => ids.map((id) => hit('A', id, 0));
    expect(withMore(hits(shown), hits(more)).map((h) => h.turnId)).toEqual(all);
  });

  it('tells apart passages kept aside from an import, which have no turn, by their moment', () => {
    const aside = (startMs: number) => hit('A', '', startMs);
    const hits = withMore([aside(0), aside(1000)], [aside(1000), aside(2000), aside(3000)]);
    expect(hits.map((h) => h.startMs)).toEqual([0, 1000, 2000, 3000]);
  });
});

describe('the moment in a meeting id', () => {
  it.each([
    { id: '01ARZ3NDEKTSV4RRFFQ69G5FAV', time: 1469922850259 },
    { id: '01arz3ndektsv4rrffq69g5fav', time: 1469922850259 },
    { id: 'col_work', time: null },
    { id: '01ARZ3NDEKTSV4RRFFQ69G5FAU!', time: null },
    { id: 'UUUUUUUUUUTSV4RRFFQ69G5FAV', time: null },
  ])('$id', ({ id, time }) => {
    expect(ulidTime(id)).toBe(time);
  });
});

describe('the search store', () => {
  let bridge: FakeBridge;
  let store: SearchStore;
  const titles = new Map([
    ['A', meeting(1, { id: 'A', title: 'Budget review' })],
    ['B', meeting(2, { id: 'B', title: 'Standup' })],
  ]);

  beforeEach(() => {
    bridge = new FakeBridge({ search: [found('B', 1, 't1'), found('A', 1, 't2')] });
    store = new SearchStore(async (id) => titles.get(id) ?? null);
    store.start();
  });
  afterEach(() => {
    store.stop();
    bridge.uninstall();
  });

  it('asks once for the same words, never for blank ones, and names each meeting found', async () => {
    await store.run('budget');
    await store.run('budget');
    await store.run('   ');
    expect(bridge.callsOf('search')).toEqual([{ q: 'budget' }]);
    expect(store.groups).toEqual([]);

    await store.run('budget');
    expect(store.groups.map((group) => store.meetings.get(group.meetingId)?.title)).toEqual(['Standup', 'Budget review']);
  });

  it('shows the answer to the last words asked when an earlier answer comes late', async () => {
    let late: (found: MeetingHits[]) => void = () => {};
    bridge.on('search', ({ q }: Record<string, unknown>) =>
      q === 'old' ? new Promise((done) => (late = done)) : [found('A', 1, 'fresh')],
    );
    const first = store.run('old');
    await store.run('new');
    late([found('B', 1, 'stale')]);
    await first;
    expect(store.query).toBe('new');
    expect(store.groups.map((group) => group.hits.map((h) => h.turnId))).toEqual([['fresh']]);
    expect(store.loading).toBe(false);
  });

  it('keeps a refusal with its words, and asks again for them', async () => {
    bridge.refuse('search', 'The meeting database could not be read or written.');
    await store.run('budget');
    expect(store.error).toBe('The meeting database could not be read or written.');
    bridge.on('search', [found('A', 1, 't2')]);
    await store.run('budget');
    expect(store.error).toBeNull();
    expect(store.groups).toHaveLength(1);
  });

  it('reads more of one meeting after the passages it shows, and keeps a refusal beside it', async () => {
    bridge.on('search', ({ meetingId, offset }: Record<string, unknown>) =>
      meetingId === undefined
        ? [found('A', 5, 'a0', 'a1'), found('B', 2, 'b0')]
        : [{ meetingId, passages: 5, hits: [hit('A', `a${offset}`, 7000), hit('A', 'a3', 8000)] }],
    );
    await store.run('rain');
    expect(store.passages).toBe(7);
    await store.more('A');
    expect(bridge.callsOf('search').at(-1)).toEqual({ q: 'rain', meetingId: 'A', offset: 2 });
    expect(store.groups.map((group) => [group.meetingId, group.passages, group.hits.map((h) => h.turnId)])).toEqual([
      ['A', 5, ['a0', 'a1', 'a2', 'a3']],
      ['B', 2, ['b0']],
    ]);

    bridge.refuse('search', 'The meeting database could not be read or written.');
    await store.more('B');
    const b = store.groups[1]!;
    expect([b.moreError, b.loadingMore, b.hits.length]).toEqual([
      'The meeting database could not be read or written.',
      false,
      1,
    ]);
    expect(store.error).toBeNull();

    // A meeting that holds no more than it shows (it changed) offers no more.
    bridge.on('search', []);
    await store.more('B');
    expect(store.groups.map((group) => [group.passages, group.moreError])).toEqual([
      [5, null],
      [1, null],
    ]);
  });

  it('drops a page of more that comes after other words were asked', async () => {
    let late: (found: MeetingHits[]) => void = () => {};
    bridge.on('search', ({ q, meetingId }: Record<string, unknown>) =>
      meetingId ? new Promise((done) => (late = done)) : q === 'rain' ? [found('A', 9, 'a0')] : [found('B', 1, 'b0')],
    );
    await store.run('rain');
    const more = store.more('A');
    await store.run('snow');
    late([found('A', 9, 'a1')]);
    await more;
    expect(store.groups.map((group) => [group.meetingId, group.hits.length, group.loadingMore])).toEqual([
      ['B', 1, false],
    ]);
  });

  it('shows every meeting of a word said everywhere a page at a time, each with its first passages', async () => {
    // The first answer carries every meeting's count, and passages for a
    // page of them; a next page, only the meetings it names.
    const ids = Array.from({ length: MEETINGS_PAGE + 3 }, (_, n) => `M${n}`);
    bridge.on('search', ({ meetingIds }: Record<string, unknown>) =>
      meetingIds === undefined
        ? ids.map((id, n) => (n < MEETINGS_PAGE ? found(id, n + 1, `${id}-0`) : found(id, n + 1)))
        : (meetingIds as string[]).map((id) => found(id, ids.indexOf(id) + 1, `${id}-0`)),
    );
    const looked: string[] = [];
    store.stop();
    store = new SearchStore(async (id) => (looked.push(id), null));
    await store.run('rain');
    expect([store.groups.length, store.shown, store.passages]).toEqual([53, 50, (53 * 54) / 2]);
    expect(looked).toHaveLength(50);

    await store.moreMeetings();
    expect(bridge.callsOf('search').at(-1)).toEqual({ q: 'rain', meetingIds: ['M50', 'M51', 'M52'] });
    expect(store.shown).toBe(53);
    expect(looked).toHaveLength(53);
    expect(store.visible.map((group) => [group.passages, group.hits.map((h) => h.turnId)])).toEqual(
      ids.map((id, n) => [n + 1, [`${id}-0`]]),
    );

    // A refusal leaves the next meetings unshown, its sentence beside the control.
    await store.run('snow');
    bridge.refuse('search', 'The meeting database could not be read or written.');
    await store.moreMeetings();
    expect([store.shown, store.loadingMeetings, store.meetingsError]).toEqual([
      50,
      false,
      'The meeting database could not be read or written.',
    ]);
    expect(store.error).toBeNull();
  });

  it('names a meeting of the results again when it changes', async () => {
    await store.run('budget');
    titles.set('A', meeting(1, { id: 'A', title: 'Budget, final' }));
    bridge.emit('meeting://updated', { id: 'A' });
    bridge.emit('meeting://updated', { id: 'elsewhere' });
    await settle();
    await store.idle();
    expect(store.meetings.get('A')?.title).toBe('Budget, final');
    expect(store.meetings.has('elsewhere')).toBe(false);
  });
});

describe('finding a meeting the list has not read', () => {
  it('reads the meetings that started within a day of the moment its id was made', async () => {
    const id = '01ARZ3NDEKTSV4RRFFQ69G5FAV';
    const found = meeting(1, { id, startedAt: 1469922850259 + 60_000 });
    const bridge = new FakeBridge({ list_meetings: [meeting(2), found] });
    expect(await findMeeting(id)).toEqual(found);
    expect(bridge.callsOf('list_meetings')).toEqual([
      { query: { since: 1469922850259 - 86_400_000, until: 1469922850259 + 86_400_000 } },
    ]);
    expect(await findMeeting('col_work')).toBeNull();
    bridge.uninstall();
  });
});
