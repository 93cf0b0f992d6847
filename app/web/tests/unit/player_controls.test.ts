import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it, vi } from 'vitest';
import AudioPlayer from '../../src/components/AudioPlayer.svelte';
import { PlayerStore } from '../../src/stores/player.svelte';
import { settle } from './fake_bridge';
import { fakePlayer, MIX } from './meeting_fixtures';

let store: PlayerStore;
afterEach(() => store.stop());

async function show() {
  const fake = fakePlayer();
  store = new PlayerStore(fake.options);
  store.load(MIX, { durationMs: 600_000 });
  render(AudioPlayer, { store, marks: [{ id: 'M1', atMs: 90_000, label: 'Decision' }] });
  await settle();
  fake.media.loadedWith(600);
  await settle();
  return { ...fake, user: userEvent.setup() };
}

describe('the player controls', () => {
  it('step along the seek bar by keys, five seconds and thirty, never past either end', async () => {
    await show();
    const bar = screen.getByRole('slider', { name: 'Position' });
    for (const [key, expected] of [
      ['ArrowRight', 5_000],
      ['PageUp', 35_000],
      ['ArrowLeft', 30_000],
      ['PageDown', 0],
      ['ArrowDown', 0],
    ] as const) {
      await fireEvent.keyDown(bar, { key });
      expect(store.positionMs, key).toBe(expected);
    }
    expect(bar).toHaveAttribute('aria-valuetext', '0:00 of 10:00');
  });

  it('change the speed, play from a mark on the timeline, and say what the play button does', async () => {
    const { media, user } = await show();
    await user.selectOptions(screen.getByRole('combobox', { name: 'Speed' }), '1.5×');
    expect(media.playbackRate).toBe(1.5);
    await user.click(screen.getByRole('button', { name: 'Play from 1:30: Decision' }));
    expect(media.currentTime).toBe(90);
    expect(await screen.findByRole('button', { name: 'Pause' })).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Pause' }));
    expect(media.paused).toBe(true);
  });

  // The words sit in a line the player keeps, so the transcript below
  // never moves for them, and come only for a start a person notices.
  it('show a start at once on the button, and say the recording is loading only when it takes a while', async () => {
    const { media } = await show();
    const group = screen.getByRole('group', { name: 'Recording' });
    const kept = group.nextElementSibling!;
    expect(kept).toHaveClass('said');
    expect(screen.queryByRole('status')).toBeNull();
    vi.useFakeTimers();
    try {
      await fireEvent.click(screen.getByRole('button', { name: 'Play' }));
      const button = screen.getByRole('button', { name: 'Pause' });
      expect(button).toHaveAttribute('aria-busy', 'true');
      expect(group).toHaveAttribute('aria-busy', 'true');
      await vi.advanceTimersByTimeAsync(250);
      expect(screen.queryByRole('status')).toBeNull();
      await vi.advanceTimersByTimeAsync(100);
      expect(kept).toContainElement(screen.getByRole('status'));
      expect(screen.getByRole('status')).toHaveTextContent('Loading the recording…');

      media.reach(0.25);
      await vi.advanceTimersByTimeAsync(0);
      expect(button).toHaveAttribute('aria-busy', 'false');
      expect(screen.queryByRole('status')).toBeNull();
      await fireEvent.click(button);
      expect(media.paused).toBe(true);

      // A quick start never says it.
      await fireEvent.click(screen.getByRole('button', { name: 'Play' }));
      await vi.advanceTimersByTimeAsync(100);
      media.reach(0.5);
      await vi.advanceTimersByTimeAsync(1000);
      expect(screen.queryByRole('status')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });

  it('move the seek bar by whole seconds, together with the time beside it', async () => {
    const { media, user } = await show();
    await user.click(screen.getByRole('button', { name: 'Play' }));
    const bar = screen.getByRole<HTMLInputElement>('slider', { name: 'Position' });
    for (const [seconds, value, shown] of [
      [1.4, '1000', '0:01'],
      [1.6, '1000', '0:01'],
      [2.0, '2000', '0:02'],
    ] as const) {
      media.reach(seconds);
      await settle();
      expect(bar.value, String(seconds)).toBe(value);
      expect(screen.getByText(shown)).toBeInTheDocument();
    }
  });
});
