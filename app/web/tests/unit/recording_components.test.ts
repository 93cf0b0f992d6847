import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import RecordControl from '../../src/pages/recording/RecordControl.svelte';
import RecordingBar from '../../src/pages/recording/RecordingBar.svelte';
import { RecordingStore } from '../../src/stores/recording.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { type Args, MEETING, recordingStatus } from './recording_fixtures';
import { wholeText } from './text_match';

let bridge: FakeBridge;
let store: RecordingStore;

beforeEach(() => {
  bridge = new FakeBridge({ recording_status: { seq: 0, state: 'idle', elapsedMs: 0, levels: [], liveSpeaker: null } });
  store = new RecordingStore();
});

afterEach(() => {
  store.stop();
  bridge.uninstall();
});

function play(seq: number, more: Parameters<typeof recordingStatus>[1] = {}): void {
  bridge.emit('recording://status', recordingStatus(seq, more));
  flushSync();
}

describe('the Record button', () => {
  it('records, stops, and waits while the recording is saved, keeping the focus throughout', async () => {
    bridge.on('start_recording', MEETING).on('stop_recording', null);
    render(RecordControl, { props: { store } });
    screen.getByRole('button', { name: 'Record' }).focus();
    await fireEvent.click(screen.getByRole('button', { name: 'Record' }));
    expect(bridge.callsOf('start_recording')).toEqual([{}]);
    play(1);
    expect(screen.getByRole('button', { name: 'Stop' })).toHaveFocus();
    await fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(bridge.callsOf('stop_recording')).toHaveLength(1);
    play(2, { state: 'stopping' });
    const saving = screen.getByRole('button', { name: 'Saving…' });
    expect(saving).toHaveAttribute('aria-disabled', 'true');
    expect(saving).toHaveFocus();
    await fireEvent.click(saving);
    expect(bridge.callsOf('stop_recording')).toHaveLength(1);
    play(3, { state: 'idle', meetingId: undefined });
    expect(screen.getByRole('button', { name: 'Record' })).toHaveAttribute('aria-disabled', 'false');
    expect(screen.getByRole('button', { name: 'Record' })).toHaveFocus();
  });

  it('shows a refusal beside itself until the next press anywhere', async () => {
    const sentence =
      'Only 0 MB is free on this disk. A recording needs at least 1024 MB free, so it did not start. Free up some space and try again.';
    bridge.refuse('start_recording', sentence);
    const user = userEvent.setup();
    const elsewhere = document.body.appendChild(document.createElement('button'));
    render(RecordControl, { props: { store } });
    for (const press of [() => user.click(elsewhere), () => user.keyboard('{Enter}')]) {
      await user.click(screen.getByRole('button', { name: 'Record' }));
      await settle();
      expect(screen.getByRole('alert')).toHaveTextContent(sentence);
      // Moving the focus is no press.
      await user.tab();
      expect(screen.getByRole('alert')).toHaveTextContent(sentence);
      elsewhere.focus();
      await press();
      expect(screen.queryByRole('alert')).toBeNull();
    }
    elsewhere.remove();
  });
});

describe('the recording bar', () => {
  it('is not there while nothing records', () => {
    const { container } = render(RecordingBar, { props: { store } });
    expect(container.querySelector('.recording-bar')).toBeNull();
  });

  it('shows the time, the level, who speaks and the disk warning', () => {
    render(RecordingBar, { props: { store } });
    play(1234, { levels: [0.1, 0.25], liveSpeaker: 'others', diskWarning: 'Low disk space: 1.9 GB left' });
    expect(screen.getByRole('timer')).toHaveTextContent('2:03');
    const meter = screen.getByRole('meter');
    expect(meter).toHaveAttribute('aria-valuenow', '25');
    expect(meter.querySelector<HTMLElement>('.fill')!.style.transform).toBe('scaleX(0.25)');
    expect(screen.getByText(wholeText('Others speaking'))).toBeInTheDocument();
    expect(screen.getByRole('status')).toHaveTextContent('Low disk space: 1.9 GB left');
  });

  it('pauses and resumes, and shows "Nothing is recording." where it was pressed', async () => {
    bridge.on('set_recording_paused', (args: Args) => recordingStatus(10, { paused: args.paused ? true : undefined }));
    render(RecordingBar, { props: { store } });
    play(1);
    await fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    await settle();
    expect(screen.getByText('Paused')).toBeInTheDocument();
    bridge.refuse('set_recording_paused', 'Nothing is recording.');
    await fireEvent.click(screen.getByRole('button', { name: 'Resume' }));
    await settle();
    expect(screen.getByRole('alert')).toHaveTextContent('Nothing is recording.');
  });

  it('confirms a mark when the back end says it was made', async () => {
    let confirm = () => {};
    bridge.on('mark_moment', () => {
      const mark = { id: 'M1', meetingId: MEETING, atMs: 65_000, kind: 'mark', text: null, createdAt: 1 };
      confirm = () => bridge.emit('detect://marked', mark);
      return new Promise(() => {});
    });
    render(RecordingBar, { props: { store } });
    play(650);
    await fireEvent.click(screen.getByRole('button', { name: 'Mark this moment' }));
    await settle();
    expect(screen.queryByText(/Marked at/)).toBeNull();
    confirm();
    flushSync();
    expect(screen.getByRole('status')).toHaveTextContent('Marked at 1:05');
  });

  it('lets the title be typed while statuses keep coming, Enter names it in place, Escape puts it back', async () => {
    const user = userEvent.setup();
    bridge.on('rename_meeting', (args: Args) => args.title);
    render(RecordingBar, { props: { store } });
    play(1, { meetingName: 'Zoom call' });
    const field = screen.getByRole('textbox', { name: 'Title' });
    expect(field).toHaveValue('Zoom call');
    await user.clear(field);
    await user.type(field, 'Budget');
    play(2, { meetingName: 'Zoom call' });
    await user.type(field, ' review');
    expect(field).toHaveValue('Budget review');
    await user.keyboard('{Enter}');
    await settle();
    expect(bridge.callsOf('rename_meeting')).toEqual([{ id: MEETING, title: 'Budget review' }]);
    expect(field).toHaveValue('Budget review');
    // The person goes on typing where they were.
    expect(field).toHaveFocus();
    await user.type(field, ' 2');
    await user.keyboard('{Enter}');
    await settle();
    expect(bridge.callsOf('rename_meeting').at(-1)).toEqual({ id: MEETING, title: 'Budget review 2' });
    expect(field).toHaveValue('Budget review 2');

    await user.type(field, ' typo');
    await user.keyboard('{Escape}');
    expect(field).toHaveValue('Budget review 2');
    // Leaving the field after Enter saves nothing twice.
    expect(bridge.callsOf('rename_meeting')).toHaveLength(2);
  });

  it('draws who spoke in the last minutes in the speakers’ colours', () => {
    const { container } = render(RecordingBar, { props: { store } });
    play(1, {
      elapsedMs: 420_000,
      liveTurns: [
        { speakerKey: 'you', startMs: 60_000, endMs: 120_000 },
        { speakerKey: 'others', startMs: 270_000, endMs: 420_000 },
      ],
      liveSpeakers: [
        { key: 'you', name: 'You', colorIdx: 0 },
        { key: 'others', name: 'Others', colorIdx: 3 },
      ],
    });
    expect(screen.getByRole('img', { name: 'Who spoke in the last 5 minutes: You, Others' })).toBeInTheDocument();
    // The window is the last five minutes: the first minute of "you" fell out of it.
    const segments = [...container.querySelectorAll<HTMLElement>('.strip .segment')];
    expect(segments.map((segment) => [segment.style.left, segment.style.width])).toEqual([['50%', '50%']]);
    expect(segments[0]!.style.backgroundColor).not.toBe('');
    expect(screen.getByText('Others')).toBeInTheDocument();
  });

  it('spans the recording so far until five minutes have passed', () => {
    const { container } = render(RecordingBar, { props: { store } });
    play(1, { elapsedMs: 120_000, liveTurns: [{ speakerKey: 'you', startMs: 60_000, endMs: 120_000 }] });
    expect(screen.getByRole('img', { name: 'Who spoke so far: You, Others' })).toBeInTheDocument();
    const segment = container.querySelector<HTMLElement>('.strip .segment')!;
    expect([segment.style.left, segment.style.width]).toEqual(['50%', '50%']);
  });

  it('keeps the live strip to a few elements through three hours of a capped queue', () => {
    const { container } = render(RecordingBar, { props: { store } });
    const counts: number[] = [];
    // A status every two minutes of a three-hour recording.
    for (let seq = 1; seq <= 90; seq++) {
      const now = seq * 120_000;
      // The recorder's queue: at most 240 turns, the newest last.
      const liveTurns = Array.from({ length: 240 }, (_, i) => {
        const end = now - (239 - i) * 1_000;
        return { speakerKey: i % 7 < 4 ? 'you' : 'others', startMs: Math.max(0, end - 900), endMs: Math.max(0, end) };
      });
      play(seq, { elapsedMs: now, liveTurns });
      if (seq % 30 === 0) counts.push(container.querySelectorAll('*').length);
    }
    expect(new Set(counts).size).toBe(1);
    expect(container.querySelectorAll('.strip .segment').length).toBeLessThanOrEqual(60);
  });

  it('makes no new elements for the statuses of a long recording', () => {
    const { container } = render(RecordingBar, { props: { store } });
    play(1);
    const elements = container.querySelectorAll('*').length;
    for (let seq = 2; seq <= 5000; seq++)
      play(seq, {
        levels: [seq % 10 / 10],
        liveSpeaker: seq % 3 === 0 ? 'you' : seq % 3 === 1 ? 'others' : null,
        liveTurns: [{ speakerKey: 'you', startMs: seq * 100 - 100, endMs: seq * 100 }],
      });
    play(5001, { liveTurns: [{ speakerKey: 'you', startMs: 500_000, endMs: 500_100 }] });
    expect(container.querySelectorAll('*').length).toBe(elements);
    expect(screen.getByRole('timer')).toHaveTextContent('8:20');
    // Five thousand statuses, each redrawing the live strip: a busy machine
    // needs more than the default five seconds for them.
  }, 30_000);
});
