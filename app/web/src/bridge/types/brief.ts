// A meeting's brief: its summary, decisions and actions, and their templates.
export interface BriefCommands {}
export interface BriefEvents {}
