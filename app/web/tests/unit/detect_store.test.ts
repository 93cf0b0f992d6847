import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { DetectStatus, MarkView, OfferView } from '../../src/bridge/types/detect';
import { choiceLabel, choicesFor, DetectStore } from '../../src/stores/detect.svelte';
import { FakeBridge } from './fake_bridge';
import { detectStatus, offer } from './detect_fixtures';

let bridge: FakeBridge;
let store: DetectStore;

beforeEach(() => {
  bridge = new FakeBridge();
  store = new DetectStore();
  store.start();
});

afterEach(() => {
  store.stop();
  bridge.uninstall();
});

describe('the answers an offer gives', () => {
  it.each<[string, Partial<OfferView>, string[]]>([
    ['a meeting app with a title', {}, ['Record', 'Not this one', 'Always record Zoom', 'Always record this meeting']],
    ['a title that only names the app', { title: 'ZOOM Call' }, ['Record', 'Not this one', 'Always record Zoom']],
    ['a blank title', { title: '  ' }, ['Record', 'Not this one', 'Always record Zoom']],
    ['a bare browser', { appName: 'Firefox', bareBrowser: true }, ['Record', 'Not this one']],
    ['a countdown', { mode: { kind: 'countdown', startsAt: 5000 } }, ['Start now', 'Cancel']],
  ])('%s', (_case, change, labels) => {
    const shown = offer(change);
    expect(choicesFor(shown).map((choice) => choiceLabel(choice, shown))).toEqual(labels);
  });
});

describe('the detection status', () => {
  it('follows "detect://status" and does not take an older read over it', async () => {
    let answer: (status: DetectStatus) => void = () => {};
    bridge.on('detect_status', () => new Promise<DetectStatus>((done) => (answer = done)));
    const loading = store.load();
    bridge.emit('detect://status', detectStatus(offer({ id: 2 })));
    answer(detectStatus(offer({ id: 1 })));
    await loading;
    expect(store.offer?.id).toBe(2);
    bridge.emit('detect://status', detectStatus(null));
    expect(store.offer).toBeNull();
  });

  it('answers the offer by its number and keeps the refusal', async () => {
    bridge.emit('detect://status', detectStatus(offer({ id: 7 })));
    bridge.on('detect_respond', detectStatus(null));
    await store.respond(store.offer!, 'always_app');
    expect(bridge.callsOf('detect_respond')).toEqual([{ offerId: 7, choice: 'always_app' }]);
    expect(store.offer).toBeNull();

    bridge.refuse('detect_respond', 'That call is no longer waiting.');
    await store.respond(offer({ id: 7 }), 'record');
    expect(store.error).toBe('That call is no longer waiting.');
    // It stays while no call waits, and goes with the next offer.
    bridge.emit('detect://status', detectStatus(null));
    expect(store.error).toBe('That call is no longer waiting.');
    bridge.emit('detect://status', detectStatus(offer({ id: 8 })));
    expect(store.error).toBeNull();
  });
});

describe('the marks of a recording', () => {
  const MEETING = '01JC0000000000000000000001';
  const mark = (id: string, atMs: number): MarkView => ({ id, meetingId: MEETING, atMs, kind: 'mark', text: null, createdAt: 1 });

  it('reads them again when one of its meeting is made, and not for another meeting', async () => {
    const stored = [mark('A', 1000)];
    bridge.on('list_marks', () => [...stored]);
    await store.loadMarks(MEETING);
    expect(store.marks.map((m) => m.id)).toEqual(['A']);
    stored.push(mark('B', 2000));
    bridge.emit('detect://marked', { ...mark('X', 0), meetingId: '01JC0000000000000000000009' });
    bridge.emit('detect://marked', mark('B', 2000));
    await new Promise((done) => setTimeout(done, 0));
    expect(store.marks.map((m) => m.id)).toEqual(['A', 'B']);
    expect(bridge.callsOf('list_marks')).toEqual([{ meetingId: MEETING }, { meetingId: MEETING }]);
  });

  it('removes a deleted mark, and shows the marks as they are when it was gone already', async () => {
    let stored = [mark('A', 1000), mark('B', 2000)];
    bridge.on('list_marks', () => [...stored]).on('delete_mark', null);
    await store.loadMarks(MEETING);
    await store.deleteMark(stored[0]!);
    expect(bridge.callsOf('delete_mark')).toEqual([{ id: 'A' }]);
    expect(store.marks.map((m) => m.id)).toEqual(['B']);

    stored = [];
    bridge.refuse('delete_mark', 'That mark no longer exists.');
    await store.deleteMark(mark('B', 2000));
    await new Promise((done) => setTimeout(done, 0));
    expect(store.marksError).toBe('That mark no longer exists.');
    expect(store.marks).toEqual([]);
  });
});
