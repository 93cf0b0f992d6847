import { fireEvent, render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { OfferView } from '../../src/bridge/types/detect';
import type { RecordingStatus } from '../../src/bridge/types/recording';
import { DetectStore } from '../../src/stores/detect.svelte';
import { RecordingStore } from '../../src/stores/recording.svelte';
import Capsule from '../../src/surfaces/capsule/Capsule.svelte';
import Toast from '../../src/surfaces/toast/Toast.svelte';
import { detectStatus, offer } from './detect_fixtures';
import { FakeBridge, settle } from './fake_bridge';
import { type Args, MEETING, recordingStatus } from './recording_fixtures';

const IDLE: RecordingStatus = { seq: 1, state: 'idle', elapsedMs: 0, levels: [], liveSpeaker: null };

let bridge: FakeBridge;
let store: RecordingStore;
let detectStore: DetectStore;

beforeEach(() => {
  bridge = new FakeBridge({ get_settings: { theme: 'system', themeVariant: null }, list_marks: [] });
  store = new RecordingStore();
  detectStore = new DetectStore();
});

afterEach(() => {
  vi.useRealTimers();
  store.stop();
  detectStore.stop();
  bridge.uninstall();
});

const buttons = () => screen.queryAllByRole('button').map((button) => button.getAttribute('aria-label') ?? button.textContent!.trim());

// The countdown is drawn from the clock: the toast's cases read a clock
// that stands still, so a slow run still sees the seconds the offer names.
const NOW = Date.UTC(2026, 2, 2, 10);

describe('the call toast', () => {
  it.each<[string, OfferView | null, string[], string[]]>([
    ['an offer that asks', offer(), ['Zoom', 'Weekly sync'], ['Record', 'Not this one', 'Always record Zoom', 'Always record this meeting']],
    ['a browser meeting', offer({ appName: 'Firefox', title: 'Firefox call', bareBrowser: true }), ['Firefox', 'Firefox call'], ['Record', 'Not this one']],
    ['a countdown', offer({ mode: { kind: 'countdown', startsAt: NOW + 4200 } }), ['Zoom · Recording starts in 5 s'], ['Start now', 'Cancel']],
    ['a countdown run out', offer({ mode: { kind: 'countdown', startsAt: NOW - 10 } }), ['Zoom · Starting…'], ['Start now', 'Cancel']],
    ['no offer', null, ['No call is waiting.'], []],
  ])('draws %s', async (_case, waiting, texts, labels) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(NOW);
    bridge.on('detect_status', detectStatus(waiting));
    render(Toast, { props: { store: detectStore } });
    await settle();
    for (const text of texts) expect(document.body).toHaveTextContent(text);
    // The calling app names itself, so its name stands apart from the countdown after it.
    if (waiting) expect(document.querySelector('.app bdi')?.textContent).toBe(waiting.appName);
    expect(buttons()).toEqual(labels);
  });

  it('answers with the pressed choice, and with "not this one" on Escape', async () => {
    bridge.on('detect_status', detectStatus(offer({ id: 4 }))).on('detect_respond', detectStatus(offer({ id: 4 })));
    render(Toast, { props: { store: detectStore } });
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: 'Always record this meeting' }));
    await fireEvent.keyDown(document.body, { key: 'Escape' });
    await settle();
    expect(bridge.callsOf('detect_respond')).toEqual([
      { offerId: 4, choice: 'always_meeting' },
      { offerId: 4, choice: 'not_this_one' },
    ]);
  });

  it('says so when the call is no longer waiting', async () => {
    bridge.on('detect_status', detectStatus(offer())).refuse('detect_respond', 'That call is no longer waiting.');
    render(Toast, { props: { store: detectStore } });
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: 'Record' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('That call is no longer waiting.');
    bridge.emit('detect://status', detectStatus(null));
    flushSync();
    expect(screen.queryByText('No call is waiting.')).toBeNull();
    expect(screen.getByRole('alert')).toBeInTheDocument();
  });
});

describe('the capsule', () => {
  it.each<[string, RecordingStatus[], string[], string[]]>([
    ['a recording', [recordingStatus(650)], ['1:05'], ['Pause', 'Mark this moment', 'Stop recording', 'Open the panel']],
    ['a paused recording', [recordingStatus(650, { paused: true })], ['Paused'], ['Resume', 'Mark this moment', 'Stop recording', 'Open the panel']],
    ['a recording being saved', [recordingStatus(650, { state: 'stopping', levels: [] })], ['Saving…'], ['Pause', 'Mark this moment', 'Stop recording', 'Open the panel']],
    ['nothing recording', [IDLE], ['Not recording'], ['Open the panel']],
    ['a recording that was saved', [recordingStatus(650), { ...IDLE, seq: 651 }], ['Recording saved'], ['Open the panel']],
  ])('draws %s', async (_case, statuses, texts, labels) => {
    bridge.on('recording_status', statuses[0]);
    render(Capsule, { props: { panel: false, store, detectStore } });
    await settle();
    for (const status of statuses) bridge.emit('recording://status', status);
    flushSync();
    for (const text of texts) expect(screen.getByText(text)).toBeInTheDocument();
    expect(buttons()).toEqual(labels);
  });

  // The capsule is made for a recording: until the recorder's first status
  // comes in it says nothing rather than "Not recording".
  it('says nothing of the recording before the recorder’s first status', async () => {
    let answer: (status: RecordingStatus) => void = () => {};
    bridge.on('recording_status', () => new Promise<RecordingStatus>((resolve) => (answer = resolve)));
    render(Capsule, { props: { panel: false, store, detectStore } });
    await settle();
    expect(document.body).not.toHaveTextContent(/Not recording|Recording saved/);
    expect(buttons()).toEqual(['Open the panel']);
    answer(recordingStatus(650));
    await settle();
    expect(screen.getByText('1:05')).toBeInTheDocument();
    expect(document.body).not.toHaveTextContent('Not recording');
  });

  it('greys its controls while the recording is saved', async () => {
    bridge.on('recording_status', recordingStatus(5, { state: 'stopping' }));
    render(Capsule, { props: { panel: false, store, detectStore } });
    await settle();
    for (const name of ['Pause', 'Mark this moment', 'Stop recording'])
      expect(screen.getByRole('button', { name })).toBeDisabled();
  });

  it('stops the recording and marks the moment', async () => {
    bridge.on('recording_status', recordingStatus(5)).on('stop_recording', null);
    bridge.on('mark_moment', { id: 'M', meetingId: MEETING, atMs: 400, kind: 'mark', text: null, createdAt: 1 });
    render(Capsule, { props: { panel: false, store, detectStore } });
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: 'Mark this moment' }));
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('Marked at 0:00');
    await fireEvent.click(screen.getByRole('button', { name: 'Stop recording' }));
    expect(bridge.callsOf('stop_recording')).toHaveLength(1);
  });

  it('opens into the panel when the window was resized, and says when it could not be', async () => {
    bridge.on('recording_status', recordingStatus(5)).refuse('capsule_panel', 'The floating recorder could not be resized.');
    render(Capsule, { props: { panel: false, store, detectStore } });
    await settle();
    await fireEvent.click(screen.getByRole('button', { name: 'Open the panel' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('The floating recorder could not be resized.');
    expect(screen.queryByRole('textbox', { name: 'Title' })).toBeNull();

    bridge.on('capsule_panel', null);
    await fireEvent.click(screen.getByRole('button', { name: 'Open the panel' }));
    await settle();
    expect(bridge.callsOf('capsule_panel')).toEqual([{ open: true }, { open: true }]);
    expect(screen.getByRole('textbox', { name: 'Title' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Close the panel' })).toHaveAttribute('aria-expanded', 'true');

    // Escape in the title field only leaves it; elsewhere it closes the panel.
    await fireEvent.keyDown(screen.getByRole('textbox', { name: 'Title' }), { key: 'Escape' });
    expect(bridge.callsOf('capsule_panel')).toHaveLength(2);
    await fireEvent.keyDown(document.body, { key: 'Escape' });
    await settle();
    expect(bridge.callsOf('capsule_panel')).toEqual([{ open: true }, { open: true }, { open: false }]);
    expect(screen.queryByRole('textbox', { name: 'Title' })).toBeNull();
  });

  it('shows in its panel the title, this recording’s marks and the way to the main window', async () => {
    bridge.on('recording_status', recordingStatus(5, { meetingName: 'Weekly sync', liveSpeaker: 'you' })).on('open_main_window', null);
    bridge.on('list_marks', [
      { id: 'A', meetingId: MEETING, atMs: 61_000, kind: 'mark', text: null, createdAt: 1 },
      { id: 'B', meetingId: MEETING, atMs: 125_000, kind: 'note', text: 'Budget agreed', createdAt: 2 },
    ]);
    render(Capsule, { props: { panel: true, store, detectStore } });
    await settle();
    expect(screen.getByRole('textbox', { name: 'Title' })).toHaveValue('Weekly sync');
    expect(screen.getByText('You speaking')).toBeInTheDocument();
    expect(bridge.callsOf('list_marks')).toEqual([{ meetingId: MEETING }]);
    const marks = screen.getAllByRole('listitem').map((item) => item.textContent!.replace(/\s+/g, ' ').trim());
    expect(marks).toEqual(['1:01 Marked', '2:05 Budget agreed']);
    expect(screen.getByRole('button', { name: 'Delete the mark at 2:05' })).toBeInTheDocument();
    await fireEvent.click(screen.getByRole('button', { name: 'Open Orvek' }));
    expect(bridge.callsOf('open_main_window')).toHaveLength(1);
  });

  it('adds a note as a mark from the panel', async () => {
    bridge.on('recording_status', recordingStatus(5));
    bridge.on('mark_moment', (args: Args) => ({ id: 'N', meetingId: MEETING, atMs: 500, kind: 'note', text: args.note, createdAt: 1 }));
    render(Capsule, { props: { panel: true, store, detectStore } });
    await settle();
    const note = screen.getByRole('textbox', { name: 'Note' });
    await fireEvent.input(note, { target: { value: 'Follow up with Ana' } });
    await fireEvent.click(screen.getByRole('button', { name: 'Add note' }));
    await settle();
    expect(bridge.callsOf('mark_moment')).toEqual([{ note: 'Follow up with Ana' }]);
    expect(note).toHaveValue('');
  });
});
