// The sidebar's badges: what waits for the person (naming questions, people,
// open follow-ups), read again whenever a meeting changed, once per burst.
import { errorText, invoke } from '../bridge/invoke';
import type { SidebarCounts } from '../bridge/types/meetings';
import { LibraryFollower } from '../lib/library_follower';

export class SidebarStore extends LibraryFollower {
  // Null until the first answer; the badges then show.
  counts = $state<SidebarCounts | null>(null);
  // Why the last read failed; the badges keep their last figures.
  error = $state<string | null>(null);

  protected async read(): Promise<void> {
    try {
      this.counts = await invoke('sidebar_counts');
      this.error = null;
    } catch (error) {
      this.error = errorText(error);
    }
  }
}

export const sidebar = new SidebarStore();
