// Called as a component is made: the store it shows is started (its events
// listened to, its first read asked for) once the component is on the page,
// and stopped as the component goes, or as it is handed another store.
import { untrack } from 'svelte';

export function startWhileShown(store: () => { start(): unknown; stop(): void }): void {
  $effect(() => {
    const shown = store();
    // What starting reads is no reason to start again.
    untrack(() => shown.start());
    return () => untrack(() => shown.stop());
  });
}
