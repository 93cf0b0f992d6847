// The people list: everyone the library knows, in the back end's order (the
// most recently heard first), narrowed as the person types by the same rule
// the back end applies to its own query, without asking it again. Speakers
// named in a meeting make or rename people, so a changed meeting reads the
// list again (once per burst).
import type { PersonSummary } from '../bridge/types/speakers';
import { LibraryFollower } from '../lib/library_follower';
import { readPeople } from './people_names.svelte';

// The back end's filter: the trimmed text, lower-cased, inside the
// lower-cased name.
export function matchesFilter(person: PersonSummary, filter: string): boolean {
  const wanted = filter.trim().toLowerCase();
  return wanted === '' || person.name.toLowerCase().includes(wanted);
}

export class PeopleStore extends LibraryFollower {
  people = $state.raw<PersonSummary[]>([]);
  filter = $state('');
  loaded = $state(false);
  error = $state<string | null>(null);

  readonly shown = $derived(this.people.filter((person) => matchesFilter(person, this.filter)));

  async load(): Promise<void> {
    await readPeople(this);
    this.loaded = true;
  }

  protected read(): Promise<void> {
    return this.load();
  }
}

export const people = new PeopleStore();
