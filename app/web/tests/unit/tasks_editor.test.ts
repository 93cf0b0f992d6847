import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import TaskEditor, { EMPTY_DRAFT } from '../../src/pages/tasks/TaskEditor.svelte';
import { DUE_REFUSED, dueText, readDue } from '../../src/pages/tasks/due_text';
import { refusalField } from '../../src/pages/tasks/task_refusal';
import type { Collection } from '../../src/bridge/types/collections';
import type { PersonSummary } from '../../src/bridge/types/speakers';

const PEOPLE = [
  { id: 'P1', name: 'Anna Berg', isOwner: false },
  { id: 'ME', name: 'Me', isOwner: true },
] as PersonSummary[];
const COLLECTIONS = [{ id: 'C1', name: 'Work', parentId: null, colorIdx: null, count: 0, agentName: null }] as Collection[];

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
  function show(onsave = vi.fn(async () => true), people = PEOPLE) {
    render(TaskEditor, {
      props: {
        draft: EMPTY_DRAFT,
        people,
        collections: COLLECTIONS,
        labels: ['Work', 'Home', 'Workshop'],
        submitLabel: 'Add task',
        onsave,
      },
    });
    return onsave;
  }

  // Before a voice is taught there is no owner person to keep "You" as: a
  // task with no owner is theirs.
  it.each([
    ['with an owner', PEOPLE, [['', 'Nobody'], ['me', 'You'], ['P1', 'Anna Berg']]],
    ['before a voice is taught', PEOPLE.filter((person) => !person.isOwner), [['', 'You'], ['P1', 'Anna Berg']]],
  ])('offers as owners %s', (_, people, owners) => {
    show(undefined, people);
    const owner = screen.getByLabelText('Owner');
    expect([...owner.querySelectorAll('option')].map((option) => [option.value, option.textContent])).toEqual(owners);
  });

  it('shows as the example of a due date a day still to come', () => {
    vi.useFakeTimers({ now: new Date(2026, 11, 31, 22, 0), toFake: ['Date'] });
    try {
      show();
      expect(screen.getByLabelText('Due')).toHaveAttribute('placeholder', '2027-01-01 09:30');
    } finally {
      vi.useRealTimers();
    }
  });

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

describe('where a refused save shows', () => {
  const GONE = 'That person or collection no longer exists.';
  it.each([
    ['Priority is 1 to 4.', [], 'priority'],
    ['Notes can be at most 20000 characters.', ['notes'], 'notes'],
    ['A task needs text.', ['text'], 'text'],
    ['At most 20 labels.', ['labels'], 'labels'],
    [GONE, ['collection'], 'collection'],
    [GONE, ['forPerson', 'collection'], 'forPerson'],
    [GONE, ['owner'], 'owner'],
    [GONE, ['text'], null],
    ['The meeting database could not be read or written.', ['priority'], null],
  ] as const)('puts %j, after changing %o, beside %s', (sentence, changed, field) => {
    expect(refusalField(sentence, [...changed])).toBe(field);
  });

  it('saves notes, priority, the person it is for and the collection, and shows a refusal beside its field', async () => {
    const user = userEvent.setup();
    const onsave = vi.fn(async () => false);
    const { rerender } = render(TaskEditor, {
      props: { draft: EMPTY_DRAFT, people: PEOPLE, collections: COLLECTIONS, labels: [], submitLabel: 'Add task', onsave },
    });
    await user.type(screen.getByLabelText('Task'), 'Send the plan');
    await user.selectOptions(screen.getByLabelText('Priority'), 'Priority 2');
    await user.selectOptions(screen.getByLabelText('For'), 'Anna Berg');
    await user.selectOptions(screen.getByLabelText('Collection'), 'Work');
    await user.type(screen.getByLabelText('Notes'), 'Numbers from Bert first');
    await user.click(screen.getByRole('button', { name: 'Add task' }));
    expect(onsave).toHaveBeenCalledWith(
      expect.objectContaining({ priority: 2, forPerson: 'P1', collection: 'C1', notes: 'Numbers from Bert first' }),
      null,
    );
    // The owner is not offered as somebody a task is for.
    expect(screen.queryAllByRole('option', { name: 'Me' })).toHaveLength(0);

    await rerender({ error: 'That person or collection no longer exists.' });
    const alert = screen.getByRole('alert');
    expect(alert.closest('.field')?.querySelector('select')).toBe(screen.getByLabelText('For'));
    expect(screen.getByLabelText('For')).toHaveAttribute('aria-invalid', 'true');
    expect(screen.getByLabelText('Notes')).toHaveValue('Numbers from Bert first');
  });
});
