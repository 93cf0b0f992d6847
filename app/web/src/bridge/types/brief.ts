// A meeting's brief (its summary, decisions and actions as the built-in
// agent stored them), the summary templates it may be written again with,
// and the tasks and follow-ups filed from the meeting.

// What sort of fact a person note holds.
export type BriefFactKind = 'commitment' | 'role' | 'about_self';

// Offsets are milliseconds from the start of the recording.
export interface BriefPoint {
  text: string;
  atMs: number | null;
}

export interface BriefActionItem {
  text: string;
  // As named in the transcript.
  owner: string | null;
  // As said: free text, not a date.
  due: string | null;
  atMs: number | null;
}

export interface BriefChapter {
  title: string;
  startMs: number | null;
  summary: string;
}

export interface BriefPersonNote {
  name: string | null;
  // The speaker's label as the transcript writes it.
  speakerKey: string | null;
  fact: string;
  kind: BriefFactKind;
  atMs: number | null;
  // The person is known by name.
  named: boolean;
}

export interface Brief {
  title: string;
  format: string;
  tldr: string;
  keyPoints: BriefPoint[];
  decisions: BriefPoint[];
  actionItems: BriefActionItem[];
  openQuestions: BriefPoint[];
  chapters: BriefChapter[];
  people: BriefPersonNote[];
  topics: string[];
}

export type BriefJobState = 'pending' | 'running' | 'failed';

// The built-in agent's latest job for the meeting, when newer than the brief.
export interface BriefJob {
  state: BriefJobState;
  // A failed job's last lines of output.
  message: string | null;
  updatedAt: number;
}

export interface MeetingBriefView {
  meetingId: string;
  // Null while the meeting's summary comes from another writer, or when the
  // stored brief cannot be read.
  brief: Brief | null;
  // The template id; "automatic" unless another was chosen.
  template: string;
  model: string | null;
  agentName: string | null;
  updatedAt: number;
  job: BriefJob | null;
}

export interface SummaryTemplate {
  id: string;
  name: string;
  instructions: string;
  builtin: boolean;
}

// Not queued is a refusal with its sentence, not an error.
export interface RegenerateOutcome {
  queued: boolean;
  message: string;
}

export type TaskState = 'open' | 'done' | 'dropped';
// "mine": the user's own or nobody's; "waiting": owned by another person.
export type TaskKind = 'mine' | 'waiting';
export type TaskRecurrence = 'daily' | 'weekdays' | 'weekly' | 'monthly';

// The filters of `list_tasks`; they combine with AND.
export interface TaskQuery {
  states?: TaskState[];
  dueBefore?: number;
  dueFrom?: number;
  undated?: boolean;
  meetingId?: string;
  personId?: string;
  kind?: TaskKind;
  collectionId?: string;
  label?: string;
  closedSince?: number;
  text?: string;
  limit?: number;
}

export interface TaskView {
  id: string;
  meetingId: string | null;
  meetingTitle: string | null;
  meetingStartedAt: number | null;
  text: string;
  notes: string | null;
  ownerId: string | null;
  // "You" for the user.
  ownerName: string | null;
  forId: string | null;
  forName: string | null;
  dueAt: number | null;
  dueAllDay: boolean;
  // Where in the meeting it was said.
  sourceMs: number | null;
  state: TaskState;
  priority: number;
  collectionId: string | null;
  labels: string[];
  recurrence: TaskRecurrence | null;
  completedAt: number | null;
  sortOrder: number | null;
  kind: TaskKind;
  externalRef: string | null;
  createdBy: string | null;
  createdAt: number | null;
}

export interface BriefCommands {
  // Null when the meeting has no brief row.
  get_meeting_brief: { args: { meetingId: string }; value: MeetingBriefView | null };
  regenerate_summary: { args: { meetingId: string; templateId: string }; value: RegenerateOutcome };
  // The built-in templates first, then the person's own.
  list_templates: { args: Record<string, never>; value: SummaryTemplate[] };
  list_tasks: { args: { query?: TaskQuery }; value: TaskView[] };
}

export interface BriefEvents {}
