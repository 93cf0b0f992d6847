// The people list: everyone the library knows, in the back end's order (the
// most recently heard first), narrowed as the person types by the same rule
// the back end applies to its own query, without asking it again. Speakers
// named in a meeting make or rename people, so a changed meeting reads the
// list again (once per burst).
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { PersonSummary } from '../bridge/types/speakers';
import { batched } from '../lib/batch';

// The back end's filter: the trimmed text, lower-cased, inside the
// lower-cased name.
export function matchesFilter(person: PersonSummary, filter: string): boolean {
  const wanted = filter.trim().toLowerCase();
  return wanted === '' || person.name.toLowerCase().includes(wanted);
}

export class PeopleStore {
  people = $state.raw<PersonSummary[]>([]);
  filter = $state('');
  loaded = $state(false);
  error = $state<string | null>(null);

  readonly shown = $derived(this.people.filter((person) => matchesFilter(person, this.filter)));

  private stops: (() => void)[] = [];
  private readonly reread = batched<string>(() => this.load());

  start(): void {
    if (this.stops.length > 0) return;
    this.stops.push(on('meeting://updated', ({ id }) => this.reread.add(id)));
    void this.load();
  }

  stop(): void {
    for (const stop of this.stops.splice(0)) stop();
  }

  async load(): Promise<void> {
    try {
      this.people = await invoke('list_people', {});
      this.error = null;
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.loaded = true;
    }
  }

  // Resolves once the re-reads events asked for are done.
  idle(): Promise<void> {
    return this.reread.idle();
  }
}

export const people = new PeopleStore();
