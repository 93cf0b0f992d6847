// Tasks and their labels: the task list, its changes and its export.

export type TaskState = 'open' | 'done' | 'dropped';
// "mine": the user's own or nobody's; "waiting": owned by another person.
export type TaskKind = 'mine' | 'waiting';
export type TaskRecurrence = 'daily' | 'weekdays' | 'weekly' | 'monthly';

// The filters of `list_tasks`; they combine with AND.
export interface TaskQuery {
  states?: TaskState[];
  dueBefore?: number;
  dueFrom?: number;
  undated?: boolean;
  meetingId?: string;
  personId?: string;
  kind?: TaskKind;
  collectionId?: string;
  label?: string;
  closedSince?: number;
  text?: string;
  limit?: number;
}

export interface TaskView {
  id: string;
  meetingId: string | null;
  meetingTitle: string | null;
  meetingStartedAt: number | null;
  text: string;
  notes: string | null;
  ownerId: string | null;
  // "You" for the user.
  ownerName: string | null;
  forId: string | null;
  forName: string | null;
  dueAt: number | null;
  dueAllDay: boolean;
  // Where in the meeting it was said.
  sourceMs: number | null;
  state: TaskState;
  priority: number;
  collectionId: string | null;
  labels: string[];
  recurrence: TaskRecurrence | null;
  completedAt: number | null;
  sortOrder: number | null;
  kind: TaskKind;
  externalRef: string | null;
  createdBy: string | null;
  createdAt: number | null;
}

export interface TaskCommands {
  list_tasks: { args: { query?: TaskQuery }; value: TaskView[] };
}
export interface TaskEvents {}
