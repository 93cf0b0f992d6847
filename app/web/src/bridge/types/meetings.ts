// The meetings list and the pipeline's progress.
export interface MeetingCommands {}
export interface MeetingEvents {}
