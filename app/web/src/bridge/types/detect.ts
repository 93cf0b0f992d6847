// Call detection: the toast's offer, the capsule and its marks.
import type { PageSource } from './recording';

// An offer waits for an answer ("ask") or starts by itself at `startsAt`.
export type OfferMode = { kind: 'ask' } | { kind: 'countdown'; startsAt: number };

export interface OfferView {
  id: number;
  appId: string;
  appName: string;
  title: string;
  source: PageSource;
  mode: OfferMode;
  bareBrowser: boolean;
}

export interface SessionView {
  offerId: number;
  appName: string;
  title: string;
}

export type AlwaysOnState = 'off' | 'listening' | 'capturing' | 'paused' | 'unavailable';

export interface AlwaysOnStatus {
  state: AlwaysOnState;
  reason: string | null;
  conversationStartedAt: number | null;
  todayCount: number;
}

export interface DetectStatus {
  supported: boolean;
  watching: boolean;
  pausedUntil: number | null;
  offer: OfferView | null;
  session: SessionView | null;
  alwaysOn: AlwaysOnStatus;
  watchError?: string;
}

// The answers `detect_respond` takes, by their names.
export type Choice = 'record' | 'not_this_one' | 'always_app' | 'always_meeting' | 'cancel' | 'start_now';

export interface MarkView {
  id: string;
  meetingId: string;
  // Offset in the recording.
  atMs: number;
  kind: 'mark' | 'note';
  text: string | null;
  createdAt: number;
}

// One call app and what happens when it takes the microphone. `note` says
// why this computer cannot tell the app apart (its rule then stays "ask").
export type AppRule = 'ask' | 'always' | 'never';

export interface AppRuleView {
  appId: string;
  appName: string;
  rule: AppRule;
  note: string | null;
}

export type MeetingRule = 'always' | 'never';

export interface MeetingRuleView {
  // The title as stored: spaces collapsed, lower case.
  title: string;
  rule: MeetingRule;
}

export interface AlwaysOnView {
  enabled: boolean;
  splitAfterMin: number;
  // 0 keeps the audio for ever.
  keepAudioDays: number;
  pauseOnLock: boolean;
}

export interface DetectSettingsView {
  supported: boolean;
  callDetection: boolean;
  showCapsule: boolean;
  startAtLogin: boolean;
  startAtLoginAllowed: boolean;
  startAtLoginNote: string | null;
  appRules: AppRuleView[];
  meetingRules: MeetingRuleView[];
  alwaysOn: AlwaysOnView;
}

// A change of the settings: only the named apps and titles change; a
// title set to null loses its rule.
export interface DetectSettingsPatch {
  callDetection?: boolean;
  showCapsule?: boolean;
  startAtLogin?: boolean;
  appRules?: Record<string, AppRule>;
  meetingRules?: Record<string, MeetingRule | null>;
  alwaysOn?: Partial<AlwaysOnView>;
}

export interface DetectCommands {
  get_detect_settings: { args: Record<string, never>; value: DetectSettingsView };
  set_detect_settings: { args: { patch: DetectSettingsPatch }; value: DetectSettingsView };
  // Without minutes detection resumes.
  pause_detection: { args: { minutes?: number }; value: DetectStatus };
  set_always_on: { args: { on: boolean }; value: DetectStatus };
  detect_status: { args: Record<string, never>; value: DetectStatus };
  detect_respond: { args: { offerId: number; choice: Choice }; value: DetectStatus };
  capsule_panel: { args: { open: boolean }; value: null };
  open_main_window: { args: Record<string, never>; value: null };
  mark_moment: { args: { note?: string }; value: MarkView };
  list_marks: { args: { meetingId: string }; value: MarkView[] };
  delete_mark: { args: { id: string }; value: null };
}

export interface DetectEvents {
  'detect://status': DetectStatus;
  'detect://marked': MarkView;
}
