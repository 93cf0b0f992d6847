import { describe, expect, it } from 'vitest';
import type { ImportPlan, Override, PlanItem, PlannedMeeting } from '../../src/bridge/types/import';
import { applyOverrides } from '../../src/lib/import_plan';
import { folderPlan, ID } from './import_fixtures';

const keys = (plan: ImportPlan) => plan.groups.map((g) => g.key);
const group = (plan: ImportPlan, key: string) => plan.groups.find((g) => g.key === key);

describe('the plan with the person’s changes', () => {
  it('is the program’s own plan when nothing was changed', () => {
    // Every title, start, length, kind, receipt and the order are computed
    // again here; they must come out as the program computed them.
    expect(applyOverrides(folderPlan(), [])).toEqual(folderPlan());
  });

  it.each<{ name: string; overrides: Override[]; check: (plan: ImportPlan) => void }>([
    {
      name: 'a transcript moved to its note makes one meeting of notes and transcript',
      overrides: [{ op: 'move', itemId: ID.copy, toKey: `m-${ID.note}` }],
      check: (plan) => {
        expect(group(plan, `m-${ID.copy}`)).toBeUndefined();
        expect(group(plan, `m-${ID.note}`)).toMatchObject({
          transcript: ID.copy,
          kind: 'imported:notes+transcript',
          receipt: 'Imported from your notes and transcript',
          durationMs: 9000,
          paired: true,
        });
        expect(plan.unpaired).not.toContain(ID.note);
      },
    },
    {
      name: 'a meeting left out file by file is gone, its files skipped by the person in item order',
      overrides: [
        { op: 'skip', itemId: ID.note },
        { op: 'skip', itemId: ID.recording },
      ],
      check: (plan) => {
        expect(keys(plan)).not.toContain(`m-${ID.note}`);
        expect(plan.groups).toHaveLength(3);
        expect(plan.skipped).toEqual([
          { itemId: ID.recording, reason: 'by_user', sameAs: null },
          { itemId: ID.note, reason: 'by_user', sameAs: null },
          { itemId: ID.srt, reason: 'duplicate_content', sameAs: ID.copy },
          { itemId: ID.broken, reason: 'failed', sameAs: null },
        ]);
      },
    },
    {
      name: 'a file the scan set aside, imported anyway, is a meeting of its own',
      overrides: [{ op: 'unskip', itemId: ID.srt }],
      check: (plan) => {
        expect(group(plan, `m-${ID.srt}`)).toMatchObject({ title: 'Weekly sync', transcript: ID.srt });
        expect(plan.skipped.map((s) => s.itemId)).toEqual([ID.broken]);
      },
    },
    {
      // The emptied meeting still holds the plain key while the list is applied.
      name: 'a file skipped and brought back gets its key with "-2"',
      overrides: [
        { op: 'skip', itemId: ID.recording },
        { op: 'unskip', itemId: ID.recording },
      ],
      check: (plan) => {
        expect(keys(plan)).toContain(`m-${ID.recording}-2`);
        expect(keys(plan)).not.toContain(`m-${ID.recording}`);
      },
    },
    {
      name: 'a transcript moved into a meeting that has one sends the old one to a meeting of its own',
      overrides: [
        { op: 'move', itemId: ID.copy, toKey: `m-${ID.note}` },
        { op: 'move', itemId: ID.standup, toKey: `m-${ID.note}` },
      ],
      check: (plan) => {
        expect(group(plan, `m-${ID.note}`)?.transcript).toBe(ID.standup);
        // Its first meeting, emptied by the first move, still held the plain key.
        expect(group(plan, `m-${ID.copy}-2`)?.transcript).toBe(ID.copy);
      },
    },
    {
      name: 'a move into a key no meeting has, or with no key, makes a meeting of its own',
      overrides: [{ op: 'move', itemId: ID.recording, toKey: 'm-gone' }],
      check: (plan) => expect(keys(plan)).toContain(`m-${ID.recording}-2`),
    },
    {
      name: 'an unreadable file cannot be moved or brought back, and an unknown id changes nothing',
      overrides: [
        { op: 'move', itemId: ID.broken, toKey: `m-${ID.note}` },
        { op: 'unskip', itemId: ID.broken },
        { op: 'skip', itemId: 'no-such-item' },
      ],
      check: (plan) => expect(plan).toEqual(folderPlan()),
    },
    {
      name: 'an unreadable file skipped by the person is recorded as left out by them',
      overrides: [{ op: 'skip', itemId: ID.broken }],
      check: (plan) => expect(plan.skipped.at(-1)).toEqual({ itemId: ID.broken, reason: 'by_user', sameAs: null }),
    },
  ])('$name', ({ overrides, check }) => {
    const plan = folderPlan();
    check(applyOverrides(plan, overrides));
    // The scan's own plan is left as it was.
    expect(plan).toEqual(folderPlan());
  });
});

// A plan of loose items, each its own meeting, whose meetings' fields are
// wrong on purpose: the changes compute them afresh from the items.
function planOf(items: PlanItem[], groups: Partial<PlannedMeeting>[], conflicts: ImportPlan['conflicts'] = []): ImportPlan {
  const blank: PlannedMeeting = {
    key: '',
    title: '?',
    started: null,
    durationMs: null,
    note: null,
    transcript: null,
    recording: null,
    audioItems: [],
    audio: [],
    segment: null,
    kind: 'imported:audio',
    receipt: '?',
    paired: false,
  };
  return { groups: groups.map((g) => ({ ...blank, ...g })), unpaired: [], conflicts, skipped: [], items };
}

const item = (id: string, role: PlanItem['role'], fields: Partial<PlanItem> = {}): PlanItem => ({
  id,
  path: `/notes/${id}`,
  source: null,
  role,
  format: role === 'transcript' ? 'srt' : null,
  title: null,
  when: null,
  durationMs: null,
  lastTurnEndMs: null,
  turns: role === 'transcript' ? 1 : 0,
  segment: null,
  pellam: false,
  hasTranscript: role === 'transcript',
  audio: [],
  problem: null,
  ...fields,
});

describe('what a changed meeting is computed to be', () => {
  it('a note covering part of a longer recording starts and lasts as that part', () => {
    const note = item('n', 'note', {
      title: 'Part two',
      segment: [600000, 1800000],
      when: { precision: 'exact', utcMs: Date.UTC(2024, 2, 5, 10), local: null, date: '2024-03-05' },
    });
    const plan = planOf([note, item('t', 'transcript', { title: 'Long call' })], [
      { key: 'm-n', note: 'n' },
      { key: 'm-t', transcript: 't' },
    ]);
    const [meeting] = applyOverrides(plan, [{ op: 'move', itemId: 't', toKey: 'm-n' }]).groups;
    expect(meeting).toMatchObject({
      title: 'Part two',
      started: { precision: 'exact', utcMs: Date.UTC(2024, 2, 5, 10, 10), date: '2024-03-05' },
      durationMs: 1200000,
      segment: [600000, 1800000],
      receipt: 'Imported notes and transcript, part of a longer recording',
    });
    // Alone, the note is no part of anything.
    const alone = applyOverrides(plan, [{ op: 'skip', itemId: 't' }]).groups[0];
    expect(alone).toMatchObject({ segment: null, started: { utcMs: Date.UTC(2024, 2, 5, 10) }, receipt: 'Imported notes' });
  });

  it('orders by start: an instant, a day as its 09:00, a later wall-clock time, then no start by key', () => {
    const at = (when: PlanItem['when']) => ({ when });
    const plan = planOf(
      [
        item('b', 'transcript'),
        item('a2', 'transcript'),
        item('day', 'transcript', at({ precision: 'day', utcMs: null, local: null, date: '2024-03-05' })),
        item('early', 'transcript', at({ precision: 'exact', utcMs: Date.UTC(2024, 2, 5, 8), local: null, date: '2024-03-05' })),
        item('late', 'transcript', at({ precision: 'local', utcMs: null, local: '2024-03-05T09:01:00', date: '2024-03-05' })),
      ],
      ['b', 'a2', 'day', 'early', 'late'].map((id) => ({ key: `m-${id}`, transcript: id })),
    );
    const ordered = applyOverrides(plan, []);
    expect(keys(ordered)).toEqual(['m-early', 'm-day', 'm-late', 'm-a2', 'm-b']);
    expect(ordered.unpaired).toEqual(['early', 'day', 'late', 'a2', 'b']);
    expect(ordered.groups[0]).toMatchObject({ title: 'Imported meeting', receipt: 'Imported transcript', durationMs: null });
  });

  it('drops a conflict once the person moved or left out one of its files', () => {
    const items = [item('n', 'note'), item('t1', 'transcript'), item('t2', 'transcript'), item('t3', 'transcript')];
    const conflict = { reason: 'several_transcripts' as const, claimed: 'n', chosen: 't1', itemIds: ['t1', 't2', 't3'] };
    const plan = planOf(
      items,
      [
        { key: 'm-n', note: 'n', transcript: 't1' },
        { key: 'm-t2', transcript: 't2' },
        { key: 'm-t3', transcript: 't3' },
      ],
      [conflict],
    );
    expect(applyOverrides(plan, []).conflicts).toEqual([conflict]);
    expect(applyOverrides(plan, [{ op: 'skip', itemId: 't3' }]).conflicts).toEqual([]);
    expect(applyOverrides(plan, [{ op: 'move', itemId: 't2', toKey: 'm-n' }]).conflicts).toEqual([]);
  });
});
