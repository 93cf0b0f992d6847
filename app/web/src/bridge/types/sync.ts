// Sync between this person's devices: its state, the ways to set it up, the devices and the recovery codes.
export interface SyncCommands {}

export interface SyncEvents {}
