// Keyboard shortcuts as data: `use:shortcuts={[{ key: 'k', ctrl: true,
// onShortcut }]}` on an element (its own key presses) or on
// <svelte:document> (the whole window). A shortcut does not fire while the
// person types in a field unless it says `ignoreInputFields: false`.
export interface Shortcut {
  // As `KeyboardEvent.key` names it: "k", "/", "ArrowDown", "Escape", " ".
  key: string;
  // Control, or the Command key where there is one.
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  ignoreInputFields?: boolean;
  // Leaves this key press to the element it is on (the browser's own use).
  skip?: (event: KeyboardEvent) => boolean;
  onShortcut: (event: KeyboardEvent) => void;
}

function typingIn(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  // A checkbox or a button takes no typing: shortcuts go on working there.
  return target instanceof HTMLInputElement && !['checkbox', 'radio', 'button', 'submit'].includes(target.type);
}

function matches(event: KeyboardEvent, shortcut: Shortcut): boolean {
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  const wanted = shortcut.key.length === 1 ? shortcut.key.toLowerCase() : shortcut.key;
  // A sign such as "/" needs Shift on some keyboards and not on others.
  const sign = wanted.length === 1 && !/[\p{L}\p{N} ]/u.test(wanted);
  return (
    key === wanted &&
    (event.ctrlKey || event.metaKey) === !!shortcut.ctrl &&
    (sign || event.shiftKey === !!shortcut.shift) &&
    event.altKey === !!shortcut.alt
  );
}

export function shortcuts(node: HTMLElement | Document, list: Shortcut[]) {
  let current = list;
  const onKeydown = (event: Event) => {
    const key = event as KeyboardEvent;
    if (key.isComposing || key.defaultPrevented) return;
    for (const shortcut of current) {
      if (!matches(key, shortcut)) continue;
      if ((shortcut.ignoreInputFields ?? true) && typingIn(key.target)) continue;
      if (shortcut.skip?.(key)) return;
      key.preventDefault();
      shortcut.onShortcut(key);
      return;
    }
  };
  node.addEventListener('keydown', onKeydown);
  return {
    update(next: Shortcut[]) {
      current = next;
    },
    destroy() {
      node.removeEventListener('keydown', onKeydown);
    },
  };
}
