// The device settings (settings.json): the theme every window's look
// depends on, read once and then followed through "settings://theme", which
// every window hears when the theme changes (from the settings screen or an
// assistant's request); and, for the settings screen, the whole saved view
// and the saving of one change at a time.
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { SettingsPatch, SettingsView, ThemeSetting, ThemeView } from '../bridge/types/shell';

type SettingKey = keyof SettingsPatch;

interface WaitingChange {
  patch: SettingsPatch;
  keys: SettingKey[];
  // The callers waiting for its answer: its own, and those of the older
  // changes it took the place of.
  answered: (() => void)[];
}

function sameKeys(a: SettingKey[], b: SettingKey[]): boolean {
  return a.length === b.length && a.every((key) => b.includes(key));
}

export class SettingsStore {
  theme = $state<ThemeSetting>('system');
  themeVariant = $state<string | null>(null);
  // The settings as saved; null until the first read answers.
  view = $state<SettingsView | null>(null);
  // Why the first read failed.
  error = $state<string | null>(null);
  // The sentence of each setting's last refused change, until it changes again.
  refusals = $state<Partial<Record<SettingKey, string>>>({});
  // The settings whose change is on its way or waits to go.
  saving = $state<Partial<Record<SettingKey, boolean>>>({});
  // Counts each setting's answered changes: a field that reads `saved` shows
  // the saved value again after each, also when it did not change (a
  // refusal, or a text the back end trimmed back to what was saved).
  private answered = $state<Partial<Record<SettingKey, number>>>({});

  // Changes made while another was on its way, oldest first.
  private waiting: WaitingChange[] = [];
  private sending = false;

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

  // A setting's saved value, for a field to show; read again after each
  // answered change of it. While a newer change of it waits to go, that
  // change's value: an older change's answer does not take back what the
  // person has chosen since.
  saved<K extends keyof SettingsView>(key: K): SettingsView[K] | undefined {
    void this.answered[key as SettingKey];
    const newest = this.waiting.filter((queued) => key in queued.patch).at(-1);
    if (newest) return newest.patch[key as SettingKey] as SettingsView[K];
    return this.view?.[key];
  }

  // Saves one change as it is made. Changes go to the back end one after
  // another, in the order they were made, so a control stays enabled while
  // its change is saved (a disabled control would lose the keyboard's
  // focus): a second change waits for the first one's answer, and a newer
  // change of the same settings takes the place of one still waiting. On a
  // refusal nothing changed: its sentence is kept for each setting the patch
  // named, and fields show the saved values again. Resolves once the change,
  // or the newer one that took its place, is answered.
  change(patch: SettingsPatch): Promise<void> {
    const keys = Object.keys(patch) as SettingKey[];
    this.mark(keys, { saving: true });
    return new Promise((answered) => {
      const waiting = this.waiting.find((queued) => sameKeys(queued.keys, keys));
      if (waiting) {
        waiting.patch = patch;
        waiting.answered.push(answered);
      } else {
        this.waiting.push({ patch, keys, answered: [answered] });
      }
      void this.sendWaiting();
    });
  }

  private async sendWaiting(): Promise<void> {
    if (this.sending) return;
    this.sending = true;
    try {
      for (let next = this.waiting.shift(); next; next = this.waiting.shift()) await this.send(next);
    } finally {
      this.sending = false;
    }
  }

  private async send(change: WaitingChange): Promise<void> {
    this.mark(change.keys, { refusal: null });
    let refusal: string | null = null;
    try {
      const view = await invoke('set_settings', { patch: change.patch });
      this.keep(view);
      // The answer may come before the theme event; the look follows at once.
      this.takeTheme(view);
    } catch (error) {
      refusal = errorText(error);
    }
    // A setting with a newer change waiting stays as the person left it
    // until that change is answered.
    const settled = change.keys.filter((key) => !this.waiting.some((queued) => queued.keys.includes(key)));
    this.mark(settled, { saving: false, ...(refusal !== null && { refusal }) });
    // One by one, so the fields of other settings keep what is typed in them.
    for (const key of settled) this.answered[key] = (this.answered[key] ?? 0) + 1;
    for (const answered of change.answered) answered();
  }

  // Changes the saved view in place: a field hears only of its own setting.
  private keep(view: SettingsView): void {
    if (this.view) Object.assign(this.view, view);
    else this.view = view;
  }

  private mark(keys: SettingKey[], what: { saving?: boolean; refusal?: string | null }): void {
    if (what.saving !== undefined) {
      const saving = { ...this.saving };
      for (const key of keys) saving[key] = what.saving;
      this.saving = saving;
    }
    if (what.refusal !== undefined) {
      const refusals = { ...this.refusals };
      for (const key of keys) {
        if (what.refusal === null) delete refusals[key];
        else refusals[key] = what.refusal;
      }
      this.refusals = refusals;
    }
  }

  private takeTheme(view: ThemeView): void {
    this.theme = view.theme;
    this.themeVariant = view.themeVariant;
  }
}

export const settings = new SettingsStore();
