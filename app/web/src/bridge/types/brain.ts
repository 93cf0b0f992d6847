// Ask, the AI source that writes the briefs, the summary templates and the notes folder.
export interface BrainCommands {}

export interface BrainEvents {}
