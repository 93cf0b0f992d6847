// The main window's pages by address. Only pages that exist are here, and
// the sidebar links the ones that name a label.
import type { Component } from 'svelte';
import MeetingsPage from '../pages/meetings/MeetingsPage.svelte';
import ModelsPage from '../pages/models/ModelsPage.svelte';

export interface Route {
  pattern: RegExp;
  page: Component<{ params: string[] }>;
  // Shown in the sidebar under this label; the address it links to.
  nav?: { label: string; path: string };
}

export const routes: Route[] = [
  { pattern: /^\/meetings(?:\/([^/]+))?$/, page: MeetingsPage, nav: { label: 'Meetings', path: '/meetings' } },
  { pattern: /^\/models$/, page: ModelsPage, nav: { label: 'Speech models', path: '/models' } },
];

export const defaultPath = '/meetings';

export function match(path: string): { route: Route; params: string[] } | null {
  for (const route of routes) {
    const found = route.pattern.exec(path);
    if (found) return { route, params: found.slice(1).map((part) => decodeURIComponent(part ?? '')) };
  }
  return null;
}
