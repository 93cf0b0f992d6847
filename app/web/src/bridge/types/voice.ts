// The owner's own voice: its reading and what it saved.
export interface VoiceCommands {}
export interface VoiceEvents {}
