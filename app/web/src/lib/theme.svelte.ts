// The window's light or dark look from the theme setting: "light" and
// "dark" as they say, "system" as the desktop prefers, changing with it.
// Every window calls `followTheme()` once when it mounts (the main window,
// the toast, the capsule), handing it the settings store to follow; the
// palette itself is in styles/base.css, keyed on data-theme of the root
// element.
import { createSubscriber } from 'svelte/reactivity';
import type { ThemeSetting } from '../bridge/types/shell';

type Scheme = 'light' | 'dark';

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function resolveTheme(setting: ThemeSetting, systemDark: boolean): Scheme {
  if (setting === 'light' || setting === 'dark') return setting;
  return systemDark ? 'dark' : 'light';
}

function applyTheme(scheme: Scheme, root: HTMLElement = document.documentElement): void {
  root.dataset.theme = scheme;
}

// The desktop's preference as a value an effect can depend on.
function desktopPreference(media: MediaQueryList): { readonly dark: boolean } {
  const subscribe = createSubscriber((update) => {
    media.addEventListener('change', update);
    return () => media.removeEventListener('change', update);
  });
  return {
    get dark() {
      subscribe();
      return media.matches;
    },
  };
}

// The part of the settings store the theme follows.
interface ThemeSettings {
  readonly theme: ThemeSetting;
  start(): void;
  stop(): void;
}

interface FollowThemeOptions {
  settings: ThemeSettings;
  media?: MediaQueryList;
  root?: HTMLElement;
}

// Reads the theme, follows "settings://theme" and the desktop's preference,
// and keeps data-theme on the root element in step; the answer stops it all.
export function followTheme(options: FollowThemeOptions): () => void {
  const store = options.settings;
  const desktop = desktopPreference(options.media ?? window.matchMedia(DARK_QUERY));
  const root = options.root ?? document.documentElement;
  store.start();
  const stopEffect = $effect.root(() => {
    $effect(() => applyTheme(resolveTheme(store.theme, desktop.dark), root));
  });
  return () => {
    stopEffect();
    store.stop();
  };
}
