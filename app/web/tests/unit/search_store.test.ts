import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { SearchHit } from '../../src/bridge/types/search';
import { findMeeting, groupByMeeting, SearchStore, ulidTime } from '../../src/stores/search.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { meeting } from './meetings_fixtures';

const hit = (meetingId: string, turnId: string, startMs: number | null): SearchHit => ({
  meetingId,
  turnId,
  snippet: `\u0002budget\u0003 in ${turnId}`,
  startMs,
});

describe('grouping the hits', () => {
  it('puts the meeting of the best hit first and each meeting\'s hits in the order they were said', () => {
    const groups = groupByMeeting([hit('B', 't1', 9000), hit('A', 't2', 500), hit('B', 't3', null), hit('B', 't4', 100)]);
    expect(groups.map((group) => [group.meetingId, group.hits.map((h) => h.turnId)])).toEqual([
      ['B', ['t4', 't1', 't3']],
      ['A', ['t2']],
    ]);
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
    bridge = new FakeBridge({ search: [hit('B', 't1', 1000), hit('A', 't2', 2000)] });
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
    expect(store.hits).toEqual([]);

    await store.run('budget');
    expect(store.groups.map((group) => store.meetings.get(group.meetingId)?.title)).toEqual(['Standup', 'Budget review']);
  });

  it('shows the answer to the last words asked when an earlier answer comes late', async () => {
    let late: (hits: SearchHit[]) => void = () => {};
    bridge.on('search', ({ q }: Record<string, unknown>) =>
      q === 'old' ? new Promise((done) => (late = done)) : [hit('A', 'fresh', 0)],
    );
    const first = store.run('old');
    await store.run('new');
    late([hit('B', 'stale', 0)]);
    await first;
    expect(store.query).toBe('new');
    expect(store.hits.map((h) => h.turnId)).toEqual(['fresh']);
    expect(store.loading).toBe(false);
  });

  it('keeps a refusal with its words, and asks again for them', async () => {
    bridge.refuse('search', 'The meeting database could not be read or written.');
    await store.run('budget');
    expect(store.error).toBe('The meeting database could not be read or written.');
    bridge.on('search', [hit('A', 't2', 0)]);
    await store.run('budget');
    expect(store.error).toBeNull();
    expect(store.hits).toHaveLength(1);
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
