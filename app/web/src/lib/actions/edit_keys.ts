// use:editKeys={{ onsave, oncancel }} on a field edited where it stands:
// Enter keeps what was typed, Escape puts back what was there. A key with
// no handler is left to the field (Enter then submits its form), and so is
// a press that ends an input method's composition.
export interface EditKeys<Field extends HTMLElement = HTMLElement> {
  // Given the element the action is on, so a handler can leave the field
  // (`field.blur()`) where leaving it is what saves.
  onsave?: (field: Field) => unknown;
  oncancel?: (field: Field) => unknown;
  // Shift+Enter begins a new line instead of saving (a text area's).
  multiline?: boolean;
  // Keys that save as Enter does ("," ends a label).
  saveKeys?: string[];
  // Leaves this key press to the field (an Enter with nothing typed).
  skip?: (event: KeyboardEvent) => boolean;
}

function handlerOf<Field extends HTMLElement>(event: KeyboardEvent, keys: EditKeys<Field>) {
  if (event.key === 'Escape') return keys.oncancel;
  if (event.key === 'Enter') return keys.multiline && event.shiftKey ? undefined : keys.onsave;
  return keys.saveKeys?.includes(event.key) ? keys.onsave : undefined;
}

export function editKeys<Field extends HTMLElement>(node: Field, keys: EditKeys<Field>) {
  let current = keys;
  const onKeydown = (event: KeyboardEvent) => {
    if (event.isComposing || event.defaultPrevented) return;
    const handler = handlerOf(event, current);
    if (!handler || current.skip?.(event)) return;
    event.preventDefault();
    void handler(node);
  };
  node.addEventListener('keydown', onKeydown);
  return {
    update(next: EditKeys<Field>) {
      current = next;
    },
    destroy() {
      node.removeEventListener('keydown', onKeydown);
    },
  };
}
