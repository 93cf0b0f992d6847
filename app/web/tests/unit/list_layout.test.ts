import { describe, expect, it } from 'vitest';
import { ListLayout, SlotPlan } from '../../src/lib/list_layout';

const layoutOf = (keys: string[]) => {
  const layout = new ListLayout<string>(72, (key) => key);
  layout.setRows(keys);
  return layout;
};

describe('a long list’s layout', () => {
  it('places rows at the estimate until drawn, and a drawn row keeps its height when rows come before it', () => {
    const layout = layoutOf(['a', 'b', 'c']);
    expect(layout.totalHeight()).toBe(216);
    expect(layout.measure('b', 100)).toBe(true);
    expect(layout.measure('b', 100)).toBe(false);
    expect(layout.offsetOf(2)).toBe(172);
    layout.setRows(['new', 'a', 'b', 'c']);
    expect([layout.offsetOf(2), layout.offsetOf(3), layout.totalHeight()]).toEqual([144, 244, 316]);
  });

  it.each([
    [-10, 0],
    [0, 0],
    [71.5, 0],
    [72, 1],
    [171, 1],
    [172, 2],
    [10_000, 2],
  ])('finds the row at %s px: row %s', (offset, index) => {
    const layout = layoutOf(['a', 'b', 'c']);
    layout.measure('b', 100);
    expect(layout.indexAt(offset)).toBe(index);
  });
});

describe('the elements rows are drawn in', () => {
  it('keeps a row’s slot while it stays, gives a leaving row’s slot to a coming one, and never one slot twice', () => {
    const plan = new SlotPlan();
    expect(plan.place(['a', 'b', 'c'])).toEqual([0, 1, 2]);
    expect(plan.place(['b', 'c', 'd'])).toEqual([1, 2, 0]);
    expect(plan.place(['c', 'd', 'e', 'f'])).toEqual([2, 0, 1, 3]);
    const twice = plan.place(['d', 'd', 'g']);
    expect(new Set(twice).size).toBe(3);
    expect(twice[0]).toBe(0);
  });
});
