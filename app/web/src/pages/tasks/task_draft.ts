// What the task editor's form holds, as the back end takes it, and which of
// its fields a person changed.
import type { DueArg, TaskPatch } from '../../bridge/types/tasks';
import type { TaskDraft } from './TaskEditor.svelte';

type DraftField = keyof TaskDraft;

// The due date is compared as typed, spaces around it aside; the labels in
// their order.
function sameField(field: DraftField, before: TaskDraft, after: TaskDraft): boolean {
  if (field === 'labels') return before.labels.join('\n') === after.labels.join('\n');
  if (field === 'due') return before.due.trim() === after.due.trim();
  return before[field] === after[field];
}

// The fields `after` changed from the draft it started as.
export function changedFields(before: TaskDraft, after: TaskDraft): DraftField[] {
  const fields = Object.keys(before) as DraftField[];
  return fields.filter((field) => !sameField(field, before, after));
}

// Every field of the draft as the back end names and takes it: an empty
// choice or blank notes as none, the due date as read from its text.
export function taskFields(draft: TaskDraft, due: DueArg | null) {
  return {
    text: draft.text,
    notes: draft.notes.trim() || null,
    due,
    priority: draft.priority,
    owner: draft.owner || null,
    forPerson: draft.forPerson || null,
    collectionId: draft.collection || null,
    labels: draft.labels,
    recurrence: draft.recurrence || null,
  } satisfies Required<TaskPatch>;
}

// Only what changed, so a field another device changed meanwhile is not
// written back as it was.
export function taskPatch(before: TaskDraft, after: TaskDraft, due: DueArg | null): TaskPatch {
  const fields = taskFields(after, due);
  const patch: TaskPatch = {};
  for (const field of changedFields(before, after)) {
    const key = field === 'collection' ? 'collectionId' : field;
    Object.assign(patch, { [key]: fields[key] });
  }
  return patch;
}
