// The sentences the window's banners show at this moment. A failure the
// whole window has (the library could not be opened, so every read of every
// page fails alike) stands once, in its banner: a line on the page leaves
// out what a banner above it says already.
import { untrack } from 'svelte';
import { SvelteMap } from 'svelte/reactivity';

const shown = new SvelteMap<string, number>();

// Counts `sentence` as shown until the returned function is called. A
// banner's effect calls it: the count it reads is not what the effect follows.
export function showInBanner(sentence: string): () => void {
  untrack(() => shown.set(sentence, (shown.get(sentence) ?? 0) + 1));
  return () =>
    untrack(() => {
      const left = (shown.get(sentence) ?? 1) - 1;
      if (left > 0) shown.set(sentence, left);
      else shown.delete(sentence);
    });
}

export function bannerShows(sentence: string): boolean {
  return shown.has(sentence);
}
