import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { KEPT_AROUND_VIEW, MeetingsStore, PAGE_SIZE } from '../../src/stores/meetings.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { FakeLibrary, meeting, START } from './meetings_fixtures';

let bridge: FakeBridge;
let store: MeetingsStore;

function started(library: FakeLibrary): MeetingsStore {
  bridge.on('list_meetings', library.list);
  store = new MeetingsStore();
  store.start();
  return store;
}

beforeEach(() => {
  bridge = new FakeBridge();
});

afterEach(() => {
  store?.stop();
  bridge.uninstall();
});

describe('paging', () => {
  it('reads the first page only, then each next page from the last start, until the library ends', async () => {
    // Three meetings share the start at the first page's end, so a page that
    // asked "before that start" would lose one and "up to it" would double them.
    const rows = Array.from({ length: 120 }, (_, i) => meeting(i));
    for (const n of [48, 49, 50]) rows[n] = meeting(n, { startedAt: START - 48 * 86_400_000 });
    started(new FakeLibrary(rows));
    await settle();
    expect(bridge.callsOf('list_meetings')).toEqual([{ query: { limit: PAGE_SIZE } }]);
    expect(store.rows).toHaveLength(PAGE_SIZE);
    expect(store.hasMore).toBe(true);

    await store.loadMore();
    expect(bridge.callsOf('list_meetings')[1]).toEqual({
      query: { until: START - 48 * 86_400_000 + 1, limit: PAGE_SIZE + 2 },
    });
    await store.loadMore();
    expect(store.hasMore).toBe(false);
    expect(store.rows.map((row) => row.id)).toEqual(new FakeLibrary(rows).list({}).map((row) => row.id));

    await store.loadMore();
    expect(bridge.callsOf('list_meetings')).toHaveLength(3);
  });

  it('keeps the rows shown and says why when a page is refused, and reads again on reload', async () => {
    const library = new FakeLibrary([meeting(1)]);
    bridge.refuse('list_meetings', 'The library could not be read.');
    store = new MeetingsStore();
    store.start();
    await settle();
    expect(store.loaded).toBe(false);
    expect(store.error).toBe('The library could not be read.');

    bridge.on('list_meetings', library.list);
    await store.reload();
    expect(store.loaded).toBe(true);
    expect(store.error).toBeNull();
    expect(store.rows.map((row) => row.title)).toEqual(['Meeting 1']);
  });
});

describe('rows far from the view', () => {
  // A meeting with all a row shows: its speakers, their turns and a summary.
  const full = (n: number) =>
    meeting(n, {
      summary: `Summary ${n}`,
      speakers: [{ key: 'you', name: 'You', colorIdx: 0 }],
      turns: Array.from({ length: 20 }, (_, i) => ({ speakerKey: 'you', startMs: i * 1000, endMs: i * 1000 + 900 })),
    });
  const detailed = (store: MeetingsStore) => store.rows.filter((row) => row.turns.length > 0).length;

  it('let their details go, keep what places and names them, and read them again as they come near', async () => {
    const library = new FakeLibrary(Array.from({ length: 12 * PAGE_SIZE }, (_, i) => full(i)));
    started(library);
    await settle();
    while (store.hasMore) {
      await store.loadMore();
      // The view follows the end, as a person scrolling down does.
      store.showing(store.rows.length - 10, store.rows.length - 1);
    }
    await settle();
    const all = library.list({});
    // However long the list, only the rows around the view keep their details.
    expect(detailed(store)).toBeLessThanOrEqual(2 * KEPT_AROUND_VIEW + 10 + PAGE_SIZE);
    expect(store.rows.map((row) => [row.id, row.title, row.startedAt])).toEqual(
      all.map((row) => [row.id, row.title, row.startedAt]),
    );
    expect(store.rows[0]).toMatchObject({ speakers: [], turns: [], summary: null });

    // Back at the top: the first rows are read again by the starts they span.
    library.remove(meeting(3).id);
    bridge.calls.length = 0;
    store.showing(0, 10);
    await settle();
    const reads = bridge.callsOf('list_meetings') as { query: { since: number; until: number } }[];
    expect(reads.length).toBeGreaterThan(0);
    for (const { query } of reads) expect(Object.keys(query).sort()).toEqual(['since', 'until']);
    expect(store.rows.slice(0, 10)).toEqual(library.list({}).slice(0, 10));
    // The one deleted meanwhile is gone; the rows far below let theirs go.
    expect(store.rows.map((row) => row.id)).not.toContain(meeting(3).id);
    expect(store.rows.at(-1)).toMatchObject({ turns: [], summary: null, title: all.at(-1)!.title });
    expect(detailed(store)).toBeLessThanOrEqual(2 * KEPT_AROUND_VIEW + 10 + PAGE_SIZE);
  });
});

describe('"meeting://updated"', () => {
  it('reads only the named meeting again, once for a burst, by its start', async () => {
    const library = new FakeLibrary(Array.from({ length: 80 }, (_, i) => meeting(i)));
    started(library);
    await settle();
    const target = store.rows[7]!;
    library.change(target.id, { title: 'Budget review' });
    bridge.calls.length = 0;

    for (let i = 0; i < 5; i++) bridge.emit('meeting://updated', { id: target.id });
    await settle();
    await store.idle();

    expect(bridge.callsOf('list_meetings')).toEqual([
      { query: { since: target.startedAt, until: target.startedAt + 1 } },
    ]);
    expect(store.rows[7]!.title).toBe('Budget review');
    expect(store.rows).toHaveLength(PAGE_SIZE);
  });

  it('brings a new meeting in with the first page and keeps the older pages shown', async () => {
    const library = new FakeLibrary(Array.from({ length: 120 }, (_, i) => meeting(i + 1)));
    started(library);
    await settle();
    await store.loadMore();
    const shown = store.rows.length;
    const fresh = meeting(0, { title: 'Just recorded', status: 'recording' });
    library.rows.push(fresh);
    bridge.calls.length = 0;

    bridge.emit('meeting://updated', { id: fresh.id });
    await settle();
    await store.idle();

    expect(bridge.callsOf('list_meetings')).toEqual([{ query: { limit: PAGE_SIZE } }]);
    expect(store.rows[0]!.title).toBe('Just recorded');
    expect(store.rows).toHaveLength(shown + 1);
    expect(new Set(store.rows.map((row) => row.id)).size).toBe(store.rows.length);
  });

  it('takes away a meeting deleted elsewhere', async () => {
    const library = new FakeLibrary([meeting(1), meeting(2), meeting(3)]);
    started(library);
    await settle();
    library.remove(meeting(2).id);
    bridge.emit('meeting://updated', { id: meeting(2).id });
    await settle();
    await store.idle();
    expect(store.rows.map((row) => row.title)).toEqual(['Meeting 1', 'Meeting 3']);
  });
});

describe('"pipeline://progress"', () => {
  it('keeps each meeting\'s stage and fraction until a read shows it ready', async () => {
    const library = new FakeLibrary([meeting(1, { status: 'processing' }), meeting(2, { status: 'processing' })]);
    started(library);
    await settle();

    bridge.emit('pipeline://progress', { id: meeting(1).id, stage: 'transcribe', fraction: 0.25 });
    bridge.emit('pipeline://progress', { id: meeting(2).id, stage: 'audio', fraction: 0.5 });
    bridge.emit('pipeline://progress', { id: meeting(1).id, stage: 'speakers', fraction: 0.75 });
    expect(store.progress.get(meeting(1).id)).toEqual({ stage: 'speakers', fraction: 0.75 });
    expect(store.progress.get(meeting(2).id)).toEqual({ stage: 'audio', fraction: 0.5 });

    library.change(meeting(1).id, { status: 'ready' });
    bridge.emit('meeting://updated', { id: meeting(1).id });
    await settle();
    await store.idle();
    expect(store.progress.has(meeting(1).id)).toBe(false);
    expect(store.progress.has(meeting(2).id)).toBe(true);
  });
});

describe('the filter', () => {
  it('keeps the collection and the window in every read: the pages, and a meeting read again', async () => {
    const rows = Array.from({ length: 80 }, (_, i) => meeting(i, { collectionId: i % 2 ? 'col_work' : null }));
    const library = new FakeLibrary(rows);
    started(library);
    const since = START - 70 * 86_400_000;
    await store.setFilter({ collectionId: 'col_work', since });
    expect(bridge.callsOf('list_meetings').at(-1)).toEqual({
      query: { since, collectionId: 'col_work', limit: PAGE_SIZE },
    });
    expect(store.rows.every((row) => row.collectionId === 'col_work')).toBe(true);

    await store.loadMore();
    const last = library.list({ query: { collectionId: 'col_work', since } }).at(-1)!;
    expect(store.rows.at(-1)!.id).toBe(last.id);
    expect(store.hasMore).toBe(false);

    // Moved out of the collection shown: gone from the list.
    const moved = store.rows[3]!;
    library.change(moved.id, { collectionId: null });
    bridge.emit('meeting://updated', { id: moved.id });
    await settle();
    await store.idle();
    expect(bridge.callsOf('list_meetings').at(-1)).toEqual({
      query: { since: moved.startedAt, until: moved.startedAt + 1, collectionId: 'col_work' },
    });
    expect(store.rows.map((row) => row.id)).not.toContain(moved.id);
  });

  it('drops a page that answers for the filter before the last one', async () => {
    let answer: (rows: ReturnType<FakeLibrary['list']>) => void = () => {};
    const library = new FakeLibrary([meeting(1), meeting(2, { collectionId: 'col_work' })]);
    // The whole library's first page answers only after the collection's.
    bridge.on('list_meetings', (args: Record<string, unknown>) =>
      (args.query as { collectionId?: string }).collectionId
        ? library.list(args)
        : new Promise((done) => (answer = done)),
    );
    store = new MeetingsStore();
    store.start();
    const work = store.setFilter({ collectionId: 'col_work' });
    answer(library.list({}));
    await work;
    await settle();
    expect(store.rows.map((row) => row.title)).toEqual(['Meeting 2']);
  });
});

describe('the marks', () => {
  it('shows the stars and tags of the library, and a star as soon as it is stored', async () => {
    const marks = [{ meetingId: meeting(1).id, starred: false, tags: ['budget'], openTasks: 2 }];
    bridge.on('meeting_marks', () => marks);
    bridge.on('set_meeting_starred', null);
    started(new FakeLibrary([meeting(1), meeting(2)]));
    await settle();
    expect(store.marksOf(meeting(1).id)).toEqual({ starred: false, tags: ['budget'] });
    expect(store.marksOf(meeting(2).id)).toEqual({ starred: false, tags: [] });

    await store.star(meeting(2).id, true);
    expect(store.marksOf(meeting(2).id).starred).toBe(true);

    // Marks changed elsewhere come with the update.
    marks.splice(0, 1, { meetingId: meeting(1).id, starred: true, tags: [], openTasks: 0 });
    bridge.emit('meeting://updated', { id: meeting(1).id });
    await settle();
    await store.idle();
    expect(store.marksOf(meeting(1).id)).toEqual({ starred: true, tags: [] });
    expect(store.marksOf(meeting(2).id).starred).toBe(false);
  });

  it('keeps a refused star on its meeting, unchanged', async () => {
    bridge.on('meeting_marks', []);
    bridge.refuse('set_meeting_starred', 'That meeting no longer exists.');
    started(new FakeLibrary([meeting(1)]));
    await settle();
    await store.star(meeting(1).id, true);
    expect(store.starError).toEqual({ id: meeting(1).id, message: 'That meeting no longer exists.' });
    expect(store.marksOf(meeting(1).id).starred).toBe(false);
  });
});
