// The speech models: the overview, downloads, choice and removal.
export interface ModelCommands {}
export interface ModelEvents {}
