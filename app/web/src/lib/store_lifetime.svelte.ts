// A part of a page holds the store it shows for as long as it is shown, and
// gives it back when it goes, so a store listens to its events only while
// someone looks. Neither the opening nor the starting is tracked: what they
// read is no reason to open or start again.
import { untrack } from 'svelte';

// Opened for the meeting or person the part shows, again whenever that
// changes. Only the id is followed: a part keeps the store it was given, and
// a page handed its props again (another moment of the same meeting) must
// not read the meeting again.
export function openWhileShown(store: () => { open(id: string): unknown; close(): void }, id: () => string): void {
  $effect(() => {
    const shown = untrack(store);
    const current = id();
    untrack(() => shown.open(current));
    return () => untrack(() => shown.close());
  });
}

// Started once the part is on the page, stopped as it goes. The store is read
// through `store` so that a part handed another one starts that one instead.
export function startWhileShown(store: () => { start(): unknown; stop(): void }): void {
  $effect(() => {
    const shown = store();
    untrack(() => shown.start());
    return () => untrack(() => shown.stop());
  });
}
