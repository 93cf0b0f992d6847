// The main window's part: the shell and every page.
import { mount } from 'svelte';
import Shell from './Shell.svelte';
import '../styles/page.css';

export function show(target: HTMLElement): void {
  mount(Shell, { target });
}
