// A part of a page holds the store it shows for as long as it is shown, and
// gives it back when it goes, so a store listens to its events only while
// someone looks.
import { untrack } from 'svelte';

// Opened for the meeting the part shows, again whenever that meeting changes.
// The opening itself is not tracked: what it reads must not open it again.
export function openWhileShown(store: { open(id: string): void; close(): void }, id: () => string): void {
  $effect(() => {
    const current = id();
    untrack(() => store.open(current));
    return () => store.close();
  });
}

// The store is read through `store` so that a part given another one starts
// that one instead.
export function startWhileShown(store: () => { start(): void; stop(): void }): void {
  $effect(() => {
    const current = store();
    current.start();
    return () => current.stop();
  });
}
