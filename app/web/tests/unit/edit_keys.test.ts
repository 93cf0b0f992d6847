import { afterEach, describe, expect, it, vi } from 'vitest';
import { editKeys, type EditKeys } from '../../src/lib/actions/edit_keys';

afterEach(() => {
  document.body.replaceChildren();
});

function press(node: HTMLElement, init: KeyboardEventInit): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  node.dispatchEvent(event);
  return event;
}

describe('the keys of a field edited in place', () => {
  const save = vi.fn();
  const cancel = vi.fn();
  afterEach(() => {
    save.mockReset();
    cancel.mockReset();
  });

  it.each<[string, KeyboardEventInit, Omit<EditKeys, 'onsave' | 'oncancel'>, 'save' | 'cancel' | null]>([
    ['Enter keeps what was typed', { key: 'Enter' }, {}, 'save'],
    ['Escape puts it back', { key: 'Escape' }, {}, 'cancel'],
    ['Shift+Enter in a one-line field saves too', { key: 'Enter', shiftKey: true }, {}, 'save'],
    ['Shift+Enter in a text area is a new line', { key: 'Enter', shiftKey: true }, { multiline: true }, null],
    ['a key named to save saves', { key: ',' }, { saveKeys: [','] }, 'save'],
    ['any other key is typing', { key: 'a' }, { saveKeys: [','] }, null],
    ['Enter ending a composition is the input method’s', { key: 'Enter', isComposing: true }, {}, null],
  ])('%s', (_case, init, options, wanted) => {
    const field = document.body.appendChild(document.createElement('input'));
    editKeys(field, { ...options, onsave: save, oncancel: cancel });
    const event = press(field, init);
    expect(save).toHaveBeenCalledTimes(wanted === 'save' ? 1 : 0);
    expect(cancel).toHaveBeenCalledTimes(wanted === 'cancel' ? 1 : 0);
    if (wanted) expect((wanted === 'save' ? save : cancel).mock.calls[0]![0]).toBe(field);
    // What the field acts on is not also taken by the form or the page.
    expect(event.defaultPrevented).toBe(wanted !== null);
  });

  it('leaves a key with no handler, or one it is told to skip, to the form', () => {
    const form = document.body.appendChild(document.createElement('form'));
    const field = form.appendChild(document.createElement('input'));
    const action = editKeys(field, { oncancel: cancel });
    expect(press(field, { key: 'Enter' }).defaultPrevented).toBe(false);
    action.update({ onsave: save, skip: () => true });
    expect(press(field, { key: 'Enter' }).defaultPrevented).toBe(false);
    action.update({ onsave: save });
    expect(press(field, { key: 'Enter' }).defaultPrevented).toBe(true);
    expect(save).toHaveBeenCalledOnce();
    action.destroy();
    press(field, { key: 'Enter' });
    expect(save).toHaveBeenCalledOnce();
  });
});
