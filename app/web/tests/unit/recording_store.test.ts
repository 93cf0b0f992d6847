import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { RecordingStatus } from '../../src/bridge/types/recording';
import { EnrollStore } from '../../src/stores/enroll.svelte';
import { RecordingStore } from '../../src/stores/recording.svelte';
import { FakeBridge, Refusal, settle } from './fake_bridge';
import { type Args, MEETING, recordingStatus } from './recording_fixtures';

let bridge: FakeBridge;
let store: RecordingStore;

beforeEach(() => {
  bridge = new FakeBridge();
  store = new RecordingStore();
  store.start();
});

afterEach(() => {
  store.stop();
  bridge.uninstall();
});

describe('the recording status', () => {
  it('keeps only the newest status and drops a stale or repeated seq', () => {
    for (const seq of [3, 5, 4, 5, 2]) bridge.emit('recording://status', recordingStatus(seq));
    expect(store.status.seq).toBe(5);
    expect(store.elapsed).toBe('0:00');
    bridge.emit('recording://status', recordingStatus(600));
    expect(store.elapsed).toBe('1:00');
  });

  it('takes the first read only when no newer event came before its answer', async () => {
    let answer: (status: RecordingStatus) => void = () => {};
    bridge.on('recording_status', () => new Promise<RecordingStatus>((done) => (answer = done)));
    const loading = store.load();
    bridge.emit('recording://status', recordingStatus(7));
    answer(recordingStatus(6, { elapsedMs: 1 }));
    await loading;
    expect(store.status.seq).toBe(7);
  });

  it.each<[string, Partial<RecordingStatus>, Record<string, unknown>]>([
    ['a recording without a title', {}, { title: null, speaker: null, paused: false, level: 0.5 }],
    ['a named recording', { meetingName: 'Weekly sync' }, { title: 'Weekly sync' }],
    ['the person speaking', { liveSpeaker: 'you' }, { speaker: 'You' }],
    ['the others speaking', { liveSpeaker: 'others' }, { speaker: 'Others' }],
    ['a paused recording', { paused: true, levels: [] }, { paused: true, level: 0 }],
    ['a loud input', { levels: [0.2, 1.7] }, { level: 1 }],
    ['low disk space', { diskWarning: 'Low disk space: 1.5 GB left' }, { diskWarning: 'Low disk space: 1.5 GB left' }],
    ['a recording being saved', { state: 'stopping', levels: [] }, { recording: false, stopping: true, active: true }],
    ['nothing recording', { state: 'idle', meetingId: undefined, elapsedMs: 0 }, { active: false, elapsed: '0:00' }],
  ])('reads %s', (_case, status, expected) => {
    bridge.emit('recording://status', recordingStatus(1, status));
    for (const [key, value] of Object.entries(expected)) expect(store[key as keyof RecordingStore]).toEqual(value);
  });

  it('holds the size of one status after ten thousand of them', () => {
    const held = () =>
      JSON.stringify([store.status, store.lastMark, store.title, store.markNote, store.startError, store.actionError]);
    let last = recordingStatus(1);
    for (let seq = 1; seq <= 10_000; seq++) {
      last = recordingStatus(seq, { levels: [Math.random(), Math.random()], liveSpeaker: seq % 2 ? 'you' : null });
      bridge.emit('recording://status', last);
    }
    expect(store.status).toBe(last);
    expect(held().length).toBeLessThan(JSON.stringify(last).length + 100);
  });
});

describe('the recording actions', () => {
  it.each([
    'Only 512 MB is free on this disk. A recording needs at least 1024 MB free, so it did not start. Free up some space and try again.',
    'Teaching your voice is using the microphone. Finish that first, then record.',
  ])('keeps the refusal of a start: %s', async (sentence) => {
    bridge.refuse('start_recording', sentence);
    await store.startRecording();
    expect(store.startError).toBe(sentence);
    bridge.on('start_recording', MEETING);
    await store.startRecording();
    expect(store.startError).toBeNull();
  });

  it('takes back a refusal for the lent microphone once it is given back, and no other', async () => {
    const IDLE = { state: 'idle', meetingId: undefined, liveTurns: undefined, liveSpeakers: undefined } as const;
    const LENT = 'Teaching your voice is using the microphone. Finish that first, then record.';
    const FULL = 'Only 512 MB is free on this disk. A recording needs at least 1024 MB free, so it did not start.';
    bridge.emit('recording://status', recordingStatus(1, { ...IDLE, micLent: true }));
    bridge.refuse('start_recording', LENT);
    await store.startRecording();
    bridge.emit('recording://status', recordingStatus(2, { ...IDLE, micLent: true }));
    expect(store.startError).toBe(LENT);
    bridge.emit('recording://status', recordingStatus(3, IDLE));
    expect(store.startError).toBeNull();

    bridge.refuse('start_recording', FULL);
    await store.startRecording();
    bridge.emit('recording://status', recordingStatus(4, IDLE));
    expect(store.startError).toBe(FULL);
  });

  // The program ends a cancelled reading, and gives the microphone back,
  // only as it answers the cancel; a start that reached it before would be
  // refused, and the refusal taken back once the microphone came back.
  it('starts a Record pressed while a reading is being cancelled once the microphone is back', async () => {
    const IDLE = { state: 'idle', meetingId: undefined, liveTurns: undefined, liveSpeakers: undefined } as const;
    const LENT = 'Teaching your voice is using the microphone. Finish that first, then record.';
    let lent = true;
    let answerCancel = () => {};
    bridge.on('enroll_start', 7);
    bridge.on('enroll_cancel', () => new Promise((resolve) => (answerCancel = () => {
      lent = false;
      bridge.emit('recording://status', recordingStatus(2, IDLE));
      resolve(null);
    })));
    bridge.on('start_recording', () => {
      if (lent) throw new Refusal(LENT);
      return MEETING;
    });
    const enroll = new EnrollStore();
    await enroll.begin();
    bridge.emit('recording://status', recordingStatus(1, { ...IDLE, micLent: true }));
    enroll.cancel();
    const pressed = store.startRecording();
    await settle();
    expect(bridge.callsOf('start_recording')).toHaveLength(0);
    answerCancel();
    await pressed;
    expect(bridge.callsOf('start_recording')).toHaveLength(1);
    expect(store.startError).toBeNull();
    expect(bridge.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'recording_status')).toEqual([
      'enroll_start',
      'enroll_cancel',
      'start_recording',
    ]);
  });

  it('pauses with the answer as the new status, and says when nothing records', async () => {
    bridge.emit('recording://status', recordingStatus(1));
    bridge.on('set_recording_paused', (args: Args) => recordingStatus(2, { paused: args.paused ? true : undefined }));
    await store.setPaused(true);
    expect(bridge.callsOf('set_recording_paused')).toEqual([{ paused: true }]);
    expect(store.paused).toBe(true);
    bridge.refuse('set_recording_paused', 'Nothing is recording.');
    await store.setPaused(false);
    expect(store.actionError).toBe('Nothing is recording.');
  });

  it('shows a mark of this recording while it is fresh, and not another meeting’s', async () => {
    bridge.emit('recording://status', recordingStatus(50));
    const mark = { id: 'M1', meetingId: MEETING, atMs: 5000, kind: 'mark', text: null, createdAt: 1 };
    bridge.emit('detect://marked', { ...mark, meetingId: '01JC0000000000000000000009' });
    expect(store.markNote).toBeNull();
    bridge.emit('detect://marked', mark);
    expect(store.markNote).toBe('Marked at 0:05');
    bridge.emit('recording://status', recordingStatus(91));
    expect(store.markNote).toBeNull();
  });

  it('sends a note with the mark only when it has words', async () => {
    bridge.on('mark_moment', (args: Args) => ({ id: 'M', meetingId: MEETING, atMs: 0, kind: 'note', text: args.note, createdAt: 1 }));
    await store.mark('   ');
    await store.mark('Decision on budget');
    expect(bridge.callsOf('mark_moment')).toEqual([{}, { note: 'Decision on budget' }]);
  });

  it('names the meeting being recorded and keeps what was typed when the library refuses it', async () => {
    bridge.emit('recording://status', recordingStatus(1));
    bridge.on('rename_meeting', (args: Args) => String(args.title).trim());
    await store.rename(' Budget review ');
    expect(bridge.callsOf('rename_meeting')).toEqual([{ id: MEETING, title: ' Budget review ' }]);
    expect(store.title).toBe('Budget review');
    // The recorder's own name does not follow a rename; the typed one stays.
    bridge.emit('recording://status', recordingStatus(2));
    expect(store.title).toBe('Budget review');

    bridge.refuse('rename_meeting', 'A title can be at most 200 characters.');
    await store.rename('x'.repeat(201));
    expect(store.title).toBe('x'.repeat(201));
    expect(store.titleError).toBe('A title can be at most 200 characters.');

    bridge.emit('recording://status', recordingStatus(3, { meetingId: '01JC0000000000000000000002' }));
    expect(store.title).toBeNull();
    expect(store.titleError).toBeNull();
  });

  it('reads the title from the library when the recording meeting changed elsewhere', async () => {
    let stored: string | null = 'Kick-off';
    bridge.on('get_meeting', (args: Args) => ({ meeting: { id: args.id, title: stored } }));
    // A window that comes in during the recording learns the title first.
    bridge.emit('recording://status', recordingStatus(1));
    await settle();
    expect(store.title).toBe('Kick-off');
    stored = 'Kick-off with finance';
    bridge.emit('meeting://updated', { id: '01JC0000000000000000000009' });
    await settle();
    expect(store.title).toBe('Kick-off');
    bridge.emit('meeting://updated', { id: MEETING });
    await settle();
    expect(store.title).toBe('Kick-off with finance');
    expect(bridge.callsOf('get_meeting')).toEqual([{ id: MEETING, words: false }, { id: MEETING, words: false }]);
  });

  it('clears the title with null when only blanks were typed', async () => {
    bridge.emit('recording://status', recordingStatus(1, { meetingName: 'Zoom call' }));
    bridge.on('rename_meeting', null);
    await store.rename('  ');
    await settle();
    expect(bridge.callsOf('rename_meeting')).toEqual([{ id: MEETING, title: null }]);
    expect(store.title).toBeNull();
  });
});
