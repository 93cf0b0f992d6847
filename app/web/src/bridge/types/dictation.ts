// Dictation: its settings and shortcut, its state and its history.

export type DictationMode = 'hold' | 'toggle';
export type DictationOutput = 'paste' | 'copy';
// How long the dictation engine stays loaded after a take.
export type KeepWarm = 'off' | 'm5' | 'm15' | 'h1' | 'always';
// How long dictations stay in the history.
export type HistoryKeep = 'off' | 'day' | 'week' | 'month' | 'forever';
export type DictationMicAccess = 'granted' | 'denied' | 'not_asked';
export type DictationPermissionKind = 'microphone' | 'accessibility';

export interface DictationView {
  enabled: boolean;
  // The chord in force (registered, paused, saved, or the built-in one).
  shortcut: string;
  // The same chord in this platform's words ("Alt + Space").
  shortcutDisplay: string;
  shortcutRegistered: boolean;
  shortcutProblem: string | null;
  mode: DictationMode;
  output: DictationOutput;
  // What delivery will do: Restricted mode may turn a paste into a copy.
  effectiveOutput: DictationOutput;
  workPcNotice: string | null;
  pasteOnWorkPc: boolean;
  restoreClipboard: boolean;
  words: string[];
  keepWarm: KeepWarm;
  history: HistoryKeep;
  skipInMeetings: boolean;
  aiCleanup: boolean;
  aiCleanupAvailable: boolean;
  platform: string;
  supported: boolean;
  unsupportedReason: string | null;
  accessibilityNeeded: boolean;
  micAccess: DictationMicAccess;
  modelReady: boolean;
}

// A change of the settings; every key may be left out.
export interface DictationPatch {
  enabled?: boolean;
  // Empty goes back to the built-in chord.
  shortcut?: string;
  mode?: DictationMode;
  output?: DictationOutput;
  pasteOnWorkPc?: boolean;
  restoreClipboard?: boolean;
  words?: string[];
  keepWarm?: KeepWarm;
  history?: HistoryKeep;
  skipInMeetings?: boolean;
  aiCleanup?: boolean;
}

// A chord tried before it is saved.
export interface ShortcutCheck {
  canonical: string | null;
  display: string | null;
  ok: boolean;
  taken: boolean;
  // A warning about a chord the desktop or common apps use; never a refusal.
  conflict: string | null;
  // Why the text is no chord.
  error: string | null;
}

export type DictationPhase = 'idle' | 'listening' | 'transcribing' | 'done' | 'error' | 'cancelled';

export interface DictationState {
  // Increases with every state sent.
  seq: number;
  phase: DictationPhase;
  level: number;
  elapsedMs: number;
  preview: string | null;
  message: string | null;
  output: DictationOutput | null;
}

export interface DictationItem {
  id: string;
  createdAt: number;
  text: string;
  // The app the text went to, when known.
  app: string | null;
  output: 'paste' | 'copy' | 'none';
  audioMs: number;
  latencyMs: number;
  duringMeeting: boolean;
}

export interface DictationCommands {
  get_dictation_settings: { args: Record<string, never>; value: DictationView };
  set_dictation_settings: { args: { patch: DictationPatch }; value: DictationView };
  check_dictation_shortcut: { args: { shortcut: string }; value: ShortcutCheck };
  // Takes the shortcut away while a new chord is pressed (at most 90 s).
  pause_dictation_shortcut: { args: { paused: boolean }; value: null };
  request_dictation_permission: { args: { kind: DictationPermissionKind }; value: DictationView };
  open_dictation_permission_settings: { args: { kind: DictationPermissionKind }; value: null };
  dictation_status: { args: Record<string, never>; value: DictationState };
  toggle_dictation: { args: Record<string, never>; value: null };
  cancel_dictation: { args: Record<string, never>; value: null };
  list_dictations: { args: { query?: string; limit?: number }; value: DictationItem[] };
  copy_dictation: { args: { id: string }; value: null };
  // Whether there was such a dictation.
  delete_dictation: { args: { id: string }; value: boolean };
  // How many were deleted.
  clear_dictations: { args: Record<string, never>; value: number };
}

export interface DictationEvents {
  'dictation://state': DictationState;
}
