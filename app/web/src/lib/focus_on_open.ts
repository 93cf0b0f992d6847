// The `onOpenAutoFocus` of a bits-ui popup, menu or dialog, whose content
// `content` gives: as it opens, the keyboard's focus goes to its first
// harmless control, never to one that deletes or takes something away, so an
// Enter pressed next cannot lose anything. That is the control marked
// `data-autofocus`, else the first field to type in, else the first control
// not marked `data-destructive`; with none of them, the popup itself. The
// focus placed here shows its ring however the popup was opened (by a click
// too): the person sees what the next key acts on. As it closes, bits-ui
// gives the focus back to what opened it.
import { TEXT_FIELDS, tabbableIn } from './tabbable';

function firstHarmless(node: HTMLElement): HTMLElement | null {
  return (
    tabbableIn(node, '[data-autofocus]')[0] ??
    tabbableIn(node, TEXT_FIELDS)[0] ??
    tabbableIn(node).find((control) => !control.closest('[data-destructive]')) ??
    null
  );
}

export function focusOnOpen(content: () => HTMLElement | null): (event: Event) => void {
  return (event) => {
    // Instead of the library's own choice: its first control, or the popup.
    event.preventDefault();
    const node = content();
    const target = node && firstHarmless(node);
    // `focusVisible` is not yet in every TypeScript's FocusOptions.
    if (target) target.focus({ preventScroll: true, focusVisible: true } as FocusOptions);
    else node?.focus({ preventScroll: true });
  };
}
