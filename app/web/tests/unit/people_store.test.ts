import { afterEach, describe, expect, it } from 'vitest';
import { matchesFilter, PeopleStore } from '../../src/stores/people.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { PEOPLE } from './people_fixtures';

let bridge: FakeBridge;
afterEach(() => bridge?.uninstall());

describe('the people filter', () => {
  // The back end's rule: the trimmed text, lower-cased, inside the lower-cased name.
  it.each([
    ['', ['Anna Berg', 'Åsa Lind', 'Bert Olsen']],
    ['   ', ['Anna Berg', 'Åsa Lind', 'Bert Olsen']],
    ['BERG', ['Anna Berg']],
    ['  er ', ['Anna Berg', 'Bert Olsen']],
    ['åsa', ['Åsa Lind']],
    ['a b', ['Anna Berg']],
    ['zed', []],
  ])('%j keeps %j in the list order', (filter, names) => {
    expect(PEOPLE.filter((person) => matchesFilter(person, filter)).map((person) => person.name)).toEqual(names);
  });
});

describe('the people store', () => {
  it('narrows as one types without asking the back end again', async () => {
    bridge = new FakeBridge({ list_people: PEOPLE });
    const store = new PeopleStore();
    store.start();
    await settle();
    store.filter = 'bert';
    expect(store.shown.map((person) => person.name)).toEqual(['Bert Olsen']);
    expect(bridge.callsOf('list_people')).toEqual([{}]);
    store.stop();
  });

  it('reads again once for a burst of changed meetings, and not after it stops', async () => {
    let answer = PEOPLE.slice(0, 1);
    bridge = new FakeBridge({ list_people: () => answer });
    const store = new PeopleStore();
    store.start();
    await settle();
    answer = PEOPLE;
    for (const id of ['m1', 'm2', 'm3']) bridge.emit('meeting://updated', { id });
    await store.idle();
    await settle();
    expect(bridge.callsOf('list_people')).toHaveLength(2);
    expect(store.people).toHaveLength(3);
    store.stop();
    bridge.emit('meeting://updated', { id: 'm4' });
    await settle();
    expect(bridge.callsOf('list_people')).toHaveLength(2);
  });

  it('keeps the sentence of a failed read and clears it when a read works', async () => {
    bridge = new FakeBridge().refuse('list_people', 'The library could not be read.');
    const store = new PeopleStore();
    await store.load();
    expect(store.error).toBe('The library could not be read.');
    expect(store.loaded).toBe(true);
    bridge.on('list_people', PEOPLE);
    await store.load();
    expect(store.error).toBeNull();
  });
});
