// Hand-offs of a meeting to agents: the runs and their receipts.
export interface HandoffCommands {}
export interface HandoffEvents {}
