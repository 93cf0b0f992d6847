// A store about one meeting at a time, kept current: "meeting://updated"
// announces every change to a meeting and to what hangs off it (its brief,
// tasks, hand-off jobs, runs, actions), whoever made it; a burst of them
// costs one read. An answer that comes after the page moved on to another
// meeting is dropped.
import { on } from '../bridge/events';
import { batched } from './batch';

// Meeting ids are ULIDs, which the back end writes in upper case whatever
// case it was given.
function sameMeetingId(a: string, b: string): boolean {
  return a.trim().toUpperCase() === b.trim().toUpperCase();
}

export abstract class MeetingFollower {
  meetingId = $state<string | null>(null);

  private stopEvents: (() => void) | null = null;
  private reads = batched<string>(async ([id]) => {
    if (id && this.follows(id)) await this.read(id);
  });

  open(meetingId: string): void {
    if (this.meetingId === meetingId) return;
    this.close();
    this.meetingId = meetingId;
    this.stopEvents = on('meeting://updated', ({ id }) => {
      if (sameMeetingId(id, meetingId)) this.reads.add(meetingId);
    });
    void this.read(meetingId);
  }

  close(): void {
    this.stopEvents?.();
    this.stopEvents = null;
    this.meetingId = null;
    this.clear();
  }

  refresh(): Promise<void> {
    return this.meetingId ? this.read(this.meetingId) : Promise.resolve();
  }

  // Resolves once the reads events asked for are done (tests).
  idle(): Promise<void> {
    return this.reads.idle();
  }

  // Whether an answer about `meetingId` still belongs here.
  protected follows(meetingId: string): boolean {
    return this.meetingId === meetingId;
  }

  protected abstract read(meetingId: string): Promise<void>;
  // Forgets what was shown about the meeting.
  protected abstract clear(): void;
}
