// The brief section's words for what the back end sends as codes.
import type { BriefFactKind, BriefJob } from '../../../../bridge/types/brief';

export const FACT_KINDS: Record<BriefFactKind, string> = {
  commitment: 'Commitment',
  role: 'Role',
  about_self: 'About them',
};

export const JOB_STATES: Record<Exclude<BriefJob['state'], 'failed'>, string> = {
  pending: 'Waiting to start',
  running: 'Writing the summary',
};

// The back end's refusal when the built-in agent has no AI source.
export const NO_AI_SOURCE = 'Set up AI in Settings to regenerate summaries.';

// Where AI is set up, for a link beside that refusal.
export const AI_SETTINGS_PATH: string | null = '/settings/ai';
