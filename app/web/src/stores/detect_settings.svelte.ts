// Call detection's settings as the settings screen shows them: the switches,
// each call app's rule, the meeting titles with a rule of their own and
// always-on listening's options. A change goes to the back end whole; its
// refusal stays beside the field it came from and the field shows again
// what is saved.
import { errorText, invoke } from '../bridge/invoke';
import { SettingSaves, SettledView } from '../lib/setting_saves.svelte';
import type { AppRule, DetectSettingsPatch, DetectSettingsView } from '../bridge/types/detect';

// Where a refusal is shown: a switch by its key, an app by "app:<id>", a
// meeting title by "meeting:<title>".
type DetectField = string;
// What saves a change: it answers with the settings as saved.
type DetectSave = () => Promise<DetectSettingsView>;

export class DetectSettingsStore {
  view = $state.raw<DetectSettingsView | null>(null);
  loadError = $state<string | null>(null);
  errors = $state<Record<DetectField, string>>({});

  private saves = new SettingSaves<DetectField, DetectSave, DetectSettingsView>(
    (save) => save(),
    (answer) => this.settled.take(answer, this),
    errorText,
  );
  private settled = new SettledView<DetectSettingsView>();

  async load(): Promise<void> {
    try {
      this.view = await invoke('get_detect_settings');
      this.loadError = null;
    } catch (error) {
      this.loadError = errorText(error);
    }
  }

  // True when the change was taken.
  change(field: DetectField, patch: DetectSettingsPatch): Promise<boolean> {
    return this.save(field, () => invoke('set_detect_settings', { patch }));
  }

  setAppRule(appId: string, rule: AppRule): Promise<boolean> {
    return this.change(`app:${appId}`, { appRules: { [appId]: rule } });
  }

  forgetMeetingRule(title: string): Promise<boolean> {
    return this.change(`meeting:${title}`, { meetingRules: { [title]: null } });
  }

  // Always-on listening goes on or off through its own command, which
  // answers with the detection status; the settings are read again after.
  setAlwaysOn(on: boolean): Promise<boolean> {
    return this.save('alwaysOn.enabled', async () => {
      await invoke('set_always_on', { on });
      return invoke('get_detect_settings');
    });
  }

  // Saves one field's change (see SettingSaves); the settings are shown as
  // saved once nothing else waits to go, and until then each control keeps
  // what the person chose last.
  private save(field: DetectField, save: DetectSave): Promise<boolean> {
    this.forget(field);
    return this.saves.change([field], save);
  }

  private forget(field: DetectField): void {
    if (!(field in this.errors)) return;
    const { [field]: _gone, ...rest } = this.errors;
    this.errors = rest;
  }
}

export const detectSettings = new DetectSettingsStore();
