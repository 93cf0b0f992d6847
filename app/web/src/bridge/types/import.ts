// Bringing in recordings, folders and what other tools made of them: the folder's scan, its plan and the run that imports it.
export interface ImportCommands {}

export interface ImportEvents {}
