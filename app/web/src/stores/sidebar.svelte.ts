// The sidebar's badges: what waits for the person (naming questions, people,
// open follow-ups), read again whenever a meeting changed, once per burst.
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { SidebarCounts } from '../bridge/types/meetings';
import { batched } from '../lib/batch';

export class SidebarStore {
  // Null until the first answer; the badges then show.
  counts = $state<SidebarCounts | null>(null);
  // Why the last read failed; the badges keep their last figures.
  error = $state<string | null>(null);

  private stop_: (() => void) | null = null;
  private refreshes = batched<true>(() => this.read());

  start(): void {
    if (this.stop_) return;
    this.stop_ = on('meeting://updated', () => this.refreshes.add(true));
    this.refreshes.add(true);
  }

  stop(): void {
    this.stop_?.();
    this.stop_ = null;
  }

  // Reads the badges again (once for a burst of asks): for changes that
  // announce no meeting, such as a question skipped.
  refresh(): void {
    this.refreshes.add(true);
  }

  idle(): Promise<void> {
    return this.refreshes.idle();
  }

  private async read(): Promise<void> {
    try {
      this.counts = await invoke('sidebar_counts');
      this.error = null;
    } catch (error) {
      this.error = errorText(error);
    }
  }
}

export const sidebar = new SidebarStore();
