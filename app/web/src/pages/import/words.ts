// How the import's plan reads to a person: what each file is, why one is
// left out, when a meeting started, and the figures of the work.
import type { ItemRole, PlanItem, Skipped, Started, TranscriptFormat } from '../../bridge/types/import';
import { date, dateTime } from '../../lib/format';
import { spelledOut } from '../../lib/outside_text';
import { startInstant } from '../../lib/import_plan';

const FORMATS: Record<TranscriptFormat, string> = {
  markdown: 'Markdown',
  text: 'text',
  otter: 'Otter text',
  srt: 'SRT',
  vtt: 'WebVTT',
  docx: 'Word',
  json: 'JSON',
  vibe: 'Vibe',
  meetily: 'Meetily',
};

const ROLES: Record<ItemRole, string> = {
  note: 'Notes',
  transcript: 'Transcript',
  meetily: 'Meetily recording',
  vibe: 'Vibe recording',
  audio: 'Audio',
  not_a_meeting: 'Not a meeting',
  failed: 'Unreadable',
};

// The last part of a path, as spelled (see `spelledOut`).
export function fileName(path: string): string {
  const trimmed = path.replace(/\/+$/, '');
  return spelledOut(trimmed.slice(trimmed.lastIndexOf('/') + 1) || path);
}

export function plural(count: number, one: string, many = `${one}s`): string {
  return `${new Intl.NumberFormat().format(count)} ${count === 1 ? one : many}`;
}

// "Transcript · SRT · 12 turns", "Notes with a transcript".
export function itemWords(item: PlanItem): string {
  const parts = [ROLES[item.role] ?? item.role];
  if (item.format && item.role === 'transcript') parts.push(FORMATS[item.format] ?? item.format);
  if (item.role === 'note' && item.hasTranscript) parts[0] = 'Notes with a transcript';
  if (item.turns > 0) parts.push(plural(item.turns, 'turn'));
  return parts.join(' · ');
}

// Why the plan leaves a file out; `nameOf` names another item by id.
export function skipWords(entry: Skipped, item: PlanItem | undefined, nameOf: (id: string) => string): string {
  switch (entry.reason) {
    case 'by_user':
      return 'Left out by you';
    case 'superseded':
      return 'A newer version replaces it';
    case 'duplicate_content':
      return entry.sameAs ? `The same as ${nameOf(entry.sameAs)}` : 'The same as another file';
    case 'segment_parent':
      return 'Its parts come in with the notes that cover them';
    case 'not_a_meeting':
      return item?.problem ? `Not a meeting (${item.problem})` : 'Not a meeting';
    case 'failed':
      return item?.problem ? `Could not be read: ${item.problem}` : 'Could not be read';
  }
}

// Names an item of the plan by its file; one the plan no longer holds, by its id.
export function fileNamer(itemsById: ReadonlyMap<string, PlanItem>): (id: string) => string {
  return (id) => {
    const item = itemsById.get(id);
    return item ? fileName(item.path) : id;
  };
}

// A file the plan leaves out, as a list shows it: its name and why.
export function leftOutFile(entry: Skipped, itemsById: ReadonlyMap<string, PlanItem>) {
  const nameOf = fileNamer(itemsById);
  const item = itemsById.get(entry.itemId);
  return { id: entry.itemId, item, name: nameOf(entry.itemId), why: skipWords(entry, item, nameOf) };
}

// Whether a file the plan left out can be imported anyway, as a meeting of its own.
export function canImportAnyway(entry: Skipped, item: PlanItem | undefined): boolean {
  return entry.reason !== 'by_user' && item !== undefined && item.role !== 'failed' && item.role !== 'not_a_meeting';
}

// A planned start as exactly as the files tell it.
export function startWords(start: Started | null): string {
  const at = startInstant(start);
  if (start === null || at === null) return "Start taken from the files' dates";
  return start.precision === 'day' ? date(at) : dateTime(at);
}
