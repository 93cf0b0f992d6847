// The owner's own voice: a reading of up to a minute, its live level, and
// what the reading came to.

// How a finished reading ended: saved, or too little speech heard.
export interface EnrollResult {
  speechMs: number;
  ok: boolean;
}

// The microphone's level while the owner reads, about ten times a second.
export interface EnrollLevel {
  level: number;
  // Frozen once the reading was asked to stop.
  elapsedMs: number;
}

export interface VoiceCommands {
  // The new reading's session id.
  enroll_start: { args: Record<string, never>; value: number };
  enroll_stop: { args: { name: string }; value: EnrollResult };
  enroll_cancel: { args: { session: number }; value: null };
}

export interface VoiceEvents {
  'enroll://level': EnrollLevel;
}
