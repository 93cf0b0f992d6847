// People: the list, a person's page, editing, merging and deleting.
import type { TaskView } from './tasks';
import type { PersonSummary } from './speakers';

// One meeting a person spoke in.
export interface PersonMeeting {
  id: string;
  title: string | null;
  startedAt: number;
  // Their talk time in that meeting.
  talkMs: number;
}

// A person's page.
export interface PersonDetail extends PersonSummary {
  consentNote: string | null;
  // Voice samples kept for them.
  sampleCount: number;
  // Newest first.
  meetings: PersonMeeting[];
}

// An edit of a person: a missing key leaves its field as it is; a blank
// text clears it (the name cannot be cleared).
export interface PersonPatch {
  name?: string;
  role?: string;
  org?: string;
  consentNote?: string;
  keepVoice?: boolean;
}

// What the person and the user owe each other.
export interface PersonTasksView {
  // What they promised the user.
  owedToMe: TaskView[];
  // What the user promised them.
  mineToThem: TaskView[];
}

export interface PeopleCommands {
  get_person: { args: { id: string }; value: PersonDetail };
  update_person: { args: { id: string; patch: PersonPatch }; value: PersonDetail };
  // Answers the kept person as they are after the merge.
  merge_people: { args: { keepId: string; dropId: string }; value: PersonDetail };
  delete_person: { args: { id: string }; value: null };
  person_tasks: { args: { personId: string }; value: PersonTasksView };
}

export interface PeopleEvents {}
