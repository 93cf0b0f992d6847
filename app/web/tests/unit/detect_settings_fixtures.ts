// Call detection's settings as the back end sends them, for the tests of
// its settings section.
import type { DetectSettingsView } from '../../src/bridge/types/detect';

export const WHATSAPP_NOTE = "Orvek cannot recognise WhatsApp on Linux. Its calls in a web browser follow that browser's rule.";

export function settingsView(change: Partial<DetectSettingsView> = {}): DetectSettingsView {
  return {
    supported: true,
    callDetection: true,
    showCapsule: true,
    startAtLogin: false,
    startAtLoginAllowed: true,
    startAtLoginNote: null,
    appRules: [
      { appId: 'zoom', appName: 'Zoom', rule: 'ask', note: null },
      { appId: 'teams', appName: 'Microsoft Teams', rule: 'always', note: null },
      { appId: 'whatsapp', appName: 'WhatsApp', rule: 'ask', note: WHATSAPP_NOTE },
    ],
    meetingRules: [{ title: 'weekly sync', rule: 'never' }],
    alwaysOn: { enabled: false, splitAfterMin: 3, keepAudioDays: 30, pauseOnLock: true },
    ...change,
  };
}
