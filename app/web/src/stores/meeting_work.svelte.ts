// The tasks and follow-ups filed from the meeting the page shows, as the
// task list holds them: the person's own first, then what others owe. A
// change to any of them is announced as the meeting's update.
import { errorText, invoke } from '../bridge/invoke';
import type { TaskView } from '../bridge/types/tasks';
import { MeetingFollower } from '../lib/meeting_follow.svelte';

class MeetingWorkStore extends MeetingFollower {
  // In the task list's order: open ones first, earliest due first.
  tasks = $state.raw<TaskView[]>([]);
  loaded = $state(false);
  // The sentence of the last failed read; what was shown stays.
  error = $state<string | null>(null);

  readonly mine = $derived(this.tasks.filter((task) => task.kind === 'mine'));
  readonly waiting = $derived(this.tasks.filter((task) => task.kind === 'waiting'));

  protected clear(): void {
    this.tasks = [];
    this.loaded = false;
    this.error = null;
  }

  protected async read(meetingId: string): Promise<void> {
    try {
      const tasks = await invoke('list_tasks', { query: { meetingId } });
      if (!this.follows(meetingId)) return;
      this.tasks = tasks;
      this.loaded = true;
      this.error = null;
    } catch (error) {
      if (this.follows(meetingId)) this.error = errorText(error);
    }
  }
}

export const meetingWork = new MeetingWorkStore();
