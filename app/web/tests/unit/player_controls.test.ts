import { fireEvent, render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, describe, expect, it } from 'vitest';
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

  it('show that the recording is loading from Play until its time moves, not a pause at a standing time', async () => {
    const { media, user } = await show();
    expect(screen.queryByRole('status')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Play' }));
    const button = await screen.findByRole('button', { name: 'Pause' });
    expect(button).toHaveAttribute('aria-busy', 'true');
    expect(screen.getByRole('status')).toHaveTextContent('Loading the recording…');

    media.reach(0.25);
    await settle();
    expect(button).toHaveAttribute('aria-busy', 'false');
    expect(screen.queryByRole('status')).toBeNull();
    await user.click(button);
    expect(media.paused).toBe(true);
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
