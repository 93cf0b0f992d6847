// use:clearOnNextPress={clear} on a sentence that answered one press, such
// as a refusal beside a button: the person's next press anywhere in the
// window (a click, or Enter or Space) calls `clear`, as the sentence no
// longer answers what they did last. Moving the focus with Tab is no press.
export function clearOnNextPress(node: HTMLElement, clear: () => void) {
  let current = clear;
  const document = node.ownerDocument;
  const onPointer = () => current();
  const onKey = (event: KeyboardEvent) => {
    if (event.key === 'Enter' || event.key === ' ') current();
  };
  // Captured, so a control that keeps its own events still counts.
  document.addEventListener('pointerdown', onPointer, true);
  document.addEventListener('keydown', onKey, true);
  return {
    update(next: () => void) {
      current = next;
    },
    destroy() {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey, true);
    },
  };
}
