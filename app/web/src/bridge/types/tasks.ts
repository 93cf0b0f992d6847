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

// A due date as the person gave it: a local day, and a time of day unless
// it is due some time that day.
export interface DueArg {
  date: string;
  time?: string | null;
}

// A change to a task: an absent key leaves it, null clears it (text,
// priority and labels cannot be cleared).
export interface TaskPatch {
  text?: string;
  notes?: string | null;
  due?: DueArg | null;
  priority?: number;
  // A person id, or "me" for the user.
  owner?: string | null;
  forPerson?: string | null;
  collectionId?: string | null;
  labels?: string[];
  recurrence?: TaskRecurrence | null;
}

// A new task: its text and any of a change's fields, and the moment of the
// meeting it came from; the back end fills in the rest (priority 4, open).
export interface TaskInput extends TaskPatch {
  text: string;
  meetingId?: string | null;
  sourceMs?: number | null;
}

// A label in use, with how many open tasks carry it.
export interface LabelCount {
  name: string;
  open: number;
}

export interface TaskCommands {
  list_tasks: { args: { query?: TaskQuery }; value: TaskView[] };
  create_task: { args: { input: TaskInput }; value: TaskView };
  update_task: { args: { id: string; patch: TaskPatch }; value: TaskView };
  // A repeating task stays open and moves to its next date.
  complete_task: { args: { id: string }; value: TaskView };
  set_task_state: { args: { id: string; state: TaskState }; value: TaskView };
  // The tasks in their new order; answers how many got a new position.
  reorder_tasks: { args: { ids: string[] }; value: number };
  delete_task: { args: { id: string }; value: null };
  // Most used first.
  task_labels: { args: Record<string, never>; value: LabelCount[] };
  // Writes the tasks (all of them without ids) into the Downloads folder
  // and answers the file's path.
  export_tasks_csv: { args: { ids?: string[] }; value: string };
}
export interface TaskEvents {}
