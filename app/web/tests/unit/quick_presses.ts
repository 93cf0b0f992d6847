// Quick presses of Space on a settings checkbox, as a person makes them
// while the first change is still on its way.
import userEvent from '@testing-library/user-event';
import { expect } from 'vitest';
import { settle } from './fake_bridge';

// Presses Space on `box` `times` times; after each the box keeps the focus
// and stays enabled (a disabled one would lose the keyboard's focus).
export async function pressSpace(box: HTMLInputElement, times: number, after?: () => void): Promise<void> {
  box.focus();
  for (let press = 0; press < times; press++) {
    await userEvent.keyboard(' ');
    await settle();
    expect(box).toHaveFocus();
    expect(box).toBeEnabled();
    after?.();
  }
}
