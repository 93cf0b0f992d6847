// The account view and first run.
export interface AccountCommands {}
