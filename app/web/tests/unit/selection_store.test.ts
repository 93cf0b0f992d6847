import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { plainText } from '../../src/lib/outside_text';
import { SelectionStore } from '../../src/stores/selection.svelte';
import { FakeBridge } from './fake_bridge';

// A value as the sentence puts it in, in an isolate of its own.
const put = (value: string) => `\u2068${value}\u2069`;

const ORDER = ['A', 'B', 'C', 'D', 'E'];

describe('picking', () => {
  type Step = ['toggle' | 'range', string] | ['all'] | ['clear'] | ['retain', string[]];
  const cases: { name: string; steps: Step[]; picked: string[] }[] = [
    {
      name: 'a toggle picks and a second lets go',
      steps: [['toggle', 'B'], ['toggle', 'C'], ['toggle', 'B']],
      picked: ['C'],
    },
    {
      name: 'a range runs from the last toggled row, either way',
      steps: [['toggle', 'D'], ['range', 'B']],
      picked: ['B', 'C', 'D'],
    },
    {
      name: 'a new range replaces the last from the same anchor',
      steps: [['toggle', 'B'], ['range', 'E'], ['range', 'C']],
      picked: ['B', 'C'],
    },
    { name: 'a range with nothing picked picks the one row', steps: [['range', 'C']], picked: ['C'] },
    { name: 'all, then clear', steps: [['toggle', 'A'], ['all'], ['clear']], picked: [] },
    { name: 'rows that left the list are let go', steps: [['all'], ['retain', ['A', 'C']]], picked: ['A', 'C'] },
  ];
  it.each(cases)('$name', ({ steps, picked }) => {
    const picks = new SelectionStore();
    for (const step of steps) {
      if (step[0] === 'toggle') picks.toggle(step[1]);
      else if (step[0] === 'range') picks.extendTo(ORDER, step[1]);
      else if (step[0] === 'all') picks.selectAll(ORDER);
      else if (step[0] === 'clear') picks.clear();
      else if (step[0] === 'retain') picks.retain(step[1]);
    }
    expect(picks.inOrder(ORDER)).toEqual(picked);
  });
});

describe('acting on the picked meetings', () => {
  let bridge: FakeBridge;
  let picks: SelectionStore;
  const titleOf = (id: string) => `Meeting ${id}`;

  beforeEach(() => {
    bridge = new FakeBridge();
    picks = new SelectionStore();
  });
  afterEach(() => bridge.uninstall());

  it('uses the one-meeting commands for one meeting and the bulk ones for several', async () => {
    bridge.on('set_meeting_collection', null).on('bulk_move_meetings', 2).on('delete_meeting', null);
    await picks.move(['A'], 'col_work', 'Work');
    expect(plainText(picks.outcome!)).toBe(`Moved ${put('1 meeting')} to ${put('Work')}.`);
    await picks.move(['A', 'B'], null, null);
    expect(picks.outcome).toBe('Took 2 meetings out of their collections.');
    picks.toggle('A');
    await picks.remove(['A'], titleOf);
    expect(picks.outcome).toBe('Deleted 1 meeting.');
    expect(bridge.calls.map(({ cmd, args }) => [cmd, args])).toEqual([
      ['set_meeting_collection', { id: 'A', collectionId: 'col_work' }],
      ['bulk_move_meetings', { ids: ['A', 'B'], collectionId: null }],
      ['delete_meeting', { id: 'A' }],
    ]);
    expect(picks.count).toBe(0);
  });

  it.each([
    { remove: false, changed: 2, outcome: `Tagged ${put('2 meetings')} “${put('budget')}”.` },
    { remove: false, changed: 0, outcome: `Every picked meeting already has “${put('budget')}”.` },
    { remove: true, changed: 1, outcome: `Took “${put('budget')}” off ${put('1 meeting')}.` },
  ])('says what a tag change did ($outcome)', async ({ remove, changed, outcome }) => {
    bridge.on('bulk_tag_meetings', changed);
    expect(await picks.tag(['A', 'B'], ' #budget ', remove)).toBe(true);
    expect(bridge.callsOf('bulk_tag_meetings')).toEqual([{ ids: ['A', 'B'], tag: ' #budget ', remove }]);
    expect(plainText(picks.outcome!)).toBe(outcome);
  });

  it('keeps the refusal of an action, and the next action clears it', async () => {
    bridge.refuse('bulk_tag_meetings', 'At most 20 labels.');
    expect(await picks.tag(['A', 'B'], 'one more')).toBe(false);
    expect(picks.error).toBe('At most 20 labels.');
    expect(picks.outcome).toBeNull();

    bridge.on('set_meeting_tags', ['Budget']);
    let stored: string[] = [];
    await picks.setTags('A', ['Budget', 'budget'], (tags) => (stored = tags));
    expect(stored).toEqual(['Budget']);
    expect(picks.error).toBeNull();
  });

  it('keeps picked the meetings a delete kept, named with the sentence of each', async () => {
    bridge.on('bulk_delete_meetings', {
      deleted: ['01JA'],
      skipped: [['01JB', 'This meeting is still being transcribed. Try again when it is done.']],
    });
    for (const id of ['01ja', '01jb']) picks.toggle(id);
    expect(await picks.remove(['01ja', '01jb'], titleOf)).toBe(false);
    expect(picks.outcome).toBe('Deleted 1 meeting.');
    expect(plainText(picks.error!)).toBe(
      `Kept 1 meeting. ${put('Meeting 01jb')}: This meeting is still being transcribed. Try again when it is done.`,
    );
    expect([...picks.ids]).toEqual(['01jb']);
  });
});
