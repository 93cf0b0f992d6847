import { render, screen } from '@testing-library/svelte';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import TaskEditor, { EMPTY_DRAFT } from '../../src/pages/tasks/TaskEditor.svelte';
import { dueDayRefused, dueFormRefused, dueText, readDue } from '../../src/pages/tasks/due_text';
import { refusalField } from '../../src/pages/tasks/task_refusal';
import type { Collection } from '../../src/bridge/types/collections';
import type { PersonSummary } from '../../src/bridge/types/speakers';

const PEOPLE = [
  { id: 'P1', name: 'Anna Berg', isOwner: false },
  { id: 'ME', name: 'Me', isOwner: true },
] as PersonSummary[];
const COLLECTIONS = [{ id: 'C1', name: 'Work', parentId: null, colorIdx: null, count: 0, agentName: null }] as Collection[];

const EXAMPLE = '2026-10-28 09:30';

describe('the due date as typed', () => {
  it.each([
    ['', null],
    ['   ', null],
    ['2026-10-27', { date: '2026-10-27' }],
    ['  2026-10-27  ', { date: '2026-10-27' }],
    ['2026-10-27 09:30', { date: '2026-10-27', time: '09:30' }],
    ['2028-02-29', { date: '2028-02-29' }],
  ])('reads %j as %o', (typed, due) => {
    expect(readDue(typed, EXAMPLE)).toEqual({ due });
  });

  // Refused with a sentence that names the field and shows its form.
  it.each([
    ['27.10.2026', dueFormRefused],
    ['30/12/2026 09:30', dueFormRefused],
    ['tomorrow 9am', dueFormRefused],
    ['2026-10-27T09:30', dueFormRefused],
    ['2026-10-27 9:30', dueFormRefused],
    ['2026-02-30', dueDayRefused],
    ['2027-02-29', dueDayRefused],
    ['2026-13-01', dueDayRefused],
    ['2026-10-27 24:00', dueDayRefused],
  ])('refuses %j, saying how Due is typed', (typed, refusal) => {
    expect(readDue(typed, EXAMPLE)).toEqual({ error: refusal(EXAMPLE) });
  });

  it('says which field and which form in each refusal', () => {
    expect(dueFormRefused(EXAMPLE)).toBe('Type Due as year-month-day, with a time as hours:minutes if it has one, like 2026-10-28 09:30.');
    expect(dueDayRefused(EXAMPLE)).toBe('Due names a day or a time the calendar does not have. Type it like 2026-10-28 09:30.');
  });

  it('writes a due instant back in the form it reads', () => {
    const noon = new Date(2026, 9, 27, 12, 0).getTime();
    expect(dueText(noon, true)).toBe('2026-10-27');
    expect(dueText(new Date(2026, 9, 27, 9, 5).getTime(), false)).toBe('2026-10-27 09:05');
    expect(readDue(dueText(noon, false), EXAMPLE)).toEqual({ due: { date: '2026-10-27', time: '12:00' } });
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

  it('refuses a due date typed another way beside the field, showing the form of its example, and keeps what was typed', async () => {
    const user = userEvent.setup();
    const onsave = show();
    const example = screen.getByLabelText('Due').getAttribute('placeholder')!;
    await user.type(screen.getByLabelText('Task'), 'Send the plan');
    await user.type(screen.getByLabelText('Due'), '30/12/2026 09:30');
    await user.click(screen.getByRole('button', { name: 'Add task' }));
    expect(screen.getByRole('alert')).toHaveTextContent(dueFormRefused(example));
    expect(onsave).not.toHaveBeenCalled();
    expect(screen.getByLabelText('Due')).toHaveValue('30/12/2026 09:30');
    expect(screen.getByLabelText('Task')).toHaveValue('Send the plan');

    await user.clear(screen.getByLabelText('Due'));
    await user.type(screen.getByLabelText('Due'), '2026-02-30');
    await user.click(screen.getByRole('button', { name: 'Add task' }));
    expect(screen.getByRole('alert')).toHaveTextContent(dueDayRefused(example));
    expect(onsave).not.toHaveBeenCalled();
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
