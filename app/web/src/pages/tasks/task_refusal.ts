// Which field of the task editor a refused save belongs beside. The back end
// answers one sentence per refusal; most name their field ("Priority is 1 to
// 4."), but one person or collection that no longer exists is one sentence
// for both, so the field is the one the save changed.
export type TaskField = 'text' | 'notes' | 'priority' | 'owner' | 'forPerson' | 'collection' | 'labels';

const NAMED: [RegExp, TaskField][] = [
  [/^A task (needs|can be)/, 'text'],
  [/^Notes /, 'notes'],
  [/^Priority /, 'priority'],
  [/label/i, 'labels'],
];

const GONE = 'That person or collection no longer exists.';

// `changed` lists the fields the refused save set; null when the sentence
// belongs to no field (it then shows under the whole form).
export function refusalField(sentence: string, changed: readonly string[]): TaskField | null {
  for (const [pattern, field] of NAMED) if (pattern.test(sentence)) return field;
  if (sentence !== GONE) return null;
  const references: TaskField[] = ['forPerson', 'owner', 'collection'];
  return references.find((field) => changed.includes(field)) ?? null;
}
