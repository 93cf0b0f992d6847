// Tasks and their labels.
export interface TaskCommands {}
export interface TaskEvents {}
