import { render, screen, within } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { TaskView } from '../../src/bridge/types/tasks';
import TasksPage from '../../src/pages/tasks/TasksPage.svelte';
import { collections } from '../../src/stores/collections.svelte';
import { tasks as store } from '../../src/stores/tasks.svelte';
import { task } from './brief_fixtures';
import { FakeBridge, settle } from './fake_bridge';

const noon = (day: number) => new Date(2026, 9, day, 12, 0).getTime();

let bridge: FakeBridge;
let rows: TaskView[];

beforeEach(() => {
  rows = [
    task(1, { text: 'Send the plan', dueAt: noon(27), dueAllDay: true, labels: ['Work'] }),
    task(2, { text: 'Book the room' }),
    task(3, { text: 'Water the plants' }),
  ];
  bridge = new FakeBridge({
    list_tasks: () => rows,
    task_labels: [{ name: 'Work', open: 1 }],
    list_people: [],
    list_collections: [{ id: 'C1', name: 'Finance', parentId: null, colorIdx: null, count: 0, agentName: null }],
    meeting_tags: [],
    update_task: ({ id }: Record<string, unknown>) => rows.find((row) => row.id === id),
    reorder_tasks: ({ ids }: Record<string, unknown>) => (ids as string[]).length,
    delete_task: null,
  });
});

afterEach(() => {
  store.stop();
  bridge.uninstall();
});

async function show() {
  render(TasksPage, { props: { params: [] } });
  await settle();
}

describe('the task page', () => {
  it('shows a task’s priority, whom it is for, its collection and its notes folded under it', async () => {
    const user = userEvent.setup();
    rows.push(
      task(4, {
      text: 'Draft the budget',
      priority: 1,
      forId: 'P1',
      forName: 'Anna Berg',
      collectionId: 'C1',
      notes: 'Numbers from Bert first.\nThen the summary.',
    })
    );
    await show();
    const row = screen.getByRole('listitem', { name: 'Draft the budget' });
    expect(row).toHaveTextContent('P1');
    expect(row).toHaveTextContent('for Anna Berg');
    expect(row).toHaveTextContent('in Finance');
    const notes = within(row).getByText('Notes').closest('details');
    expect(notes).not.toHaveAttribute('open');
    await user.click(within(row).getByText('Notes'));
    expect(notes).toHaveAttribute('open');
    expect(within(row).getByText(/Numbers from Bert first/)).toBeVisible();
    // No priority is the usual level, and not shown.
    expect(screen.getByRole('listitem', { name: 'Book the room' })).not.toHaveTextContent(/P\d/);
  });

  it('changes a task in place, sending only what changed', async () => {
    const user = userEvent.setup();
    await show();
    await user.click(screen.getByRole('button', { name: 'Send the plan' }));
    const editor = screen.getByRole('form', { name: 'Save' });
    expect(within(editor).getByLabelText('Due')).toHaveValue('2026-10-27');
    await user.clear(within(editor).getByLabelText('Task'));
    await user.type(within(editor).getByLabelText('Task'), 'Send the final plan');
    await user.type(within(editor).getByLabelText('Due'), ' 15:00');
    await user.click(within(editor).getByRole('button', { name: 'Save' }));
    expect(bridge.callsOf('update_task')).toEqual([
      { id: rows[0]!.id, patch: { text: 'Send the final plan', due: { date: '2026-10-27', time: '15:00' } } },
    ]);
    expect(screen.queryByRole('form', { name: 'Save' })).not.toBeInTheDocument();
  });

  it('keeps an edit and shows the refusal beside it; Escape leaves it unchanged', async () => {
    const user = userEvent.setup();
    bridge.refuse('update_task', 'A task can be at most 2000 characters.');
    await show();
    await user.click(screen.getByRole('button', { name: 'Book the room' }));
    const editor = screen.getByRole('form', { name: 'Save' });
    await user.type(within(editor).getByLabelText('Task'), '!');
    await user.click(within(editor).getByRole('button', { name: 'Save' }));
    expect(within(editor).getByRole('alert')).toHaveTextContent('A task can be at most 2000 characters.');
    expect(within(editor).getByLabelText('Task')).toHaveValue('Book the room!');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('form', { name: 'Save' })).not.toBeInTheDocument();
    expect(screen.queryByRole('alert')).not.toBeInTheDocument();
  });

  it('moves the focused task with Alt+Down and keeps the focus on it', async () => {
    const user = userEvent.setup();
    await show();
    const row = screen.getByRole('listitem', { name: 'Book the room' });
    row.focus();
    await user.keyboard('{Alt>}{ArrowDown}{/Alt}');
    await settle();
    expect(bridge.callsOf('reorder_tasks')).toEqual([{ ids: [rows[0]!.id, rows[2]!.id, rows[1]!.id] }]);
    expect(document.activeElement).toHaveAttribute('aria-label', 'Book the room');
  });

  it('deletes a task only once that is confirmed', async () => {
    const user = userEvent.setup();
    await show();
    await user.click(screen.getByRole('button', { name: 'Delete “Water the plants”' }));
    expect(bridge.callsOf('delete_task')).toEqual([]);
    await user.click(await screen.findByRole('button', { name: 'Delete' }));
    await settle();
    expect(bridge.callsOf('delete_task')).toEqual([{ id: rows[2]!.id }]);
  });

  it('says where the CSV went with a bidirectional control in the path spelled out', async () => {
    bridge.on('export_tasks_csv', '/home/\u202Eanna/Downloads/Orvek tasks 2026-10-27.csv');
    await show();
    await userEvent.click(screen.getByRole('button', { name: 'Export as CSV' }));
    await settle();
    const saved = screen.getByRole('status');
    expect(saved).toHaveTextContent('Saved to /home/[U+202E]anna/Downloads/Orvek tasks 2026-10-27.csv');
    expect(saved.querySelector('bdi')).not.toBeNull();
  });
});

describe('leaving the task page', () => {
  it('leaves the window’s collections following the library', async () => {
    collections.start();
    const view = render(TasksPage, { props: { params: [] } });
    await settle();
    view.unmount();
    const before = bridge.callsOf('list_collections').length;
    bridge.emit('meeting://updated', { id: 'M1' });
    await settle();
    expect(bridge.callsOf('list_collections').length).toBeGreaterThan(before);
    collections.stop();
  });
});
