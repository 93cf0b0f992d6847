// One person's page: their record and their meetings, what they and the
// user owe each other, and the changes to them (an edit of one field at a
// time, a merge with somebody else, a delete). Each refusal's sentence is
// kept where the person acted: by field for edits, apart for a merge and a
// delete. A changed meeting may be one of theirs (a speaker renamed or
// unnamed), so any "meeting://updated" reads the page again, once a burst.
import { SvelteMap } from 'svelte/reactivity';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { PersonDetail, PersonPatch, PersonTasksView } from '../bridge/types/people';
import { batched } from '../lib/batch';

type PersonField = keyof PersonPatch;

export class PersonStore {
  id = $state<string | null>(null);
  person = $state.raw<PersonDetail | null>(null);
  // Null until read, and when the read failed (`tasksError` says why).
  tasks = $state.raw<PersonTasksView | null>(null);
  error = $state<string | null>(null);
  tasksError = $state<string | null>(null);
  mergeError = $state<string | null>(null);
  deleteError = $state<string | null>(null);
  busy = $state(false);
  // A field's last refusal, until it is saved again.
  readonly fieldErrors = new SvelteMap<PersonField, string>();

  private stops: (() => void)[] = [];
  private readonly reread = batched<string>(() => this.read());

  // Shows the person of that id, listening for changes while open.
  open(id: string): void {
    if (this.stops.length === 0) this.stops.push(on('meeting://updated', ({ id }) => this.reread.add(id)));
    if (id === this.id) return;
    this.id = id;
    this.person = null;
    this.tasks = null;
    this.error = null;
    this.mergeError = null;
    this.deleteError = null;
    this.fieldErrors.clear();
    void this.read();
  }

  close(): void {
    for (const stop of this.stops.splice(0)) stop();
    this.id = null;
  }

  async read(): Promise<void> {
    const id = this.id;
    if (!id) return;
    const [person, tasks] = await Promise.allSettled([
      invoke('get_person', { id }),
      invoke('person_tasks', { personId: id }),
    ]);
    // The page moved on to somebody else meanwhile.
    if (id !== this.id) return;
    if (person.status === 'fulfilled') {
      this.person = person.value;
      this.error = null;
    } else {
      this.error = errorText(person.reason);
    }
    if (tasks.status === 'fulfilled') {
      this.tasks = tasks.value;
      this.tasksError = null;
    } else {
      this.tasksError = errorText(tasks.reason);
    }
  }

  // Saves one field; true when the back end took it.
  async save<F extends PersonField>(field: F, value: NonNullable<PersonPatch[F]>): Promise<boolean> {
    const id = this.id;
    if (!id) return false;
    try {
      const patch: PersonPatch = { [field]: value };
      const person = await invoke('update_person', { id, patch });
      if (id === this.id) this.person = person;
      this.fieldErrors.delete(field);
      return true;
    } catch (error) {
      if (id === this.id) this.fieldErrors.set(field, errorText(error));
      return false;
    }
  }

  // Folds one of the two into the other; gives the id of the one who stays
  // (the page then shows them), or null when refused.
  async merge(otherId: string, keepThis: boolean): Promise<string | null> {
    const id = this.id;
    if (!id || this.busy) return null;
    const [keepId, dropId] = keepThis ? [id, otherId] : [otherId, id];
    this.busy = true;
    try {
      const kept = await invoke('merge_people', { keepId, dropId });
      this.mergeError = null;
      if (keepThis) this.person = kept;
      // This person is gone: what the merge announces is no reason to read them.
      else this.id = null;
      return kept.id;
    } catch (error) {
      this.mergeError = errorText(error);
      return null;
    } finally {
      this.busy = false;
    }
  }

  // True once the person is gone.
  async remove(): Promise<boolean> {
    const id = this.id;
    if (!id || this.busy) return false;
    this.busy = true;
    try {
      await invoke('delete_person', { id });
      this.deleteError = null;
      // Gone: the meetings it announces are no reason to read them again.
      this.id = null;
      return true;
    } catch (error) {
      this.deleteError = errorText(error);
      return false;
    } finally {
      this.busy = false;
    }
  }

  idle(): Promise<void> {
    return this.reread.idle();
  }
}

export const person = new PersonStore();
