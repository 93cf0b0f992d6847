// The library's collections with how many meetings each holds and the
// assistant each hands its meetings to, and the tags in use: read at start
// and again once per burst of "meeting://updated" (a move changes the
// counts, a tag change the tags). The agents a collection can name are the
// assistants set up on this computer.
import { errorText, invoke } from '../bridge/invoke';
import type { Collection, TagCount } from '../bridge/types/collections';
import { LibraryFollower } from '../lib/library_follower';

// A collection where the sidebar and the menus show it: after its parent,
// one step further in for each parent above it.
export interface PlacedCollection {
  collection: Collection;
  depth: number;
}

// Parents before their children, each level in the back end's order; a
// collection whose parent is missing stands at the top.
export function tree(collections: Collection[]): PlacedCollection[] {
  const ids = new Set(collections.map((c) => c.id));
  const children = new Map<string | null, Collection[]>();
  for (const c of collections) {
    const parent = c.parentId !== null && ids.has(c.parentId) ? c.parentId : null;
    children.set(parent, [...(children.get(parent) ?? []), c]);
  }
  const placed: PlacedCollection[] = [];
  const seen = new Set<string>();
  const visit = (parent: string | null, depth: number) => {
    for (const collection of children.get(parent) ?? []) {
      // A loop of parents (a synced library can hold one) is shown once.
      if (seen.has(collection.id)) continue;
      seen.add(collection.id);
      placed.push({ collection, depth });
      visit(collection.id, depth + 1);
    }
  };
  visit(null, 0);
  return placed;
}

export class CollectionsStore extends LibraryFollower {
  list = $state.raw<Collection[]>([]);
  loaded = $state(false);
  // Why the last read failed; what was read before stays.
  error = $state<string | null>(null);
  tags = $state.raw<TagCount[]>([]);
  // The names of the assistants set up here, for the hand-off chooser.
  agents = $state.raw<string[]>([]);
  // The sentence of a refused hand-off change, by collection.
  agentError = $state<{ collectionId: string; message: string } | null>(null);
  savingAgent = $state(false);

  readonly placed = $derived(tree(this.list));

  byId(id: string | null | undefined): Collection | undefined {
    return id ? this.list.find((c) => c.id === id) : undefined;
  }

  async loadAgents(): Promise<void> {
    try {
      const profiles = await invoke('get_agent_profiles');
      this.agents = profiles.map((profile) => profile.name);
    } catch (error) {
      console.warn(`the assistants could not be read: ${errorText(error)}`);
    }
  }

  // Null (or a blank name) hands the collection's meetings to no agent.
  async setAgent(collectionId: string, agentName: string | null): Promise<boolean> {
    this.agentError = null;
    this.savingAgent = true;
    try {
      await invoke('set_collection_agent', { collectionId, agentName });
      // No event follows this change: the list is read again here.
      this.refresh();
      await this.idle();
      return true;
    } catch (error) {
      this.agentError = { collectionId, message: errorText(error) };
      return false;
    } finally {
      this.savingAgent = false;
    }
  }

  protected async read(): Promise<void> {
    try {
      const [list, tags] = await Promise.all([invoke('list_collections'), invoke('meeting_tags')]);
      this.list = list;
      this.tags = tags;
      this.loaded = true;
      this.error = null;
    } catch (error) {
      this.error = errorText(error);
    }
  }
}

export const collections = new CollectionsStore();
