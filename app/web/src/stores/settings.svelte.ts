// The device settings (settings.json): the theme every window's look
// depends on, read once and then followed through "settings://theme", which
// every window hears when the theme changes (from the settings screen or an
// assistant's request); and, for the settings screen, the whole saved view
// and the saving of one change at a time.
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import { type SaveAnswer, SettingSaves } from '../lib/setting_saves.svelte';
import type { SettingsPatch, SettingsView, ThemeSetting, ThemeView } from '../bridge/types/shell';

type SettingKey = keyof SettingsPatch;

export class SettingsStore {
  theme = $state<ThemeSetting>('system');
  themeVariant = $state<string | null>(null);
  // The settings as saved; null until the first read answers.
  view = $state<SettingsView | null>(null);
  // Why the first read failed.
  error = $state<string | null>(null);
  // The sentence of each setting's last refused change, until it changes again.
  refusals = $state<Partial<Record<SettingKey, string>>>({});
  // Counts each setting's answered changes: a field that reads `saved` shows
  // the saved value again after each, also when it did not change (a
  // refusal, or a text the back end trimmed back to what was saved).
  private answered = $state<Partial<Record<SettingKey, number>>>({});

  private saves = new SettingSaves<SettingKey, SettingsPatch, SettingsView>(
    (patch) => invoke('set_settings', { patch }),
    (answer) => this.took(answer),
    errorText,
  );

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
      this.takeTheme(view);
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
      this.keep(view);
      if (!this.heardEvent) this.takeTheme(view);
      this.error = null;
    } catch (error) {
      this.error = errorText(error);
    }
  }

  // The settings whose change is on its way or waits to go.
  get saving(): Partial<Record<SettingKey, boolean>> {
    return this.saves.saving;
  }

  // A setting's saved value, for a field to show; read again after each
  // answered change of it. While a newer change of it waits to go, that
  // change's value: an older change's answer does not take back what the
  // person has chosen since.
  saved<K extends keyof SettingsView>(key: K): SettingsView[K] | undefined {
    void this.answered[key as SettingKey];
    const newest = this.saves.waitingPatch(key as SettingKey);
    if (newest) return newest[key as SettingKey] as SettingsView[K];
    return this.view?.[key];
  }

  // Saves one change as it is made (see SettingSaves). On a refusal nothing
  // changed: its sentence is kept for each setting the patch named, and
  // fields show the saved values again. Resolves once the change, or the
  // newer one that took its place, is answered.
  async change(patch: SettingsPatch): Promise<void> {
    const keys = Object.keys(patch) as SettingKey[];
    this.mark(keys, null);
    await this.saves.change(keys, patch);
  }

  private took({ result, settled }: SaveAnswer<SettingKey, SettingsPatch, SettingsView>): void {
    if (result.ok) {
      this.keep(result.value);
      // The answer may come before the theme event; the look follows at once.
      this.takeTheme(result.value);
    } else {
      // A setting with a newer change waiting hears that one's answer.
      this.mark(settled, result.refusal);
    }
    // One by one, so the fields of other settings keep what is typed in them.
    for (const key of settled) this.answered[key] = (this.answered[key] ?? 0) + 1;
  }

  // Changes the saved view in place: a field hears only of its own setting.
  private keep(view: SettingsView): void {
    if (this.view) Object.assign(this.view, view);
    else this.view = view;
  }

  // Keeps a refusal's sentence for each setting it names, or forgets theirs.
  private mark(keys: SettingKey[], refusal: string | null): void {
    const refusals = { ...this.refusals };
    for (const key of keys) {
      if (refusal === null) delete refusals[key];
      else refusals[key] = refusal;
    }
    this.refusals = refusals;
  }

  private takeTheme(view: ThemeView): void {
    this.theme = view.theme;
    this.themeVariant = view.themeVariant;
  }
}

export const settings = new SettingsStore();
