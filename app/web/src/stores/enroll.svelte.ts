// Teaching Orvek the owner's voice: one reading at a time, from Start to
// Stop (saved, or too little speech heard) or Cancel. The microphone's level
// and the time read come as "enroll://level" while the reading runs; the
// capture ends by itself after a minute, the reading waits for Stop.
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { EnrollResult } from '../bridge/types/voice';
import { handingBack } from '../lib/mic_hand_back';

// 'cancelling': the reading is thrown away, and the program has not yet
// said it gave the microphone back; until it has, Record waits.
type EnrollPhase = 'idle' | 'starting' | 'reading' | 'saving' | 'cancelling';

// The capture stops here by itself.
export const READING_LIMIT_MS = 60_000;

// What a finished reading came to, in the person's words.
export function outcomeText(result: EnrollResult): string {
  if (result.ok) return 'Your voice is saved. Orvek will recognise you in your meetings from now on.';
  if (result.speechMs === 0) return 'We heard no speech. Check that the right microphone is chosen, then read it again.';
  // Whole seconds, half up, as the back end counts them.
  return `We heard about ${Math.floor((result.speechMs + 500) / 1000)} seconds of speech. Please read it again.`;
}

export class EnrollStore {
  phase = $state<EnrollPhase>('idle');
  level = $state(0);
  elapsedMs = $state(0);
  // The last finished reading; cleared when another starts.
  result = $state.raw<EnrollResult | null>(null);
  // The sentence of the last refusal, shown beside the controls.
  error = $state<string | null>(null);

  readonly capped = $derived(this.elapsedMs >= READING_LIMIT_MS);

  private session: number | null = null;
  private unsubscribe: (() => void) | null = null;

  async begin(): Promise<void> {
    if (this.phase !== 'idle') return;
    this.phase = 'starting';
    this.error = null;
    this.result = null;
    this.level = 0;
    this.elapsedMs = 0;
    this.unsubscribe ??= on('enroll://level', (event) => {
      if (this.phase !== 'reading' && this.phase !== 'starting') return;
      this.level = event.level;
      this.elapsedMs = event.elapsedMs;
    });
    try {
      const session = await invoke('enroll_start');
      // A cancel while the start was on its way wins.
      if (this.phase !== 'starting') return await this.withdraw(session);
      this.session = session;
      this.phase = 'reading';
    } catch (error) {
      this.error = errorText(error);
      this.settle();
    }
  }

  // Ends the reading and saves the voice under `name` (the back end trims
  // it and refuses a blank one).
  async save(name: string): Promise<void> {
    if (this.phase !== 'reading') return;
    this.phase = 'saving';
    this.error = null;
    try {
      this.result = await invoke('enroll_stop', { name });
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.session = null;
      this.settle();
    }
  }

  // Throws the reading away; nothing is saved. The page is idle again only
  // once the program has ended the reading: a start on its way when it
  // answers, a save when its answer comes, a reading when the cancel's does.
  cancel(): void {
    if (this.phase === 'idle' || this.phase === 'cancelling') return;
    const session = this.session;
    const saving = this.phase === 'saving';
    this.session = null;
    this.phase = 'cancelling';
    this.level = 0;
    if (session !== null) void this.withdraw(session, !saving);
  }

  // Leaving the page ends a reading still under way, so the microphone is
  // not kept from meetings.
  stop(): void {
    this.cancel();
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  private settle(): void {
    this.phase = 'idle';
    this.level = 0;
  }

  private async withdraw(session: number, settles = true): Promise<void> {
    try {
      const cancelled = invoke('enroll_cancel', { session });
      handingBack(cancelled);
      await cancelled;
    } catch (error) {
      this.error = errorText(error);
    }
    if (settles && this.phase === 'cancelling') this.settle();
  }
}

export const enroll = new EnrollStore();
