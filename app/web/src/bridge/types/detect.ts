// Call detection: the toast's offer, the capsule and its marks.
export interface DetectCommands {}
export interface DetectEvents {}
