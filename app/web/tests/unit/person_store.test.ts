import { afterEach, describe, expect, it } from 'vitest';
import { PersonStore } from '../../src/stores/person.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { ANNA, ANNA_DETAIL, BERT, NO_TASKS } from './people_fixtures';

let bridge: FakeBridge;
let store: PersonStore;
afterEach(() => {
  store.close();
  bridge.uninstall();
});

async function opened(handlers: Record<string, unknown> = {}) {
  bridge = new FakeBridge({ get_person: ANNA_DETAIL, person_tasks: NO_TASKS, ...handlers });
  store = new PersonStore();
  store.open(ANNA);
  await settle();
  return store;
}

describe('the person store', () => {
  it('reads the person and their tasks, and again once for a burst of changed meetings', async () => {
    const store = await opened();
    expect(store.person?.name).toBe('Anna Berg');
    expect(store.tasks).toEqual(NO_TASKS);
    expect(bridge.callsOf('person_tasks')).toEqual([{ personId: ANNA }]);
    bridge.emit('meeting://updated', { id: 'a' });
    bridge.emit('meeting://updated', { id: 'b' });
    await store.idle();
    expect(bridge.callsOf('get_person')).toHaveLength(2);
    store.close();
    bridge.emit('meeting://updated', { id: 'c' });
    await settle();
    expect(bridge.callsOf('get_person')).toHaveLength(2);
  });

  it('shows the person though their tasks could not be read', async () => {
    const store = await opened();
    bridge.refuse('person_tasks', 'The tasks could not be read.');
    await store.read();
    expect(store.person).not.toBeNull();
    expect(store.error).toBeNull();
    expect(store.tasksError).toBe('The tasks could not be read.');
  });

  it('sends one field per edit and keeps each refusal by its field until that field saves', async () => {
    const store = await opened();
    bridge.refuse('update_person', 'A person needs a name.');
    expect(await store.save('name', '  ')).toBe(false);
    bridge.on('update_person', ({ patch }) => ({ ...ANNA_DETAIL, ...(patch as object) }));
    expect(await store.save('role', 'Lead')).toBe(true);
    expect(store.fieldErrors.get('name')).toBe('A person needs a name.');
    expect(store.fieldErrors.has('role')).toBe(false);
    expect(store.person?.role).toBe('Lead');
    expect(await store.save('name', 'Anna B')).toBe(true);
    expect(store.fieldErrors.size).toBe(0);
    expect(bridge.callsOf('update_person')).toEqual([
      { id: ANNA, patch: { name: '  ' } },
      { id: ANNA, patch: { role: 'Lead' } },
      { id: ANNA, patch: { name: 'Anna B' } },
    ]);
  });

  it.each([
    [true, { keepId: ANNA, dropId: BERT }],
    [false, { keepId: BERT, dropId: ANNA }],
  ])('merging with keepThis=%s sends %j and gives the kept id', async (keepThis, args) => {
    const store = await opened({ merge_people: ({ keepId }: Record<string, unknown>) => ({ ...ANNA_DETAIL, id: keepId }) });
    expect(await store.merge(BERT, keepThis)).toBe(args.keepId);
    expect(bridge.callsOf('merge_people')).toEqual([args]);
    // A person merged away is not read again for the meetings the merge announces.
    bridge.emit('meeting://updated', { id: 'm' });
    await store.idle();
    expect(bridge.callsOf('get_person')).toHaveLength(keepThis ? 2 : 1);
  });

  it('keeps the sentence of a refused merge or delete apart', async () => {
    const store = await opened();
    bridge.refuse('merge_people', 'You cannot merge yourself into somebody else.');
    bridge.refuse('delete_person', 'That person is no longer in the library.');
    expect(await store.merge(BERT, false)).toBeNull();
    expect(await store.remove()).toBe(false);
    expect(store.mergeError).toBe('You cannot merge yourself into somebody else.');
    expect(store.deleteError).toBe('That person is no longer in the library.');
    expect(store.busy).toBe(false);
  });

  it('reads nobody again once deleted', async () => {
    const store = await opened({ delete_person: null });
    expect(await store.remove()).toBe(true);
    bridge.emit('meeting://updated', { id: 'm' });
    await store.idle();
    expect(bridge.callsOf('get_person')).toHaveLength(1);
  });
});
