// A meeting's brief (its summary, decisions and actions as the built-in
// agent stored them) and the summary templates it may be written again with.
// The meeting's tasks are the task list's: typed in types/tasks.ts.
export type { TaskView } from './tasks';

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

export interface BriefCommands {
  // Null when the meeting has no brief row.
  get_meeting_brief: { args: { meetingId: string }; value: MeetingBriefView | null };
  regenerate_summary: { args: { meetingId: string; templateId: string }; value: RegenerateOutcome };
  // The built-in templates first, then the person's own.
  list_templates: { args: Record<string, never>; value: SummaryTemplate[] };
}

export interface BriefEvents {}
