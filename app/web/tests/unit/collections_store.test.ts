import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Collection } from '../../src/bridge/types/collections';
import { CollectionsStore, tree } from '../../src/stores/collections.svelte';
import { FakeBridge, settle } from './fake_bridge';

const collection = (id: string, parentId: string | null = null, fields: Partial<Collection> = {}): Collection => ({
  id,
  name: id,
  parentId,
  colorIdx: null,
  count: 0,
  agentName: null,
  ...fields,
});

describe('the tree of collections', () => {
  it.each([
    {
      name: 'children after their parent, each level in the order read',
      list: [collection('Work'), collection('Personal'), collection('Clients', 'Work'), collection('Acme', 'Clients')],
      placed: ['Work 0', 'Clients 1', 'Acme 2', 'Personal 0'],
    },
    {
      name: 'a collection whose parent is missing stands at the top',
      list: [collection('Orphan', 'gone'), collection('Work')],
      placed: ['Orphan 0', 'Work 0'],
    },
    {
      // A loop of parents has no top: none of it can be placed under another.
      name: 'a loop of parents is left out rather than drawn forever',
      list: [collection('A', 'B'), collection('B', 'A'), collection('Work')],
      placed: ['Work 0'],
    },
  ])('$name', ({ list, placed }) => {
    expect(tree(list).map(({ collection, depth }) => `${collection.id} ${depth}`)).toEqual(placed);
  });
});

describe('the collections store', () => {
  let bridge: FakeBridge;
  let store: CollectionsStore;
  let stored: Collection[];

  beforeEach(() => {
    stored = [collection('col_work', null, { name: 'Work', count: 2 })];
    bridge = new FakeBridge({
      list_collections: () => stored,
      meeting_tags: [{ name: 'budget', count: 2 }],
      get_agent_profiles: [{ name: 'Pellam' }, { name: 'Tovik' }],
    });
    store = new CollectionsStore();
    store.start();
  });
  afterEach(() => {
    store.stop();
    bridge.uninstall();
  });

  it('reads the counts and tags again once for a burst of updates', async () => {
    await settle();
    await store.idle();
    expect(store.byId('col_work')?.count).toBe(2);
    expect(store.tags).toEqual([{ name: 'budget', count: 2 }]);
    bridge.calls.length = 0;
    stored = [collection('col_work', null, { name: 'Work', count: 5 })];

    for (let i = 0; i < 5; i++) bridge.emit('meeting://updated', { id: `m${i}` });
    await settle();
    await store.idle();
    expect(bridge.callsOf('list_collections')).toHaveLength(1);
    expect(store.byId('col_work')?.count).toBe(5);
  });

  it('offers the assistants set up here and reads the collection again after choosing one', async () => {
    await store.loadAgents();
    expect(store.agents).toEqual(['Pellam', 'Tovik']);
    bridge.on('set_collection_agent', () => {
      stored = [collection('col_work', null, { agentName: 'Tovik' })];
      return null;
    });
    expect(await store.setAgent('col_work', 'Tovik')).toBe(true);
    expect(store.byId('col_work')?.agentName).toBe('Tovik');
  });

  it('keeps a refused hand-off choice on its collection', async () => {
    await settle();
    bridge.refuse('set_collection_agent', 'That collection no longer exists.');
    expect(await store.setAgent('col_gone', null)).toBe(false);
    expect(store.agentError).toEqual({ collectionId: 'col_gone', message: 'That collection no longer exists.' });
    expect(store.savingAgent).toBe(false);
  });
});
