// Follow-ups of meetings: the action items that came out of them.
import type { TaskState } from './tasks';

export interface FollowUpView {
  id: string;
  meetingId: string | null;
  meetingTitle: string | null;
  meetingStartedAt: number | null;
  text: string;
  // "You" for the user; else the person's name, or the name an import gave.
  ownerName: string | null;
  dueAt: number | null;
  dueAllDay: boolean;
  // Where in the meeting's recording it was said.
  sourceMs: number | null;
  state: TaskState;
  externalRef: string | null;
  createdBy: string | null;
}

export interface FollowUpCommands {
  // Without a meeting: every open follow-up, then those closed in the last
  // seven days, most recent first.
  list_follow_ups: { args: { meetingId?: string | null }; value: FollowUpView[] };
  set_follow_up_state: { args: { id: string; state: TaskState }; value: FollowUpView };
}
export interface FollowUpEvents {}
