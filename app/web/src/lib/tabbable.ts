// What the Tab key can reach now: the controls of a part of the page that
// are enabled, not hidden or inert, not inside a closed disclosure, drawn
// and visible. The one test the page's focus moves share, so a control one
// of them passes over is passed over by all.
const CONTROLS = 'button, [href], input, select, textarea, summary, [tabindex]';
// The fields a person types in.
export const TEXT_FIELDS = 'input:not([type="checkbox"], [type="radio"], [type="button"], [type="submit"]), textarea';

function tabbable(element: HTMLElement): boolean {
  return (
    element.tabIndex >= 0 &&
    !element.matches(':disabled, [aria-disabled="true"]') &&
    !element.closest('[hidden], [inert], details:not([open]) > :not(summary)') &&
    element.getClientRects().length > 0 &&
    getComputedStyle(element).visibility !== 'hidden'
  );
}

// The controls of `node` the Tab key can reach, in the page's order.
export function tabbableIn(node: ParentNode, selector = CONTROLS): HTMLElement[] {
  return [...node.querySelectorAll<HTMLElement>(selector)].filter(tabbable);
}
