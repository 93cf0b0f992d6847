// The hand-offs' words for the states and kinds the back end sends
// as stored words; a word it does not know yet is shown as stored.
export const JOB_STATES: Record<string, string> = {
  waiting: 'Waiting for names',
  ready: 'Queued',
  claimed: 'Running',
  done: 'Done',
  failed: 'Failed',
  cancelled: 'Cancelled',
};

export const RUN_STATUSES: Record<string, string> = {
  running: 'Running',
  ok: 'Finished',
  failed: 'Failed',
  timed_out: 'Timed out',
  cancelled: 'Cancelled',
  refused: 'Refused',
  expired: 'Taken over',
};

export const JOB_KINDS: Record<string, string> = {
  handoff: 'Hand-off',
  correction: 'Correction',
};

export const ACTION_KINDS: Record<string, string> = {
  todo: 'Task',
  calendar_hold: 'Calendar hold',
  brain_note: 'Note',
  link: 'Link',
  message: 'Message',
  other: 'Other',
};

// "2 tasks", "1 calendar hold": the receipt's counts that are not zero.
export const COUNT_NOUNS: [key: 'todo' | 'calendar_hold' | 'link' | 'brain_note' | 'other', one: string, many: string][] = [
  ['todo', 'task', 'tasks'],
  ['calendar_hold', 'calendar hold', 'calendar holds'],
  ['link', 'link', 'links'],
  ['brain_note', 'note', 'notes'],
  ['other', 'other action', 'other actions'],
];

export function wordFor(table: Record<string, string>, word: string | null | undefined): string {
  if (!word) return '';
  return table[word] ?? word;
}
