// The recorder: its commands and the status it sends while it records.
export interface RecordingCommands {}
export interface RecordingEvents {}
