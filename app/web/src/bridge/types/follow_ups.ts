// Follow-ups of meetings.
export interface FollowUpCommands {}
export interface FollowUpEvents {}
