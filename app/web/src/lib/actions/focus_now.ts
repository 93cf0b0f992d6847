// use:focusNow on a field that takes the keyboard as it appears (an edit
// that opens in place). The autofocus attribute is not used for this: WebKit
// may act on it again later and take the focus from the field being typed in.
export function focusNow(node: HTMLElement, on = true) {
  if (on) node.focus();
}
