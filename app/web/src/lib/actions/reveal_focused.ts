// use:revealFocused on the window's frame: a field the keyboard's focus
// comes to is scrolled wholly into view, its ring too (its scroll margin).
// WebKit scrolls a text field only as far as its caret shows, so at a
// scroller's foot the rest of the field and its ring stayed past the edge.
import { TEXT_FIELDS } from '../tabbable';

export function revealFocused(frame: HTMLElement) {
  const reveal = (event: FocusEvent) => {
    const field = event.target;
    if (!(field instanceof HTMLElement) || !field.matches(TEXT_FIELDS)) return;
    field.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  };
  frame.addEventListener('focusin', reveal);
  return {
    destroy() {
      frame.removeEventListener('focusin', reveal);
    },
  };
}
