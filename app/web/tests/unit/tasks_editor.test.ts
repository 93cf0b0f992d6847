import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import TaskEditor, { EMPTY_DRAFT } from '../../src/pages/tasks/TaskEditor.svelte';
import { DUE_REFUSED, dueText, readDue } from '../../src/pages/tasks/due_text';

describe('the due date as typed', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['2026-10-27', { date: '2026-10-27' }],
    ['  2026-10-27  ', { date: '2026-10-27' }],
    ['2026-10-27 09:30', { date: '2026-10-27', time: '09:30' }],
    ['2028-02-29', { date: '2028-02-29' }],
  ])('reads %j as %o', (typed, due) => {
    expect(readDue(typed)).toEqual({ due });
  });

  it.each(['27.10.2026', '2026-10-27T09:30', '2026-02-30', '2027-02-29', '2026-13-01', '2026-10-27 24:00', '2026-10-27 9:30', 'tomorrow'])(
    'refuses %j with the back end’s sentence',
    (typed) => {
      expect(readDue(typed)).toEqual({ error: DUE_REFUSED });
    },
  );

  it('writes a due instant back in the form it reads', () => {
    const noon = new Date(2026, 9, 27, 12, 0).getTime();
    expect(dueText(noon, true)).toBe('2026-10-27');
    expect(dueText(new Date(2026, 9, 27, 9, 5).getTime(), false)).toBe('2026-10-27 09:05');
    expect(readDue(dueText(noon, false))).toEqual({ due: { date: '2026-10-27', time: '12:00' } });
  });
});

describe('the task editor', () => {
  function show(onsave = vi.fn(async () => true)) {
    render(TaskEditor, {
      props: { draft: EMPTY_DRAFT, people: [], labels: ['Work', 'Home', 'Workshop'], submitLabel: 'Add task', onsave },
    });
    return onsave;
  }

  it('refuses a day the calendar lacks beside the field and keeps what was typed', async () => {
    const user = userEvent.setup();
    const onsave = show();
    await user.type(screen.getByLabelText('Task'), 'Send the plan');
    await user.type(screen.getByLabelText('Due'), '2026-02-30');
    await user.click(screen.getByRole('button', { name: 'Add task' }));
    expect(screen.getByRole('alert')).toHaveTextContent(DUE_REFUSED);
    expect(onsave).not.toHaveBeenCalled();
    expect(screen.getByLabelText('Due')).toHaveValue('2026-02-30');
    expect(screen.getByLabelText('Task')).toHaveValue('Send the plan');
  });

  it('offers labels in use as one types and saves the chosen ones with the due date', async () => {
    const user = userEvent.setup();
    const onsave = show();
    await user.type(screen.getByLabelText('Task'), 'Send the plan');
    await user.type(screen.getByLabelText('Due'), '2026-10-27 09:30');
    await user.type(screen.getByLabelText('Add a label'), 'wor');
    expect(screen.getAllByRole('button', { name: /^Work/ }).map((b) => b.textContent)).toEqual(['Work', 'Workshop']);
    await user.click(screen.getByRole('button', { name: 'Work' }));
    await user.type(screen.getByLabelText('Add a label'), 'urgent{Enter}');
    await user.click(screen.getByRole('button', { name: 'Add task' }));
    expect(onsave).toHaveBeenCalledWith(expect.objectContaining({ text: 'Send the plan', labels: ['Work', 'urgent'] }), {
      date: '2026-10-27',
      time: '09:30',
    });
    // A new task's form is cleared once it was made.
    expect(screen.getByLabelText('Task')).toHaveValue('');
  });
});
