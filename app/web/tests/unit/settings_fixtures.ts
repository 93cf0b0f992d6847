// The device settings as get_settings answers them for a laptop set up a
// while ago, changed where a test says.
import type { SettingsView } from '../../src/bridge/types/shell';

export function settingsView(fields: Partial<SettingsView> = {}): SettingsView {
  return {
    deviceName: 'Studio',
    deviceClass: 'laptop',
    engine: 'auto',
    defaultCollection: 'Work',
    theme: 'system',
    themeVariant: null,
    lexicon: ['Acme Corp'],
    micDevice: null,
    outputDevice: null,
    gpuEngine: false,
    autoUpdate: true,
    updateFeedDir: null,
    workPcMode: false,
    ...fields,
  };
}
