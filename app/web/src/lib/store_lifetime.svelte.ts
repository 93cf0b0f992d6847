// A part of a page holds the store it shows for as long as it is shown, so
// a store listens to its events only while someone looks. One rule for all
// three ways: a part keeps the store it was given as it came (a page handed
// its props again, another moment of the same meeting, must not open or
// start anything again), only the id it is opened for is followed, and what
// opening, starting or stopping reads is no reason to do it again.
import { untrack } from 'svelte';

type Shown<T> = () => T;

// Opened for the meeting or person the part shows, again whenever that
// changes; closed as the part goes. The id is compared as a value: a page
// that reads its meeting again hands the same id anew, and closing then
// would forget what the part just said (an action's answer).
export function openWhileShown(store: Shown<{ open(id: string): unknown; close(): void }>, id: () => string): void {
  const followed = $derived(id());
  $effect(() => {
    const shown = untrack(store);
    const current = followed;
    untrack(() => shown.open(current));
    return () => untrack(() => shown.close());
  });
}

// Started once the part is on the page, stopped as it goes.
export function startWhileShown(store: Shown<{ start(): unknown; stop(): void }>): void {
  $effect(() =>
    untrack(() => {
      const shown = store();
      shown.start();
      return () => shown.stop();
    }),
  );
}

// Started once the part is on the page and left started as it goes: for a
// store whose work outlives the page (an import's run, a model's download),
// so its progress and outcome are there when the person comes back.
export function startOnceShown(store: Shown<{ start(): unknown }>): void {
  $effect(() => untrack(() => void store().start()));
}
