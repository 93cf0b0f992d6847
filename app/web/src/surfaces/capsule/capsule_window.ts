// The recording capsule's part; "&panel" starts it as the open panel.
import { mount } from 'svelte';
import type { Surface } from '../../lib/surface';
import Capsule from './Capsule.svelte';

export function show(target: HTMLElement, surface: Surface): void {
  mount(Capsule, { target, props: { panel: surface.kind === 'capsule' && surface.panel } });
}
