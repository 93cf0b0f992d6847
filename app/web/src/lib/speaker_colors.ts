// The colour of a speaker wherever the page shows one (the transcript's
// turns, the speaker strip, a speaker's chip), by the colour slot the back
// end gives it (`colorIdx`). Mid-tone colours, so one palette reads on the
// light and the dark theme alike; they mark (a dot, a bar), never colour text.
export const SPEAKER_PALETTE: readonly string[] = [
  '#3b82c4', // 0: the owner ("You")
  '#d0763a', // 1: "Others"
  '#3f9a6b',
  '#a35fc2',
  '#c9a227',
  '#d0566f',
  '#2fa3a8',
  '#7a86a8',
];

// A speaker the back end gives no colour of its own.
export const NO_SPEAKER_COLOR = 'var(--muted)';

export function speakerColor(colorIdx: number | null | undefined): string {
  if (colorIdx === null || colorIdx === undefined || !Number.isFinite(colorIdx) || colorIdx < 0)
    return NO_SPEAKER_COLOR;
  return SPEAKER_PALETTE[Math.floor(colorIdx) % SPEAKER_PALETTE.length]!;
}
