// The library's people by name, for the pickers that name a speaker: read
// when a picker opens (people may have been added since), filtered as the
// person types without asking the back end again.
import { errorText, invoke } from '../bridge/invoke';
import type { PersonSummary } from '../bridge/types/speakers';

// As many as a picker's list shows before one types more.
const SHOWN_MATCHES = 8;

// Reads the library's people into a store: the list, or why it could not
// be read (what was read before then stays).
export async function readPeople(into: { people: PersonSummary[]; error: string | null }): Promise<void> {
  try {
    into.people = await invoke('list_people', {});
    into.error = null;
  } catch (error) {
    into.error = errorText(error);
  }
}

function folded(text: string): string {
  return text.trim().toLocaleLowerCase();
}

export class PeopleNamesStore {
  people = $state.raw<PersonSummary[]>([]);
  error = $state<string | null>(null);

  load(): Promise<void> {
    return readPeople(this);
  }

  // The people whose name contains the text, those whose name starts with
  // it first; everybody (up to the list's length) for no text.
  matching(text: string): PersonSummary[] {
    const wanted = folded(text);
    if (!wanted) return this.people.slice(0, SHOWN_MATCHES);
    const hits = this.people.filter((person) => folded(person.name).includes(wanted));
    const starts = hits.filter((person) => folded(person.name).startsWith(wanted));
    return [...starts, ...hits.filter((person) => !starts.includes(person))].slice(0, SHOWN_MATCHES);
  }

  // The person of exactly that name (any case), if there is one.
  named(text: string): PersonSummary | null {
    const wanted = folded(text);
    return this.people.find((person) => folded(person.name) === wanted) ?? null;
  }
}

export const peopleNames = new PeopleNamesStore();
