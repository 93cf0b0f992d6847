// What agents did with the meeting the page shows: the runs of its hand-off
// jobs, the receipt of its latest job, and the two things a person may do:
// send it now, or try a failed hand-off again. Job and run changes are
// announced as the meeting's update.
import { errorText, invoke } from '../bridge/invoke';
import type { AgentRunView, Receipt } from '../bridge/types/handoffs';
import { MeetingFollower } from '../lib/meeting_follow.svelte';

// Send now answers nothing when no agent takes the meeting's collection.
export const NO_AGENT = 'No agent takes this meeting, so nothing was sent.';

class HandoffsStore extends MeetingFollower {
  // Earliest start first.
  runs = $state.raw<AgentRunView[]>([]);
  // The latest job; null when the meeting has none.
  receipt = $state.raw<Receipt | null>(null);
  loaded = $state(false);
  loadError = $state<string | null>(null);
  // The action in flight.
  acting = $state<'send' | 'retry' | null>(null);
  // The sentence of the last action that did not go through.
  actionError = $state<string | null>(null);
  // What the last action did, when the page should say so.
  notice = $state<string | null>(null);

  // The latest job may go now: none was filed yet, or it waits for names.
  readonly canSend = $derived(this.receipt === null || this.receipt.state === 'waiting');
  // The meeting came in from files: the row its import wrote is no hand-off.
  readonly imported = $derived(this.receipt?.imported === true);
  readonly canRetry = $derived(this.receipt?.state === 'failed');

  sendNow(): Promise<void> {
    return this.act('send', async (meetingId) => {
      const job = await invoke('send_now', { meetingId });
      return job === null ? NO_AGENT : null;
    });
  }

  retry(jobId: string): Promise<void> {
    return this.act('retry', async () => {
      await invoke('retry_handoff', { jobId });
      return null;
    });
  }

  protected clear(): void {
    this.runs = [];
    this.receipt = null;
    this.loaded = false;
    this.loadError = null;
    this.actionError = null;
    this.notice = null;
  }

  protected async read(meetingId: string): Promise<void> {
    try {
      const [runs, receipt] = await Promise.all([
        invoke('list_agent_runs', { meetingId }),
        invoke('get_receipt', { meetingId }),
      ]);
      if (!this.follows(meetingId)) return;
      this.runs = runs;
      this.receipt = receipt;
      this.loaded = true;
      this.loadError = null;
    } catch (error) {
      if (this.follows(meetingId)) this.loadError = errorText(error);
    }
  }

  private async act(kind: 'send' | 'retry', run: (meetingId: string) => Promise<string | null>): Promise<void> {
    const meetingId = this.meetingId;
    if (!meetingId || this.acting) return;
    this.acting = kind;
    this.actionError = null;
    this.notice = null;
    try {
      const notice = await run(meetingId);
      if (!this.follows(meetingId)) return;
      this.notice = notice;
      // The job's new state, without waiting for the change to be noticed.
      await this.read(meetingId);
    } catch (error) {
      if (this.follows(meetingId)) this.actionError = errorText(error);
    } finally {
      this.acting = null;
    }
  }
}

export const handoffs = new HandoffsStore();
