// use:keepFocus on the window's frame: when the control that has the
// keyboard's focus goes from the page because of what it did (an answered
// question's card, a row's menu button once the row changed, an undo note
// put away), the focus goes to what took its place, else to the next control
// after it, else to the page's heading, rather than to the page's body, from
// where the next Tab would start again at the window's top.
import { tabbableIn } from '../tabbable';
import { focusPageHeading } from './focus_heading';

// Where the lost control's removed run stood: its parent, and the node
// right before the run, null when the run began its parent.
function placeOf(records: MutationRecord[], lost: Node): { parent: Node; previous: Node | null } | null {
  const removing = (node: Node) => records.find((r) => [...r.removedNodes].includes(node));
  let record = records.find((r) => [...r.removedNodes].some((node) => node === lost || node.contains(lost)));
  if (!record || !record.target.isConnected) return null;
  const parent = record.target;
  // A block goes node by node: step back over the nodes that went with it.
  while (record.previousSibling && record.previousSibling.parentNode !== parent) {
    const earlier = removing(record.previousSibling);
    if (!earlier) return { parent, previous: null };
    record = earlier;
  }
  return { parent, previous: record.previousSibling };
}

function successor(frame: HTMLElement, place: { parent: Node; previous: Node | null }): HTMLElement | null {
  const after = (control: HTMLElement) => {
    if (place.previous === null) return place.parent.contains(control) || follows(place.parent, control);
    return follows(place.previous, control);
  };
  const region = (place.parent instanceof Element ? place.parent : frame).closest('main, header, aside') ?? frame;
  return tabbableIn(region).find(after) ?? null;
}

// Whether `control` comes after `node` in the page and not inside it.
function follows(node: Node, control: Node): boolean {
  return (node.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0 && !node.contains(control);
}

export function keepFocus(frame: HTMLElement) {
  let focused: Element | null = null;
  const remember = (event: FocusEvent) => {
    focused = event.target instanceof Element ? event.target : null;
  };
  const observer = new MutationObserver((records) => {
    const lost = focused;
    if (!lost || lost.isConnected) return;
    const active = document.activeElement;
    if (active && active !== document.body) return;
    const place = placeOf(records, lost);
    if (!place) return;
    focused = null;
    const next = successor(frame, place);
    if (next) next.focus({ preventScroll: false, focusVisible: true } as FocusOptions);
    else focusPageHeading();
  });
  document.addEventListener('focusin', remember);
  observer.observe(frame, { childList: true, subtree: true });
  return {
    destroy() {
      document.removeEventListener('focusin', remember);
      observer.disconnect();
    },
  };
}
