import { describe, expect, it } from 'vitest';
import { EMPTY_DRAFT, type TaskDraft } from '../../src/pages/tasks/TaskEditor.svelte';
import { changedFields, taskPatch } from '../../src/pages/tasks/task_draft';

const BEFORE: TaskDraft = { ...EMPTY_DRAFT, text: 'Send the plan', due: '2026-10-27', labels: ['finance', 'q4'] };
const DUE = { date: '2026-10-27', time: '15:00' };

describe('what an edited task sends', () => {
  it.each<[string, Partial<TaskDraft>, object]>([
    ['nothing changed, spaces typed around the due date aside', { due: ' 2026-10-27 ' }, {}],
    ['a collection by the name the back end reads', { collection: 'c1' }, { collectionId: 'c1' }],
    ['notes made blank, as none', { notes: '  ' }, { notes: null }],
    ['labels in another order', { labels: ['q4', 'finance'] }, { labels: ['q4', 'finance'] }],
    ['a due date as read from its text', { due: '2026-10-27 15:00' }, { due: DUE }],
    ['a repeat rule and a priority', { recurrence: 'weekly', priority: 2 }, { recurrence: 'weekly', priority: 2 }],
  ])('%s', (_case, change, patch) => {
    expect(taskPatch(BEFORE, { ...BEFORE, ...change }, DUE)).toEqual(patch);
  });

  it('names the fields a form changed, for the refusal to stand beside', () => {
    expect(changedFields(BEFORE, { ...BEFORE, owner: 'me', forPerson: 'p1', text: 'Send it' })).toEqual([
      'text',
      'owner',
      'forPerson',
    ]);
  });
});
