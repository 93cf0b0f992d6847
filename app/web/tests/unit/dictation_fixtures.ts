// Dictation's records as the back end sends them, for the tests of its
// settings section.
import type { DictationItem, DictationState, DictationView, ShortcutCheck } from '../../src/bridge/types/dictation';

export function dictationView(change: Partial<DictationView> = {}): DictationView {
  return {
    enabled: true,
    shortcut: 'Alt+Space',
    shortcutDisplay: 'Alt + Space',
    shortcutRegistered: true,
    shortcutProblem: null,
    mode: 'hold',
    output: 'paste',
    effectiveOutput: 'paste',
    workPcNotice: null,
    pasteOnWorkPc: false,
    restoreClipboard: true,
    words: [],
    keepWarm: 'm15',
    history: 'week',
    skipInMeetings: true,
    aiCleanup: false,
    aiCleanupAvailable: false,
    platform: 'linux',
    supported: true,
    unsupportedReason: null,
    accessibilityNeeded: false,
    micAccess: 'granted',
    modelReady: true,
    ...change,
  };
}

export function dictationState(change: Partial<DictationState> = {}): DictationState {
  return { seq: 0, phase: 'idle', level: 0, elapsedMs: 0, preview: null, message: null, output: null, ...change };
}

export function shortcutCheck(change: Partial<ShortcutCheck> = {}): ShortcutCheck {
  return { canonical: null, display: null, ok: false, taken: false, conflict: null, error: null, ...change };
}

export function dictationItem(change: Partial<DictationItem> = {}): DictationItem {
  return {
    id: '01JD0000000000000000000001',
    createdAt: Date.UTC(2026, 11, 18, 9, 30),
    text: 'Send the minutes to Anna',
    app: 'gedit',
    output: 'paste',
    audioMs: 2400,
    latencyMs: 300,
    duringMeeting: false,
    ...change,
  };
}
