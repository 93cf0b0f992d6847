// A failed meeting's transcription from its tracks again, asked from its
// page or its row in the list; the job then announces the meeting's
// updates and progress, which whoever shows it follows. A try that fails
// again fails fast when the models are still missing, often before a read
// of the meeting sees it processing: what became of the try is kept here,
// by meeting, so the row and the page can say that it was tried.
import { untrack } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { MeetingStatus } from '../bridge/types/meetings';

// Asked and taken; running once its job reported progress or the meeting
// read as processing; failed once it read as failed after that.
export type TryState = 'asked' | 'running' | 'failed';

export interface AgainTry {
  state: TryState;
  // When it was asked (Unix ms).
  at: number;
}

// Whether the try is asked for or running, not yet over.
export function underWay(attempt: AgainTry | undefined): boolean {
  return attempt?.state === 'asked' || attempt?.state === 'running';
}

class Tries {
  private readonly tries = new SvelteMap<string, AgainTry>();
  private following = false;

  of(id: string): AgainTry | undefined {
    return this.tries.get(id);
  }

  // The refusal's sentence, or null once the job was taken. The try is
  // noted first: the job's first progress can come before the answer.
  async ask(id: string): Promise<string | null> {
    this.follow();
    const before = this.tries.get(id);
    this.tries.set(id, { state: 'asked', at: Date.now() });
    try {
      await invoke('transcribe_again', { id });
      return null;
    } catch (error) {
      // Refused: nothing was tried, and an earlier try's outcome stands.
      if (before) this.tries.set(id, before);
      else this.tries.delete(id);
      return errorText(error);
    }
  }

  // A read of the meeting's status, by whoever read it.
  seen(id: string, status: MeetingStatus): void {
    untrack(() => {
      const known = this.tries.get(id);
      if (!known) return;
      if (status === 'processing') this.move(id, known, 'running');
      else if (status === 'failed') {
        if (known.state === 'running') this.move(id, known, 'failed');
      } else this.tries.delete(id);
    });
  }

  private move(id: string, known: AgainTry, state: TryState): void {
    if (known.state !== state) this.tries.set(id, { ...known, state });
  }

  // The job's progress for a meeting asked for: it runs.
  private follow(): void {
    if (this.following) return;
    this.following = true;
    on('pipeline://progress', ({ id }) => {
      const known = this.tries.get(id);
      if (known?.state === 'asked') this.move(id, known, 'running');
    });
  }
}

export const tries = new Tries();
