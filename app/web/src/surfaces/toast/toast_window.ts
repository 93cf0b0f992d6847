// The call toast's part.
import { mount } from 'svelte';
import Toast from './Toast.svelte';

export function show(target: HTMLElement): void {
  mount(Toast, { target });
}
