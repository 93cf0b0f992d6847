// Where each row of a long list lies: rows measured once drawn, by their
// key (so a row keeps its height when rows come or go before it), and the
// rest at an estimate. The offsets are summed again only after a change,
// into one buffer reused for the list's whole life.
export class ListLayout<T> {
  private readonly heights = new Map<string, number>();
  private rows: readonly T[] = [];
  // offsets[i] is where row i starts; offsets[count] is the total height.
  private offsets = new Float64Array(1);
  private count = 0;
  private stale = true;

  constructor(
    private readonly estimate: number,
    private readonly keyOf: (row: T) => string,
  ) {}

  // The rows in the list's order, after they changed.
  setRows(rows: readonly T[]): void {
    if (rows === this.rows) return;
    this.rows = rows;
    this.count = rows.length;
    this.stale = true;
  }

  // Notes a row's drawn height; tells whether it changed.
  measure(key: string, height: number): boolean {
    if (this.heights.get(key) === height) return false;
    this.heights.set(key, height);
    this.stale = true;
    return true;
  }

  totalHeight(): number {
    return this.summed()[this.count]!;
  }

  offsetOf(index: number): number {
    return this.summed()[Math.max(0, Math.min(index, this.count))]!;
  }

  // The row at `offset` from the top (the last row below the end, the first above it).
  indexAt(offset: number): number {
    const offsets = this.summed();
    let low = 0;
    let high = Math.max(0, this.count - 1);
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (offsets[middle]! <= offset) low = middle;
      else high = middle - 1;
    }
    return low;
  }

  private summed(): Float64Array {
    if (!this.stale) return this.offsets;
    if (this.offsets.length < this.count + 1) this.offsets = new Float64Array(Math.max(this.count + 1, this.offsets.length * 2));
    let at = 0;
    for (let index = 0; index < this.count; index++) {
      this.offsets[index] = at;
      at += this.heights.get(this.keyOf(this.rows[index]!)) ?? this.estimate;
    }
    this.offsets[this.count] = at;
    this.stale = false;
    return this.offsets;
  }
}

// Which element each row in view is drawn in. A row that stays in view keeps
// its element; the elements of rows that left go to the rows that came, so
// a scroll hands elements on rather than making new ones. Slots are small
// numbers, one per row in view, none given twice.
export class SlotPlan {
  private slots = new Map<string, number>();

  place(keys: readonly string[]): number[] {
    const next = new Map<string, number>();
    const taken = new Set<number>();
    for (const key of keys) {
      const slot = this.slots.get(key);
      if (slot !== undefined && !next.has(key)) {
        next.set(key, slot);
        taken.add(slot);
      }
    }
    let free = 0;
    // A key twice over (which a list should not have) gets a slot each time.
    const seen = new Set<string>();
    const placed = keys.map((key) => {
      let slot = seen.has(key) ? undefined : next.get(key);
      seen.add(key);
      if (slot === undefined) {
        while (taken.has(free)) free++;
        slot = free;
        taken.add(slot);
        if (!next.has(key)) next.set(key, slot);
      }
      return slot;
    });
    this.slots = next;
    return placed;
  }
}
