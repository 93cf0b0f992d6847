import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { RedetectView } from '../../src/bridge/types/speakers';
import { mergeTargets, redetectWords, talkShares } from '../../src/pages/meeting/sections/speakers/speaker_facts';
import { SpeakersStore } from '../../src/stores/speakers.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { ANNA, MEETING_ID, SPEAKERS } from './speakers_fixtures';

describe('what the speaker list works out', () => {
  it('shares the talk by speaker over every turn, a turn without a speaker counting as unknown', () => {
    const shares = talkShares([
      { id: 'a', trackKind: 'mic', speakerKey: 'mic:0', startMs: 0, endMs: 30_000, text: '' },
      { id: 'b', trackKind: 'system', speakerKey: 'sys:0', startMs: 10_000, endMs: 20_000, text: '' },
      { id: 'c', trackKind: 'mixed', speakerKey: null, startMs: 30_000, endMs: 40_000, text: '' },
      // A turn that ends before it starts adds nothing.
      { id: 'd', trackKind: 'system', speakerKey: 'sys:0', startMs: 5_000, endMs: 1_000, text: '' },
    ]);
    expect(Object.fromEntries(shares)).toEqual({ 'mic:0': 0.6, 'sys:0': 0.2, unknown: 0.2 });
    expect(Object.fromEntries(talkShares([]))).toEqual({});
  });

  it('offers to fold a speaker only into another of its own track', () => {
    const of = (key: string) => mergeTargets(SPEAKERS.find((s) => s.key === key)!, SPEAKERS).map((s) => s.key);
    expect(of('sys:0')).toEqual(['sys:1']);
    expect(of('mic:0')).toEqual([]);
    const imported = { key: 'imp:1', name: 'Dana', colorIdx: null, state: 'from_transcript' };
    expect(mergeTargets(imported, [...SPEAKERS, imported, { ...imported, key: 'imp:2' }])).toEqual([]);
  });

  it.each<[RedetectView, string]>([
    [{ speakers: 1, folded: 0, droppedEcho: 0 }, 'Found 1 speaker.'],
    [{ speakers: 3, folded: 1, droppedEcho: 2 }, 'Found 3 speakers (1 short voice joined to another, 2 echoes of the other track set apart).'],
  ])('tells what detecting again found: %o', (view, words) => {
    expect(redetectWords(view)).toBe(words);
  });
});

describe('the speakers store', () => {
  let bridge: FakeBridge;
  let store: SpeakersStore;

  beforeEach(() => {
    bridge = new FakeBridge();
    store = new SpeakersStore();
    store.start();
  });

  afterEach(() => {
    store.stop();
    bridge.uninstall();
  });

  it('names a speaker and tells how many other meetings the voice was named in', async () => {
    bridge.on('rename_speaker', {
      kind: 'named',
      personId: ANNA,
      meetingIds: ['01JC0000000000000000000000', MEETING_ID, '01JC0000000000000000000009'],
      enrolled: true,
    });
    expect(await store.rename(MEETING_ID, 'sys:0', { person: ANNA })).toBe(true);
    expect(bridge.callsOf('rename_speaker')).toEqual([{ meetingId: MEETING_ID, speakerKey: 'sys:0', answer: { person: ANNA } }]);
    expect(store.reachedOthers.get(MEETING_ID)).toBe(2);
  });

  it('holds a naming the voice does not match until it is given anyway, with force', async () => {
    bridge.on('rename_speaker', (args: Record<string, unknown>) =>
      args.force ? { kind: 'named', personId: ANNA, meetingIds: [MEETING_ID], enrolled: false } : { kind: 'probableWrongName', bestSimilarity: 0.12 },
    );
    expect(await store.rename(MEETING_ID, 'sys:0', { person: ANNA })).toBe(false);
    expect(store.heldNaming(MEETING_ID, 'sys:0')).toEqual({ answer: { person: ANNA }, similarity: 0.12 });
    expect(await store.renameAnyway(MEETING_ID, 'sys:0')).toBe(true);
    expect(bridge.callsOf('rename_speaker').at(-1)).toEqual({ meetingId: MEETING_ID, speakerKey: 'sys:0', answer: { person: ANNA }, force: true });
    expect(store.heldNaming(MEETING_ID, 'sys:0')).toBeNull();
    expect(store.reachedOthers.has(MEETING_ID)).toBe(false);
  });

  it('keeps each refusal on the speaker and the action it belongs to, until that action is tried again', async () => {
    bridge.refuse('merge_speakers', 'Only speakers heard on the same track can be merged.');
    bridge.refuse('undo_auto', 'Only a name the app chose by itself can be undone.');
    expect(await store.merge(MEETING_ID, 'mic:0', 'sys:0')).toBe(false);
    expect(await store.undoAuto(MEETING_ID, 'mic:0')).toBe(false);
    expect(store.errorOf(MEETING_ID, 'sys:0', 'merge')).toBe('Only speakers heard on the same track can be merged.');
    expect(store.errorOf(MEETING_ID, 'mic:0', 'undo')).toBe('Only a name the app chose by itself can be undone.');
    expect(store.errorOf(MEETING_ID, 'mic:0', 'merge')).toBeNull();

    bridge.on('merge_speakers', null);
    expect(await store.merge(MEETING_ID, 'sys:1', 'sys:0')).toBe(true);
    expect(store.errorOf(MEETING_ID, 'sys:0', 'merge')).toBeNull();
    expect(bridge.callsOf('merge_speakers').at(-1)).toEqual({ meetingId: MEETING_ID, keepKey: 'sys:1', dropKey: 'sys:0' });
  });

  it('follows a re-detection of its meeting by the speakers stage, then keeps what it found', async () => {
    let finish: (view: RedetectView) => void = () => {};
    bridge.on('redetect_speakers', () => new Promise<RedetectView>((resolve) => (finish = resolve)));
    const running = store.redetect(MEETING_ID);
    expect(store.redetectOf(MEETING_ID)).toMatchObject({ running: true, fraction: null });

    bridge.emit('pipeline://progress', { id: MEETING_ID.toLowerCase(), stage: 'speakers', fraction: 0.25 });
    bridge.emit('pipeline://progress', { id: '01JC0000000000000000000009', stage: 'speakers', fraction: 0.9 });
    bridge.emit('pipeline://progress', { id: MEETING_ID, stage: 'transcribe', fraction: 0.8 });
    expect(store.redetectOf(MEETING_ID)?.fraction).toBe(0.25);

    // A second press while it runs starts nothing more.
    void store.redetect(MEETING_ID);
    await settle();
    finish({ speakers: 3, folded: 1, droppedEcho: 0 });
    await running;
    expect(bridge.callsOf('redetect_speakers')).toEqual([{ meetingId: MEETING_ID }]);
    expect(store.redetectOf(MEETING_ID)).toEqual({ running: false, fraction: 1, error: null, result: { speakers: 3, folded: 1, droppedEcho: 0 } });

    bridge.refuse('redetect_speakers', "The recording's audio is not on this device.");
    await store.redetect(MEETING_ID);
    expect(store.redetectOf(MEETING_ID)).toMatchObject({ running: false, error: "The recording's audio is not on this device.", result: null });
  });
});
