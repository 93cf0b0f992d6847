import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { MarkView } from '../../src/bridge/types/detect';
import { MEETING_GONE, MeetingStore } from '../../src/stores/meeting.svelte';
import { type Handler, FakeBridge, settle } from './fake_bridge';
import type { Word } from '../../src/bridge/types/meeting';
import { detail, MEETING_ID, transcript } from './meeting_fixtures';

const WORDS: Word[] = transcript(6).words;

let bridge: FakeBridge;
let store: MeetingStore;

function mark(id: string, atMs: number, text: string | null = null): MarkView {
  return { id, meetingId: MEETING_ID, atMs, kind: text ? 'note' : 'mark', text, createdAt: 1 };
}

beforeEach(() => {
  let title: string | null = 'Budget review';
  bridge = new FakeBridge({
    get_meeting: () => detail({}, { title }),
    meeting_words: [],
    list_marks: [mark('M2', 9000), mark('M1', 2000, 'Decision')],
    meeting_marks: [
      { meetingId: 'OTHER', starred: true, tags: ['x'], openTasks: 0 },
      { meetingId: MEETING_ID, starred: true, tags: ['Budget'], openTasks: 1 },
    ],
    rename_meeting: ((args) => {
      title = String(args.title).trim();
      return title;
    }) as Handler,
  });
  store = new MeetingStore();
});

afterEach(() => {
  store.close();
  bridge.uninstall();
});

describe('opening a meeting', () => {
  it('reads its record, its marks in time order and its own star and tags, the address in any case', async () => {
    await store.open(MEETING_ID.toLowerCase());
    expect(store.detail?.meeting.title).toBe('Budget review');
    expect(store.marks.map((m) => m.id)).toEqual(['M1', 'M2']);
    expect([store.starred, store.tags]).toEqual([true, ['Budget']]);

    // Events name the meeting as stored; others' updates cost nothing.
    bridge.emit('meeting://updated', { id: 'SOMEONE_ELSE' });
    bridge.emit('meeting://updated', { id: MEETING_ID });
    bridge.emit('meeting://updated', { id: MEETING_ID });
    await settle();
    await store.idle();
    expect(bridge.callsOf('get_meeting')).toHaveLength(2);
  });

  it('shows a mark made while it records, and no other meeting’s', async () => {
    await store.open(MEETING_ID);
    bridge.emit('detect://marked', { ...mark('M3', 5000), meetingId: 'OTHER' });
    bridge.emit('detect://marked', mark('M3', 5000));
    expect(store.marks.map((m) => m.atMs)).toEqual([2000, 5000, 9000]);
  });

  it('keeps the sentence of a failed read, and takes the meeting away only when it is gone', async () => {
    await store.open(MEETING_ID);
    bridge.refuse('get_meeting', 'The meeting database could not be read or written.');
    await store.reload();
    expect(store.error).toBe('The meeting database could not be read or written.');
    expect(store.detail).not.toBeNull();
    bridge.refuse('get_meeting', MEETING_GONE);
    await store.reload();
    expect(store.detail).toBeNull();
  });

  it('drops an answer for a meeting the page has left', async () => {
    let answer: (value: unknown) => void = () => {};
    bridge.on('get_meeting', () => new Promise((resolve) => (answer = resolve)));
    const first = store.open('01JCFIRST00000000000000000');
    await settle();
    bridge.on('get_meeting', () => detail());
    await store.open(MEETING_ID);
    answer(detail({}, { id: '01JCFIRST00000000000000000', title: 'Stale' }));
    await first;
    expect(store.detail?.meeting.title).toBe('Budget review');
  });
});

// A three-hour meeting's words are most of its record: the turns come
// without them and show at once, the words follow on their own.
describe('its words', () => {
  const held = () => {
    const answers: ((words: Word[]) => void)[] = [];
    bridge.on('meeting_words', () => new Promise((resolve) => answers.push(resolve)));
    return answers;
  };

  it('come apart from the record, after it is shown', async () => {
    const answers = held();
    await store.open(MEETING_ID);
    expect(bridge.callsOf('get_meeting')).toEqual([{ id: MEETING_ID, words: false }]);
    expect(store.detail?.turns).toHaveLength(6);
    expect(store.words).toEqual([]);
    expect(bridge.callsOf('meeting_words')).toEqual([{ id: MEETING_ID }]);
    answers[0]!(WORDS);
    await settle();
    expect(store.words).toEqual(WORDS);
  });

  it('keep only the latest read of the meeting open, and stay when a read fails', async () => {
    const answers = held();
    await store.open('01JCFIRST00000000000000000');
    await store.open(MEETING_ID);
    await store.reload();
    answers[2]!(WORDS);
    answers[1]!([]);
    answers[0]!([]);
    await settle();
    expect(store.words).toEqual(WORDS);

    bridge.refuse('meeting_words', 'The meeting database could not be read or written.');
    await store.reload();
    await settle();
    expect([store.words, store.error]).toEqual([WORDS, null]);
    store.close();
    expect(store.words).toEqual([]);
  });
});

describe('changing it', () => {
  it('renames it, shows a refusal and keeps the title shown', async () => {
    await store.open(MEETING_ID);
    expect(await store.rename('  Q3 budget  ')).toBe(true);
    expect(store.detail?.meeting.title).toBe('Q3 budget');
    bridge.refuse('rename_meeting', 'A title can be at most 200 characters.');
    expect(await store.rename('x'.repeat(201))).toBe(false);
    expect(store.renameError).toBe('A title can be at most 200 characters.');
    expect(store.detail?.meeting.title).toBe('Q3 budget');
    bridge.on('rename_meeting', null);
    await store.rename('   ');
    expect(bridge.callsOf('rename_meeting').at(-1)).toEqual({ id: MEETING_ID, title: null });
  });

  it('stars at once and puts the star back when refused; tags come back as the back end cleaned them', async () => {
    await store.open(MEETING_ID);
    bridge.refuse('set_meeting_starred', MEETING_GONE);
    await store.setStarred(false);
    expect([store.starred, store.starError]).toEqual([true, MEETING_GONE]);

    bridge.on('set_meeting_tags', ['Budget', 'ops']);
    expect(await store.setTags(['Budget', '#ops', 'budget'])).toBe(true);
    expect(store.tags).toEqual(['Budget', 'ops']);
    bridge.refuse('set_meeting_tags', 'At most 20 labels.');
    expect(await store.setTags([...store.tags, 'more'])).toBe(false);
    expect([store.tags, store.tagsError]).toEqual([['Budget', 'ops'], 'At most 20 labels.']);
  });
});
