import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { TaskView } from '../../src/bridge/types/tasks';
import { groupTasks, queryOf, TasksStore, type TaskFilters } from '../../src/stores/tasks.svelte';
import { task } from './brief_fixtures';
import { FakeBridge, settle } from './fake_bridge';

const NOW = new Date(2026, 9, 27, 10, 0).getTime();
const at = (day: number, hour = 12) => new Date(2026, 9, day, hour, 0).getTime();
const NO_FILTERS: TaskFilters = { personId: '', meetingId: '', collectionId: '', label: '', due: 'any', kind: '' };

// The back end's list: open tasks by due date (undated last), then by
// their manual position (unset last), which `reorder_tasks` sets.
function library(initial: TaskView[]) {
  let rows = initial;
  const key = (row: TaskView) => [row.dueAt ?? Infinity, row.sortOrder ?? Infinity];
  const listed = () =>
    [...rows].sort((a, b) => {
      const [ad, as] = key(a);
      const [bd, bs] = key(b);
      return (ad as number) - (bd as number) || (as as number) - (bs as number);
    });
  return {
    list_tasks: () => listed(),
    reorder_tasks: ({ ids }: Record<string, unknown>) => {
      const order = ids as string[];
      rows = rows.map((row) => (order.includes(row.id) ? { ...row, sortOrder: order.indexOf(row.id) } : row));
      return order.length;
    },
    set: (next: TaskView[]) => (rows = next),
    get: () => rows,
  };
}

describe('grouping as each view groups', () => {
  it('puts open tasks under overdue, today, upcoming and no due date, in the list’s order', () => {
    const tasks = [
      task(1, { dueAt: at(20) }),
      task(2, { dueAt: at(27, 9) }),
      task(3, { dueAt: at(27, 23) }),
      task(4, { dueAt: at(28, 0) }),
      task(5),
      task(6),
    ];
    const groups = groupTasks('open', tasks, NOW).map((g) => [g.title, g.tasks.map((t) => t.text)]);
    expect(groups).toEqual([
      ['Overdue', ['Task 1']],
      ['Today', ['Task 2', 'Task 3']],
      ['Upcoming', ['Task 4']],
      ['No due date', ['Task 5', 'Task 6']],
    ]);
  });

  it('puts what others owe under each owner, and closed tasks under done and dropped', () => {
    const waiting = [
      task(1, { ownerId: 'B', ownerName: 'Bert' }),
      task(2, { ownerId: 'C', ownerName: 'Cleo' }),
      task(3, { ownerId: 'B', ownerName: 'Bert' }),
      // Owners an imported note named, with no person row.
      task(4, { ownerId: null, ownerName: '佐藤 花子', kind: 'waiting' }),
      task(5, { ownerId: null, ownerName: 'Mara Lind', kind: 'waiting' }),
    ];
    expect(groupTasks('waiting', waiting, NOW).map((g) => [g.title, g.tasks.length])).toEqual([
      ['Bert', 2],
      ['Cleo', 1],
      ['佐藤 花子', 1],
      ['Mara Lind', 1],
    ]);
    const closed = [task(1, { state: 'done' }), task(2, { state: 'dropped' })];
    expect(groupTasks('closed', closed, NOW).map((g) => g.title)).toEqual(['Done', 'Dropped']);
  });

  it.each([
    ['open', {}, { states: ['open'], kind: 'mine' }],
    ['waiting', { personId: 'P1' }, { states: ['open'], kind: 'waiting', personId: 'P1' }],
    ['closed', { label: ' #Work ' }, { states: ['done', 'dropped'], label: '#Work' }],
    ['open', { due: 'byToday' }, { states: ['open'], kind: 'mine', dueBefore: at(28, 0) }],
    ['open', { due: 'later', meetingId: 'M1' }, { states: ['open'], kind: 'mine', dueFrom: at(28, 0), meetingId: 'M1' }],
    ['open', { due: 'none' }, { states: ['open'], kind: 'mine', undated: true }],
    ['open', { collectionId: 'C1' }, { states: ['open'], kind: 'mine', collectionId: 'C1' }],
    ['closed', { kind: 'waiting' }, { states: ['done', 'dropped'], kind: 'waiting' }],
    // A view of one kind keeps its own whatever the closed view chose.
    ['open', { kind: 'waiting' }, { states: ['open'], kind: 'mine' }],
  ] as const)('asks the %s view with %o as %o', (view, filters, query) => {
    expect(queryOf(view, { ...NO_FILTERS, ...filters }, NOW)).toEqual(query);
  });
});

describe('the task store', () => {
  let bridge: FakeBridge;
  let store: TasksStore;
  let rows: ReturnType<typeof library>;

  beforeEach(() => {
    rows = library([task(1), task(2), task(3), task(4, { dueAt: Date.now() + 3_600_000 })]);
    bridge = new FakeBridge({ ...rows, task_labels: [] });
    store = new TasksStore();
  });

  afterEach(() => {
    store.stop();
    bridge.uninstall();
  });

  const shown = () => store.groups.map((g) => g.tasks.map((t) => t.text));

  it('moves a task a step within its group and keeps the order the back end stores', async () => {
    store.start();
    await settle();
    const [, second] = store.groups.at(-1)!.tasks;
    await store.move(second!, -1);
    await settle();
    expect(bridge.callsOf('reorder_tasks')).toEqual([{ ids: [task(4).id, task(2).id, task(1).id, task(3).id] }]);
    expect(shown().at(-1)).toEqual(['Task 2', 'Task 1', 'Task 3']);
    expect(store.announcement).toBe('Task 2: 1 of 3');
  });

  it('does not move a task past its group’s ends', async () => {
    store.start();
    await settle();
    const [dated] = store.groups[0]!.tasks;
    await store.move(dated!, 1);
    await store.move(store.groups.at(-1)!.tasks.at(-1)!, 1);
    expect(bridge.callsOf('reorder_tasks')).toEqual([]);
  });

  it('puts a dragged task in the place of the one it is dropped on', async () => {
    store.start();
    await settle();
    const [first, , third] = store.groups.at(-1)!.tasks;
    await store.drop(third!, first!);
    await settle();
    expect(shown().at(-1)).toEqual(['Task 3', 'Task 1', 'Task 2']);
  });

  it('goes back to the order it showed when a move is refused, with the sentence at the task', async () => {
    store.start();
    await settle();
    bridge.refuse('reorder_tasks', 'The meeting database could not be read or written.');
    const [first] = store.groups.at(-1)!.tasks;
    await store.move(first!, 1);
    expect(shown().at(-1)).toEqual(['Task 1', 'Task 2', 'Task 3']);
    expect(store.taskErrors[first!.id]).toBe('The meeting database could not be read or written.');
  });

  it('undoes a completion by opening the task again; a repeating one shows its next date instead', async () => {
    bridge.on('complete_task', ({ id }: Record<string, unknown>) => {
      const row = rows.get().find((r) => r.id === id)!;
      const after = row.recurrence ? { ...row, dueAt: at(28) } : { ...row, state: 'done' as const };
      rows.set(rows.get().map((r) => (r.id === id ? after : r)));
      return after;
    });
    bridge.on('set_task_state', ({ id, state }: Record<string, unknown>) => ({ ...task(1), id, state }));
    store.start();
    await settle();
    await store.complete(task(1));
    expect(store.lastChange).toMatchObject({ before: 'open', after: 'done', nextDueAt: null });
    await store.undo();
    expect(bridge.callsOf('set_task_state')).toEqual([{ id: task(1).id, state: 'open' }]);

    rows.set(rows.get().map((r) => (r.id === task(2).id ? { ...r, recurrence: 'daily' } : r)));
    await store.complete(task(2, { recurrence: 'daily' }));
    expect(store.lastChange).toMatchObject({ after: 'open', nextDueAt: at(28) });
    await store.undo();
    expect(bridge.callsOf('set_task_state')).toHaveLength(1);
  });

  it('reads the list again when a meeting’s tasks change elsewhere, and keeps a failed read’s sentence', async () => {
    store.start();
    await settle();
    rows.set([task(9)]);
    bridge.emit('meeting://updated', { id: 'M' });
    await settle();
    expect(shown()).toEqual([['Task 9']]);
    bridge.refuse('list_tasks', 'The meeting database could not be read or written.');
    bridge.emit('meeting://updated', { id: 'M' });
    await settle();
    expect(store.error).toBe('The meeting database could not be read or written.');
    expect(shown()).toEqual([['Task 9']]);
  });

  it('has the sidebar count the open tasks again after each change that makes, closes, opens or removes one', async () => {
    bridge.on('sidebar_counts', { needsYou: 0, people: 0, followUps: 4, calendarToday: null });
    bridge.on('create_task', task(5));
    bridge.on('complete_task', { ...task(1), state: 'done' });
    bridge.on('set_task_state', task(1));
    bridge.on('delete_task', null);
    store.start();
    await settle();
    const changes: [string, () => Promise<unknown>][] = [
      ['create', () => store.create({ text: 'Task 5' })],
      ['complete', () => store.complete(task(1))],
      ['undo', () => store.undo()],
      ['remove', () => store.remove(task(2))],
    ];
    for (const [what, change] of changes) {
      const before = bridge.callsOf('sidebar_counts').length;
      await change();
      await settle();
      expect(bridge.callsOf('sidebar_counts').length, what).toBe(before + 1);
    }
  });

  it('exports the shown tasks in their shown order and says where the file went', async () => {
    bridge.on('export_tasks_csv', '/home/me/Downloads/Orvek tasks 2026-10-27.csv');
    store.start();
    await settle();
    await store.exportShown();
    expect(bridge.callsOf('export_tasks_csv')).toEqual([{ ids: [task(4).id, task(1).id, task(2).id, task(3).id] }]);
    expect(store.exportedPath).toBe('/home/me/Downloads/Orvek tasks 2026-10-27.csv');
  });
});
