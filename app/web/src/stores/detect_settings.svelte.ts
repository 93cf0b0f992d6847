// Call detection's settings as the settings screen shows them: the switches,
// each call app's rule, the meeting titles with a rule of their own and
// always-on listening's options. A change goes to the back end whole; its
// refusal stays beside the field it came from and the field shows again
// what is saved.
import { errorText, invoke } from '../bridge/invoke';
import type { AppRule, DetectSettingsPatch, DetectSettingsView } from '../bridge/types/detect';

// Where a refusal is shown: a switch by its key, an app by "app:<id>", a
// meeting title by "meeting:<title>".
type DetectField = string;

export class DetectSettingsStore {
  view = $state.raw<DetectSettingsView | null>(null);
  loadError = $state<string | null>(null);
  errors = $state<Record<DetectField, string>>({});
  saving = $state<DetectField | null>(null);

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

  private async save(field: DetectField, work: () => Promise<DetectSettingsView>): Promise<boolean> {
    const saved = this.view;
    this.saving = field;
    this.forget(field);
    try {
      this.view = await work();
      return true;
    } catch (error) {
      this.errors = { ...this.errors, [field]: errorText(error) };
      // A copy down to the nested records, so every control reads it anew
      // and one the person moved shows the saved value again.
      if (saved) this.view = structuredClone(saved);
      return false;
    } finally {
      this.saving = null;
    }
  }

  private forget(field: DetectField): void {
    if (!(field in this.errors)) return;
    const { [field]: _gone, ...rest } = this.errors;
    this.errors = rest;
  }
}

export const detectSettings = new DetectSettingsStore();
