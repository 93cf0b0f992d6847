// The meetings the person has picked in the list (a checkbox, Ctrl-click,
// Shift-click for a range, the keyboard) and what can be done to all of
// them at once: tag, move to a collection, delete. One meeting picked uses
// the single-meeting commands. Each action keeps its outcome or its refusal
// for the bar that asked; the list learns the changes from the
// "meeting://updated" the back end sends for each meeting.
import { SvelteSet } from 'svelte/reactivity';
import { errorText, invoke } from '../bridge/invoke';
import { meetingCount } from '../lib/format';
import { saysLibraryDiskFull } from '../lib/meeting_words';
import { plainText, sentence, type PageText, type Sentence } from '../lib/outside_text';

// The meetings a delete kept, each by its title with the back end's reason.
function keptFor(reasons: [title: string, why: string][]): Sentence {
  const words = [`Kept ${meetingCount(reasons.length)}. `];
  const values: string[] = [];
  reasons.forEach(([title, why], i) => {
    values.push(title);
    words.push(`: ${why}${i < reasons.length - 1 ? ' ' : ''}`);
  });
  return sentence(words, ...values);
}

export class SelectionStore {
  readonly ids = new SvelteSet<string>();
  // Where a range picked with Shift starts.
  anchor = $state<string | null>(null);
  busy = $state(false);
  // What the last action did, or why it was refused.
  outcome = $state<PageText | null>(null);
  error = $state<PageText | null>(null);

  readonly count = $derived(this.ids.size);

  has(id: string): boolean {
    return this.ids.has(id);
  }

  // The picked meetings in the order the list shows them.
  inOrder(order: readonly string[]): string[] {
    return order.filter((id) => this.ids.has(id));
  }

  // Picking anew puts the last action's outcome away.
  toggle(id: string): void {
    this.dismiss();
    if (this.ids.has(id)) this.ids.delete(id);
    else this.ids.add(id);
    this.anchor = id;
  }

  // Shift: every meeting from the anchor to `id` is picked, and only those.
  extendTo(order: readonly string[], id: string): void {
    const to = order.indexOf(id);
    const from = this.anchor === null ? -1 : order.indexOf(this.anchor);
    if (to < 0) return;
    if (from < 0) {
      this.toggle(id);
      return;
    }
    this.dismiss();
    this.ids.clear();
    for (let i = Math.min(from, to); i <= Math.max(from, to); i++) this.ids.add(order[i]!);
  }

  selectAll(order: readonly string[]): void {
    this.dismiss();
    for (const id of order) this.ids.add(id);
  }

  clear(): void {
    this.ids.clear();
    this.anchor = null;
  }

  // Meetings no longer in the list (deleted, moved out of the collection
  // shown) are no longer picked.
  retain(order: readonly string[]): void {
    const shown = new Set(order);
    for (const id of [...this.ids]) if (!shown.has(id)) this.ids.delete(id);
    if (this.anchor !== null && !shown.has(this.anchor)) this.anchor = null;
  }

  dismiss(): void {
    this.outcome = null;
    this.error = null;
  }

  // The library saved a change: a refusal for a full disk holds no more.
  libraryChanged(): void {
    if (this.error !== null && saysLibraryDiskFull(plainText(this.error))) this.error = null;
  }

  // Adds `tag` to every picked meeting, or takes it off (`remove`).
  tag(ids: string[], tag: string, remove = false): Promise<boolean> {
    return this.act(async () => {
      const changed = await invoke('bulk_tag_meetings', { ids, tag, remove });
      const name = tag.trim().replace(/^#+/, '').trim();
      if (changed === 0)
        return remove ? sentence`No picked meeting had “${name}”.` : sentence`Every picked meeting already has “${name}”.`;
      return remove ? sentence`Took “${name}” off ${meetingCount(changed)}.` : sentence`Tagged ${meetingCount(changed)} “${name}”.`;
    });
  }

  // One meeting's whole tag list; the stored list (cleaned by the back end)
  // goes to `stored`.
  setTags(id: string, tags: string[], stored: (tags: string[]) => void): Promise<boolean> {
    return this.act(async () => {
      stored(await invoke('set_meeting_tags', { id, tags }));
      return 'Tags saved.';
    });
  }

  // Null takes the meetings out of every collection.
  move(ids: string[], collectionId: string | null, collectionName: string | null): Promise<boolean> {
    return this.act(async () => {
      let moved = 1;
      if (ids.length === 1) await invoke('set_meeting_collection', { id: ids[0]!, collectionId });
      else moved = await invoke('bulk_move_meetings', { ids, collectionId });
      if (collectionName !== null) return sentence`Moved ${meetingCount(moved)} to ${collectionName}.`;
      return `Took ${meetingCount(moved)} out of ${moved === 1 ? 'its collection' : 'their collections'}.`;
    });
  }

  // Deletes the picked meetings; those the back end keeps stay picked, with
  // its sentence for each (`titleOf` names them).
  remove(ids: string[], titleOf: (id: string) => string): Promise<boolean> {
    return this.act(async () => {
      if (ids.length === 1) {
        await invoke('delete_meeting', { id: ids[0]! });
        this.ids.delete(ids[0]!);
        return 'Deleted 1 meeting.';
      }
      const { deleted, skipped } = await invoke('bulk_delete_meetings', { ids });
      // The back end names meetings by their id in upper case.
      const gone = new Set(deleted);
      for (const id of ids) if (gone.has(id.toUpperCase())) this.ids.delete(id);
      if (skipped.length > 0) {
        const kept = new Map(ids.map((id) => [id.toUpperCase(), id]));
        this.error = keptFor(skipped.map(([id, why]) => [titleOf(kept.get(id) ?? id), why]));
      }
      return deleted.length > 0 ? `Deleted ${meetingCount(deleted.length)}.` : null;
    });
  }

  // Runs one action: its outcome is what `work` answers; a refusal is what
  // it throws, or what it left in `error` for the part it could not do.
  private async act(work: () => Promise<PageText | null>): Promise<boolean> {
    if (this.busy) return false;
    this.busy = true;
    this.dismiss();
    try {
      this.outcome = await work();
      return this.error === null;
    } catch (error) {
      this.error = errorText(error);
      return false;
    } finally {
      this.busy = false;
    }
  }
}

export const selection = new SelectionStore();
