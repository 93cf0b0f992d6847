// Search across the library's transcripts.
export interface SearchCommands {}
export interface SearchEvents {}
