// Hand-offs of a meeting to agents: the runs and their receipts.

// A job's stored state word; an unknown one is passed on as stored.
export type JobState = 'waiting' | 'ready' | 'claimed' | 'done' | 'failed' | 'cancelled' | (string & {});

export interface JobView {
  jobId: string;
  state: JobState;
  agentName: string | null;
}

// One attempt of an agent at a job.
export interface AgentRunView {
  id: string;
  jobId: string | null;
  device: string | null;
  agentName: string | null;
  engine: string | null;
  startedAt: number | null;
  // Null while the run goes on.
  endedAt: number | null;
  // "running", then "ok", "failed", "timed_out", "cancelled", "refused" or
  // "expired" (free text as stored).
  status: string | null;
  exitCode: number | null;
  costUsd: number | null;
  // The last lines the agent printed.
  logTail: string | null;
}

export interface ReceiptCounts {
  todo: number;
  calendar_hold: number;
  link: number;
  brain_note: number;
  other: number;
}

// One thing an agent recorded doing for the meeting.
export interface ReceiptAction {
  id: string;
  // "todo", "calendar_hold", "brain_note", "link", "message", "other", or
  // an unknown word as stored.
  kind: string;
  description: string | null;
  reference: string | null;
  createdAt: number | null;
  createdBy: string | null;
}

// The meeting's latest job with every action agents recorded for it.
export interface Receipt {
  jobId: string;
  // "handoff" or "correction".
  kind: string;
  state: JobState;
  agentName: string | null;
  // The job's last change.
  at: number | null;
  // The job is the finished row an import wrote so that the meeting is
  // never handed off: it came in from files and went to no agent.
  imported: boolean;
  counts: ReceiptCounts;
  actions: ReceiptAction[];
}

export interface HandoffCommands {
  // Null when the meeting goes to no agent.
  send_now: { args: { meetingId: string }; value: JobView | null };
  retry_handoff: { args: { jobId: string }; value: JobView };
  // Null when the meeting has no hand-off job.
  get_receipt: { args: { meetingId: string }; value: Receipt | null };
  // Earliest start first.
  list_agent_runs: { args: { meetingId: string }; value: AgentRunView[] };
}

export interface HandoffEvents {}
