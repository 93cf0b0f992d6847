// The device settings the window's look depends on: the theme, read once and
// then followed through "settings://theme", which every window hears when
// the theme changes (from the settings screen or an assistant's request).
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { ThemeSetting, ThemeView } from '../bridge/types/shell';

export class SettingsStore {
  theme = $state<ThemeSetting>('system');
  themeVariant = $state<string | null>(null);
  error = $state<string | null>(null);

  private stop_: (() => void) | null = null;
  // Several parts of a window may follow the theme; the last to stop ends it.
  private users = 0;
  // An event that comes while the first read is on its way is newer than
  // that read's answer.
  private heardEvent = false;

  start(): void {
    if (this.users++ > 0) return;
    this.heardEvent = false;
    this.stop_ = on('settings://theme', (view) => {
      this.heardEvent = true;
      this.take(view);
    });
    void this.load();
  }

  stop(): void {
    if (this.users === 0 || --this.users > 0) return;
    this.stop_?.();
    this.stop_ = null;
  }

  async load(): Promise<void> {
    try {
      const view = await invoke('get_settings');
      if (!this.heardEvent) this.take(view);
      this.error = null;
    } catch (error) {
      this.error = errorText(error);
    }
  }

  private take(view: ThemeView): void {
    this.theme = view.theme;
    this.themeVariant = view.themeVariant;
  }
}

export const settings = new SettingsStore();
