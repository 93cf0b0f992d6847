// The follow-ups of every meeting: the open ones, then those closed in the
// last seven days, and their state changes. A change announces its
// meeting's update; any such update re-reads the list.
import { errorText, invoke } from '../bridge/invoke';
import type { FollowUpView } from '../bridge/types/follow_ups';
import type { TaskState } from '../bridge/types/tasks';
import { LibraryFollower } from '../lib/library_follower';

interface FollowUpGroup {
  key: 'open' | 'closed';
  title: string;
  followUps: FollowUpView[];
}

// The list comes open ones first; the rest were closed this week.
function groupFollowUps(list: FollowUpView[]): FollowUpGroup[] {
  const groups: FollowUpGroup[] = [
    { key: 'open', title: 'Open', followUps: list.filter((item) => item.state === 'open') },
    { key: 'closed', title: 'Closed this week', followUps: list.filter((item) => item.state !== 'open') },
  ];
  return groups.filter((group) => group.followUps.length > 0);
}

class FollowUpsStore extends LibraryFollower {
  list = $state.raw<FollowUpView[]>([]);
  loaded = $state(false);
  error = $state<string | null>(null);
  // Per follow-up, the sentence of its last refused change.
  itemErrors = $state<Record<string, string>>({});

  readonly groups = $derived(groupFollowUps(this.list));

  protected read(): Promise<void> {
    return this.load();
  }

  async load(): Promise<void> {
    try {
      this.list = await invoke('list_follow_ups', {});
      this.loaded = true;
      this.error = null;
    } catch (error) {
      this.error = errorText(error);
    }
  }

  async setState(item: FollowUpView, state: TaskState): Promise<void> {
    try {
      const changed = await invoke('set_follow_up_state', { id: item.id, state });
      const { [item.id]: _gone, ...rest } = this.itemErrors;
      this.itemErrors = rest;
      // Shown at once where it stands; the event's re-read follows.
      this.list = this.list.map((shown) => (shown.id === changed.id ? changed : shown));
    } catch (error) {
      this.itemErrors = { ...this.itemErrors, [item.id]: errorText(error) };
    }
  }
}

export const followUps = new FollowUpsStore();
