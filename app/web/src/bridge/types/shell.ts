// The application shell: start-up warnings, errors, the breaker, settings'
// theme, updates and permissions.

export type ThemeSetting = 'system' | 'light' | 'dark';

// The device settings as the settings screen shows them.
export interface SettingsView {
  deviceName: string;
  deviceClass: 'brumvel' | 'laptop' | 'other';
  engine: 'auto' | 'gpu' | 'onnx';
  defaultCollection: string;
  theme: ThemeSetting;
  themeVariant: string | null;
  lexicon: string[];
  micDevice: string | null;
  outputDevice: string | null;
  gpuEngine: boolean;
  autoUpdate: boolean;
  updateFeedDir: string | null;
  workPcMode: boolean;
}

// The keys a person may change; null clears the four that can be cleared.
export interface SettingsPatch {
  deviceName?: string;
  engine?: SettingsView['engine'];
  defaultCollection?: string;
  theme?: ThemeSetting;
  themeVariant?: string | null;
  lexicon?: string[];
  micDevice?: string | null;
  outputDevice?: string | null;
  autoUpdate?: boolean;
  updateFeedDir?: string | null;
  workPcMode?: boolean;
}

export interface ThemeView {
  theme: ThemeSetting;
  themeVariant: string | null;
}

// What an update needs from the person before it can go in.
export interface UpdateAttention {
  kind: 'cannotInstallHere' | 'needsApproval';
  version: string;
  dmgUrl: string | null;
}

export interface UpdateStatusView {
  currentVersion: string;
  feedDir: null;
  lastCheckAt: number | null;
  lastCheck: string | null;
  lastOk: boolean;
  checking: boolean;
  readyVersion: string | null;
  source: 'web' | null;
  attention: UpdateAttention | null;
}

// What the system keeps out of a recording.
export type PermissionKind = 'microphone' | 'system_audio';

export interface PermissionNeeded {
  kind: PermissionKind;
  message: string;
}

// Rows of the library's transcripts the upgrade has rewritten, of all it
// rewrites.
export interface LibraryUpgrade {
  done: number;
  all: number;
}

export interface ShellCommands {
  startup_warnings: { args: Record<string, never>; value: string[] };
  get_settings: { args: Record<string, never>; value: SettingsView };
  set_settings: { args: { patch: SettingsPatch }; value: SettingsView };
  breaker_notice: { args: Record<string, never>; value: string | null };
  reset_breaker: { args: Record<string, never>; value: null };
  open_privacy_settings: { args: { kind: PermissionKind | 'app_management' }; value: null };
  update_status: { args: Record<string, never>; value: UpdateStatusView };
  check_for_update: { args: Record<string, never>; value: UpdateStatusView };
  install_update_now: { args: Record<string, never>; value: UpdateStatusView };
}

export interface ShellEvents {
  'app://error': { message: string };
  // An "app://error" sentence that no longer holds.
  'app://error-withdrawn': { message: string };
  'breaker://tripped': { message: string };
  // A start that upgrades the library tells how far it is, once that takes
  // a while; done equals all when the upgrade is over.
  'library://upgrading': LibraryUpgrade;
  'permission://needed': PermissionNeeded;
  'settings://theme': ThemeView;
}
