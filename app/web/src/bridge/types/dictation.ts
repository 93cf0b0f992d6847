// Dictation: its settings and shortcut, its state and its history.
export interface DictationCommands {}

export interface DictationEvents {}
