// Search across the library's transcripts.

// One turn that matches. In `snippet` each matched term sits between the
// characters U+0002 and U+0003, and "..." stands where the turn goes on.
export interface SearchHit {
  meetingId: string;
  turnId: string;
  snippet: string;
  // Null when the turn is gone since the index was written.
  startMs: number | null;
}

export interface SearchCommands {
  // Best match first, at most 50.
  search: { args: { q: string }; value: SearchHit[] };
}

export interface SearchEvents {}
