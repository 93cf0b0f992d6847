// use:focusHeading={page} on the element the pages show in: when `page`
// changes (another page opened from a link, the list, a shortcut or the
// address), the keyboard's focus goes to the new page's first heading, so a
// person who opened it goes on from its top rather than from the window's
// start. The heading may come only once the page has read what it shows;
// the focus waits for it, and stays where it is when the person has put it
// somewhere else meanwhile.
const WAIT_MS = 10_000;

// `page` is empty while the window shows no page yet (the address that
// opened it is being turned into the first page's): that first page keeps
// the focus at the window's start, unless `firstToo` says the window
// showed something before it (first run), whose control the person just
// pressed went with it.
export interface HeadingTarget {
  page: string;
  firstToo?: boolean;
}

export function focusHeading(node: HTMLElement, target: HeadingTarget) {
  let current = target.page;
  const firstToo = target.firstToo ?? false;
  let stopWaiting: (() => void) | null = null;

  function moveTo(): void {
    stopWaiting?.();
    // What had the focus as the page changed: the link pressed, or nothing.
    const from = document.activeElement;
    const lost = () => {
      const now = document.activeElement;
      return now === null || now === document.body || now === from || !now.isConnected;
    };
    const tryFocus = (): boolean => {
      const heading = pageHeading(node);
      if (!heading) return false;
      if (lost()) focusOn(heading);
      return true;
    };
    if (tryFocus()) return;
    const observer = new MutationObserver(() => {
      if (tryFocus()) stopWaiting?.();
    });
    const timer = setTimeout(() => stopWaiting?.(), WAIT_MS);
    observer.observe(node, { childList: true, subtree: true });
    stopWaiting = () => {
      observer.disconnect();
      clearTimeout(timer);
      stopWaiting = null;
    };
  }

  if (current !== '' && firstToo) queueMicrotask(moveTo);

  return {
    update({ page: next }: HeadingTarget) {
      if (next === current) return;
      const first = current === '';
      current = next;
      if (first && !firstToo) return;
      // After the new page has been put in, not before.
      queueMicrotask(moveTo);
    },
    destroy() {
      stopWaiting?.();
    },
  };
}

// The shown page's heading: the first h1 of the part the pages show in.
function pageHeading(main: ParentNode | null): HTMLElement | null {
  return main?.querySelector<HTMLElement>('h1') ?? null;
}

function focusOn(heading: HTMLElement): void {
  if (!heading.hasAttribute('tabindex')) heading.tabIndex = -1;
  heading.focus({ preventScroll: true });
}

// Puts the focus on the shown page's heading, as a new page does: for a
// control that has nowhere better to give the focus back to.
export function focusPageHeading(): void {
  const heading = pageHeading(document.querySelector('main'));
  if (heading) focusOn(heading);
}
