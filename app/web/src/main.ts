// The page's entry: the address decides what this window shows. The call
// toast and the recording capsule are small windows of their own
// ("?surface=toast", "?surface=capsule", "&panel" when opened); anything
// else is the main window. Each window's view is a part of its own, loaded
// here alone, so a small window never fetches nor compiles the pages.
import { installEventReceiver } from './bridge/events';
import { followTheme } from './lib/theme.svelte';
import { surfaceOf, type Surface } from './lib/surface';
import { settings } from './stores/settings.svelte';
import './styles/base.css';

installEventReceiver();

const target = document.getElementById('app')!;
const surface = surfaceOf(window.location.search);
document.documentElement.dataset.surface = surface.kind;
// Every window, first run included, follows the theme for as long as it lives.
followTheme({ settings });

type WindowPart = { show(target: HTMLElement, surface: Surface): void };

const parts: Record<Surface['kind'], () => Promise<WindowPart>> = {
  main: () => import('./shell/main_window'),
  toast: () => import('./surfaces/toast/toast_window'),
  capsule: () => import('./surfaces/capsule/capsule_window'),
};
void parts[surface.kind]().then((part) => part.show(target, surface));
