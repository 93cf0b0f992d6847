import { fireEvent, render, screen, within } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import Transcript from '../../src/components/Transcript.svelte';
import { linesOf, WordIndex } from '../../src/lib/transcript';
import { settle } from './fake_bridge';
import { sizedLayout, SPEAKERS, transcript } from './meeting_fixtures';

let restoreLayout: () => void;
beforeEach(() => {
  restoreLayout = sizedLayout();
});
afterEach(() => {
  restoreLayout();
  vi.useRealTimers();
});

function show(count: number, positionMs: number | null = null) {
  const { turns, words } = transcript(count);
  const lines = linesOf(turns, SPEAKERS);
  const index = new WordIndex(words);
  const onplay = vi.fn();
  const shown = render(Transcript, { lines, wordsOf: (line) => index.shownWords(line), positionMs, onplay });
  const view = () => screen.getByRole('list', { name: 'Transcript' });
  return { ...shown, onplay, view, lines };
}

describe('a long transcript', () => {
  it('builds only the turns on screen, and their words, out of thousands', async () => {
    const { container } = show(3000);
    await settle();
    const built = container.querySelectorAll('.turn').length;
    expect(built).toBeGreaterThan(0);
    expect(built).toBeLessThan(40);
    expect(container.querySelectorAll('.word').length).toBe(built * 3);
  });

  it('marks the turn being heard and the word in it, and keeps it in view as playback moves', async () => {
    const { container, rerender, view } = show(3000, 4_200);
    await settle();
    const current = container.querySelector('.turn.current')!;
    expect(current).toHaveAttribute('aria-current', 'true');
    expect(within(current as HTMLElement).getByText('w1_1')).toHaveClass('heard');
    expect(container.querySelectorAll('.turn.current, .word.heard')).toHaveLength(2);

    await rerender({ positionMs: 1_500_000 });
    await settle();
    expect(view().scrollTop).toBeGreaterThan(0);
  });
});

describe('following playback', () => {
  it('stops when the person scrolls, and comes back from Follow playback or by itself after a while', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    // Turn 300 starts at 900 s, turn 600 at 1800 s; a turn is 60 px high.
    const { rerender, view } = show(3000, 0);
    await vi.advanceTimersByTimeAsync(0);
    await fireEvent.wheel(view());
    await rerender({ positionMs: 900_000 });
    await vi.advanceTimersByTimeAsync(0);
    expect(view().scrollTop).toBeLessThan(1000);

    await fireEvent.click(screen.getByRole('button', { name: 'Follow playback' }));
    await vi.advanceTimersByTimeAsync(0);
    expect(view().scrollTop).toBeGreaterThan(17_000);
    expect(screen.queryByRole('button', { name: 'Follow playback' })).toBeNull();

    await fireEvent.keyDown(view(), { key: 'PageUp' });
    await rerender({ positionMs: 1_800_000 });
    await vi.advanceTimersByTimeAsync(0);
    expect(view().scrollTop).toBeLessThan(20_000);
    await vi.advanceTimersByTimeAsync(9000);
    expect(view().scrollTop).toBeGreaterThan(35_000);
  });
});

describe('playing from the transcript', () => {
  it('plays from a word clicked, from the turn clicked elsewhere, and from its time by keyboard', async () => {
    const { onplay } = show(5);
    await settle();
    await fireEvent.click(screen.getByText('w2_2'));
    const turn = screen.getByText('w3_0').closest('.turn')!;
    await fireEvent.click(turn.querySelector('.who')!);
    await fireEvent.click(screen.getByRole('button', { name: 'Play from 0:12' }));
    expect(onplay.mock.calls).toEqual([[8000], [9000], [12000]]);
  });

  it('lets each turn take the direction of its own script', async () => {
    const { turns } = transcript(3);
    const said = ['شكرا لكم جميعا!', 'תודה רבה.', 'Thanks all.'];
    const lines = linesOf(
      turns.map((turn, n) => ({ ...turn, text: said[n]! })),
      SPEAKERS,
    );
    const { container } = render(Transcript, { lines, positionMs: null });
    await settle();
    const texts = [...container.querySelectorAll('.turn .said')];
    expect(texts.map((text) => text.textContent?.trim())).toEqual(said);
    for (const text of texts) expect(text).toHaveAttribute('dir', 'auto');
  });

  it('shows markup in a turn as its characters, adding no element', async () => {
    const { turns } = transcript(2);
    const hostile = ['<script>window.hacked = 1</script>', '<img src=x onerror=alert(1)>'];
    const lines = linesOf(
      turns.map((turn, n) => ({ ...turn, text: hostile[n]! })),
      SPEAKERS,
    );
    const { container } = render(Transcript, { lines, positionMs: null });
    await settle();
    for (const text of hostile) expect(screen.getByText(text)).toBeInTheDocument();
    expect(container.querySelector('script, img')).toBeNull();
  });
});
