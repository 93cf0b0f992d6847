// use:focusOnOpen on what a popup, menu or dialog shows: as it opens, the
// keyboard's focus goes to its first harmless control, never to one that
// deletes or takes something away, so an Enter pressed next cannot lose
// anything. That is the control marked `data-autofocus`, else the first
// field to type in, else the first control not marked `data-destructive`.
// The focus the program places shows its ring however the popup was
// opened (by a click too): the person sees what the next key acts on. As
// it closes, the focus goes back to what opened it.
const CONTROLS = 'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';
const FIELDS = 'input:not([type="checkbox"], [type="radio"], [type="button"], [type="submit"]), textarea';
// How long the placed focus is held against the popup library's: about
// half a second.
const FRAMES = 30;

function usable(element: HTMLElement): boolean {
  return !element.matches(':disabled, [aria-disabled="true"]') && !element.closest('[hidden], [inert]');
}

function firstHarmless(node: HTMLElement): HTMLElement | null {
  const all = (selector: string) => [...node.querySelectorAll<HTMLElement>(selector)].filter(usable);
  return (
    all('[data-autofocus]')[0] ??
    all(FIELDS)[0] ??
    all(CONTROLS).find((control) => !control.closest('[data-destructive]')) ??
    null
  );
}

export function focusOnOpen(node: HTMLElement) {
  // What opened it, which has the focus back when it closes.
  const had = document.activeElement;
  const opener = had instanceof HTMLElement && had !== document.body ? had : null;
  const lost = () => {
    const now = document.activeElement;
    return now === null || now === document.body || node.contains(now);
  };
  const giveBack = () => {
    if (opener?.isConnected && lost()) opener.focus({ preventScroll: true });
  };
  const place = () => {
    const target = firstHarmless(node);
    // `focusVisible` is not yet in every TypeScript's FocusOptions.
    target?.focus({ preventScroll: true, focusVisible: true } as FocusOptions);
    return target;
  };
  let target = place();
  // A popup library may put the focus on its own first control, or on the
  // popup itself, in the frames after opening, and a popup still fading in
  // may not take it yet: for a few frames, until the person presses a key
  // or the pointer, ours is put back.
  let frames = 0;
  let frame = 0;
  const personActed = () => (frames = FRAMES);
  document.addEventListener('keydown', personActed, true);
  document.addEventListener('pointerdown', personActed, true);
  const hold = () => {
    const now = document.activeElement;
    if (frames >= FRAMES) return;
    if (now !== target && (now === null || now === document.body || now.contains(node) || node.contains(now)))
      target = place();
    frames += 1;
    frame = requestAnimationFrame(hold);
  };
  frame = requestAnimationFrame(hold);
  const stopHolding = () => {
    frames = FRAMES;
    cancelAnimationFrame(frame);
    document.removeEventListener('keydown', personActed, true);
    document.removeEventListener('pointerdown', personActed, true);
  };
  return {
    destroy() {
      stopHolding();
      giveBack();
      // The popup's own library may drop it on the page as it unmounts.
      queueMicrotask(giveBack);
    },
  };
}
