// The task list: one view of the person's tasks (open ones by when they are
// due, what others owe, what was closed), narrowed by person, meeting,
// collection, label, due date and whose, and every change to a task made from the page. A change made
// elsewhere (the meeting page, an agent) is announced as its meeting's
// update, which re-reads the list.
import { errorText, invoke } from '../bridge/invoke';
import type { TaskInput, TaskKind, TaskPatch, TaskQuery, TaskState, TaskView } from '../bridge/types/tasks';
import { LibraryFollower } from '../lib/library_follower';
// A task of no meeting comes with no meeting's update, so each change made
// here asks the sidebar to count the open ones again.
import { sidebar } from './sidebar.svelte';

export type TaskViewName = 'open' | 'waiting' | 'closed';
export type DueFilter = 'any' | 'byToday' | 'later' | 'none';
// Whose closed tasks: "" for anybody's.
export type KindFilter = TaskKind | '';

export interface TaskFilters {
  personId: string;
  meetingId: string;
  collectionId: string;
  label: string;
  due: DueFilter;
  kind: KindFilter;
}

interface TaskGroup {
  key: string;
  title: string;
  tasks: TaskView[];
}

// What the last state change did, for its undo.
interface StateChange {
  taskId: string;
  text: string;
  before: TaskState;
  after: TaskState;
  // A repeating task completed: it stays open, due next at this instant.
  nextDueAt: number | null;
}

const VIEW_QUERIES: Record<TaskViewName, TaskQuery> = {
  open: { states: ['open'], kind: 'mine' },
  waiting: { states: ['open'], kind: 'waiting' },
  closed: { states: ['done', 'dropped'] },
};

function startOfDay(now: number, days = 0): number {
  const at = new Date(now);
  return new Date(at.getFullYear(), at.getMonth(), at.getDate() + days).getTime();
}

export function queryOf(view: TaskViewName, filters: TaskFilters, now: number): TaskQuery {
  const query: TaskQuery = { ...VIEW_QUERIES[view] };
  if (filters.personId) query.personId = filters.personId;
  if (filters.meetingId) query.meetingId = filters.meetingId;
  if (filters.collectionId) query.collectionId = filters.collectionId;
  // The open and waiting views are each of one kind already.
  if (filters.kind && view === 'closed') query.kind = filters.kind;
  if (filters.label.trim()) query.label = filters.label.trim();
  const tomorrow = startOfDay(now, 1);
  if (filters.due === 'byToday') query.dueBefore = tomorrow;
  if (filters.due === 'later') query.dueFrom = tomorrow;
  if (filters.due === 'none') query.undated = true;
  return query;
}

function dueGroup(task: TaskView, today: number, tomorrow: number): string {
  if (task.dueAt === null) return 'undated';
  if (task.dueAt < today) return 'overdue';
  return task.dueAt < tomorrow ? 'today' : 'upcoming';
}

const DUE_TITLES: Record<string, string> = {
  overdue: 'Overdue',
  today: 'Today',
  upcoming: 'Upcoming',
  undated: 'No due date',
};

// The view's groups, each in the list's own order; empty groups are left out.
export function groupTasks(view: TaskViewName, tasks: TaskView[], now: number): TaskGroup[] {
  const keyed = new Map<string, TaskGroup>();
  const add = (key: string, title: string, task: TaskView) => {
    let group = keyed.get(key);
    if (!group) keyed.set(key, (group = { key, title, tasks: [] }));
    group.tasks.push(task);
  };
  if (view === 'open') {
    const today = startOfDay(now);
    const tomorrow = startOfDay(now, 1);
    for (const key of Object.keys(DUE_TITLES)) keyed.set(key, { key, title: DUE_TITLES[key] ?? key, tasks: [] });
    for (const task of tasks) {
      const key = dueGroup(task, today, tomorrow);
      add(key, DUE_TITLES[key] ?? key, task);
    }
  } else if (view === 'waiting') {
    // An owner an imported note named is no person: the name is the group.
    for (const task of tasks) add(task.ownerId ?? `name:${task.ownerName ?? ''}`, task.ownerName ?? 'Somebody', task);
  } else {
    for (const task of tasks) add(task.state, task.state === 'dropped' ? 'Dropped' : 'Done', task);
  }
  return [...keyed.values()].filter((group) => group.tasks.length > 0);
}

// The whole list's order after moving one task a step within its group (a
// task cannot leave its group: the group is what its due date or owner
// says); null when it cannot move that way.
function movedOrder(groups: TaskGroup[], taskId: string, step: -1 | 1): string[] | null {
  const order = groups.map((group) => group.tasks.map((task) => task.id));
  const inGroup = order.find((ids) => ids.includes(taskId));
  if (!inGroup) return null;
  const from = inGroup.indexOf(taskId);
  const to = from + step;
  if (to < 0 || to >= inGroup.length) return null;
  [inGroup[from], inGroup[to]] = [inGroup[to] as string, taskId];
  return order.flat();
}

// The order after dropping one task onto another of its group: it takes
// that task's place.
function droppedOrder(groups: TaskGroup[], taskId: string, ontoId: string): string[] | null {
  const order = groups.map((group) => group.tasks.map((task) => task.id));
  const inGroup = order.find((ids) => ids.includes(taskId));
  if (!inGroup || !inGroup.includes(ontoId) || taskId === ontoId) return null;
  const to = inGroup.indexOf(ontoId);
  inGroup.splice(inGroup.indexOf(taskId), 1);
  inGroup.splice(to, 0, taskId);
  return order.flat();
}

const NO_FILTERS: TaskFilters = { personId: '', meetingId: '', collectionId: '', label: '', due: 'any', kind: '' };

export class TasksStore extends LibraryFollower {
  view = $state<TaskViewName>('open');
  filters = $state<TaskFilters>({ ...NO_FILTERS });
  tasks = $state.raw<TaskView[]>([]);
  labels = $state.raw<string[]>([]);
  // Meetings the list has shown, for the meeting filter.
  meetings = $state.raw<{ id: string; title: string }[]>([]);
  loaded = $state(false);
  // The sentence of the last failed read; what was shown stays.
  error = $state<string | null>(null);
  // Per task, the sentence of its last refused change.
  taskErrors = $state<Record<string, string>>({});
  createError = $state<string | null>(null);
  lastChange = $state<StateChange | null>(null);
  exportedPath = $state<string | null>(null);
  exportError = $state<string | null>(null);
  // What the last move did, for a screen reader.
  announcement = $state('');
  now = $state(Date.now());

  readonly groups = $derived(groupTasks(this.view, this.tasks, this.now));

  override start(): boolean {
    if (!super.start()) return false;
    void this.loadLabels();
    return true;
  }

  protected read(): Promise<void> {
    return this.load();
  }

  show(view: TaskViewName): void {
    this.view = view;
    void this.load();
  }

  filter(change: Partial<TaskFilters>): void {
    this.filters = { ...this.filters, ...change };
    void this.load();
  }

  async load(): Promise<void> {
    const view = this.view;
    const filters = this.filters;
    this.now = Date.now();
    try {
      const tasks = await invoke('list_tasks', { query: queryOf(view, filters, this.now) });
      // A later choice of view or filter has its own read under way.
      if (view !== this.view || filters !== this.filters) return;
      this.tasks = tasks;
      this.remember(tasks);
      this.loaded = true;
      this.error = null;
    } catch (error) {
      this.error = errorText(error);
    }
  }

  async loadLabels(): Promise<void> {
    try {
      this.labels = (await invoke('task_labels', {})).map((label) => label.name);
    } catch {
      // Suggestions only: the fields work without them.
    }
  }

  private remember(tasks: TaskView[]): void {
    const known = new Map(this.meetings.map((meeting) => [meeting.id, meeting.title]));
    for (const task of tasks)
      if (task.meetingId && !known.has(task.meetingId)) known.set(task.meetingId, task.meetingTitle ?? 'Untitled meeting');
    if (known.size !== this.meetings.length) this.meetings = [...known].map(([id, title]) => ({ id, title }));
  }

  private refused(taskId: string, error: unknown): void {
    this.taskErrors = { ...this.taskErrors, [taskId]: errorText(error) };
  }

  // An edit given up takes its refusal with it.
  forgetRefusal(taskId: string): void {
    this.accepted(taskId);
  }

  private accepted(taskId: string): void {
    if (!(taskId in this.taskErrors)) return;
    const { [taskId]: _gone, ...rest } = this.taskErrors;
    this.taskErrors = rest;
  }

  // True when the task was made (the form may then be cleared).
  async create(input: TaskInput): Promise<boolean> {
    try {
      await invoke('create_task', { input });
      this.createError = null;
      sidebar.refresh();
      await Promise.all([this.load(), this.loadLabels()]);
      return true;
    } catch (error) {
      this.createError = errorText(error);
      return false;
    }
  }

  async update(taskId: string, patch: TaskPatch): Promise<boolean> {
    try {
      await invoke('update_task', { id: taskId, patch });
      this.accepted(taskId);
      await Promise.all([this.load(), patch.labels ? this.loadLabels() : null]);
      return true;
    } catch (error) {
      this.refused(taskId, error);
      return false;
    }
  }

  async complete(task: TaskView): Promise<void> {
    await this.changeState(task, 'done', () => invoke('complete_task', { id: task.id }));
  }

  async setState(task: TaskView, state: TaskState): Promise<void> {
    await this.changeState(task, state, () => invoke('set_task_state', { id: task.id, state }));
  }

  private async changeState(task: TaskView, state: TaskState, change: () => Promise<TaskView>): Promise<void> {
    try {
      const after = await change();
      this.accepted(task.id);
      sidebar.refresh();
      const moved = after.state === 'open' && state === 'done';
      this.lastChange = {
        taskId: task.id,
        text: task.text,
        before: task.state,
        after: after.state,
        nextDueAt: moved ? after.dueAt : null,
      };
      await this.load();
    } catch (error) {
      this.refused(task.id, error);
    }
  }

  // A closed or reopened task goes back to its state before; a repeating
  // task that moved to its next date has nothing to go back to.
  async undo(): Promise<void> {
    const change = this.lastChange;
    if (!change || change.nextDueAt !== null || change.before === change.after) return;
    try {
      await invoke('set_task_state', { id: change.taskId, state: change.before });
      this.lastChange = null;
      sidebar.refresh();
      await this.load();
    } catch (error) {
      this.refused(change.taskId, error);
    }
  }

  async remove(task: TaskView): Promise<void> {
    try {
      await invoke('delete_task', { id: task.id });
      this.accepted(task.id);
      sidebar.refresh();
      await this.load();
    } catch (error) {
      this.refused(task.id, error);
    }
  }

  move(task: TaskView, step: -1 | 1): Promise<void> {
    const order = movedOrder(this.groups, task.id, step);
    return order ? this.reorder(task, order) : Promise.resolve();
  }

  drop(task: TaskView, onto: TaskView): Promise<void> {
    const order = droppedOrder(this.groups, task.id, onto.id);
    return order ? this.reorder(task, order) : Promise.resolve();
  }

  private async reorder(task: TaskView, order: string[]): Promise<void> {
    const before = this.tasks;
    const byId = new Map(before.map((shown) => [shown.id, shown]));
    // Shown at once; the read after it confirms the order the list keeps.
    this.tasks = order.flatMap((id) => byId.get(id) ?? []);
    const group = this.groups.find((shown) => shown.tasks.some((one) => one.id === task.id));
    const place = (group?.tasks.findIndex((one) => one.id === task.id) ?? 0) + 1;
    try {
      await invoke('reorder_tasks', { ids: order });
      this.accepted(task.id);
      this.announcement = `${task.text}: ${place} of ${group?.tasks.length ?? order.length}`;
      await this.load();
    } catch (error) {
      this.tasks = before;
      this.refused(task.id, error);
    }
  }

  // Writes the shown tasks, in their order, to a CSV file.
  async exportShown(): Promise<void> {
    try {
      this.exportedPath = await invoke('export_tasks_csv', { ids: this.groups.flatMap((g) => g.tasks.map((t) => t.id)) });
      this.exportError = null;
    } catch (error) {
      this.exportError = errorText(error);
    }
  }
}

export const tasks = new TasksStore();
