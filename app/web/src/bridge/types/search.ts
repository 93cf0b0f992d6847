// Search across the library's transcripts.

// One turn that matches. In `snippet` each matched term sits between the
// characters U+0002 and U+0003, and "..." stands where the turn goes on.
export interface SearchHit {
  meetingId: string;
  // Empty for a turn of the transcript kept aside from an import, which
  // the meeting's page shows "As imported".
  turnId: string;
  snippet: string;
  // Null when the turn is gone since the index was written.
  startMs: number | null;
}

// One meeting that holds the words: how many of its passages do, and those
// of them the answer carries, in the order they were said.
export interface MeetingHits {
  meetingId: string;
  passages: number;
  hits: SearchHit[];
}

export interface SearchCommands {
  // Every meeting holding every word, the meeting of the best passage first,
  // each with its number of passages and, for the first 50, its first few.
  // Given `meetingIds` (a next page of that list), those of them that hold
  // the words alone, in that order, with their first few. Given
  // `meetingId`, that meeting alone with its next 20 passages from `offset`.
  search: {
    args:
      | { q: string }
      | { q: string; meetingIds: string[] }
      | { q: string; meetingId: string; offset?: number };
    value: MeetingHits[];
  };
}

export interface SearchEvents {}
