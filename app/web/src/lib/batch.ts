// Work that events ask for, done once per burst: what is named while a run is
// in flight is gathered for the next run, so a sync that changes a thousand
// meetings costs a few reads rather than a thousand at once.
interface Batch<T> {
  add(item: T): void;
  // Resolves once nothing is pending or running (tests, and callers that
  // must read after the last run).
  idle(): Promise<void>;
}

export function batched<T>(run: (items: T[]) => Promise<void>): Batch<T> {
  let pending = new Set<T>();
  let running: Promise<void> | null = null;

  async function drain(): Promise<void> {
    // Events that arrive in the same turn join this run.
    await Promise.resolve();
    while (pending.size > 0) {
      const items = [...pending];
      pending = new Set();
      try {
        await run(items);
      } catch (error) {
        console.error('batched work:', error);
      }
    }
    running = null;
  }

  return {
    add(item) {
      pending.add(item);
      running ??= drain();
    },
    idle() {
      return running ?? Promise.resolve();
    },
  };
}
