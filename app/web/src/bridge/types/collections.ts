// Collections of meetings, their tags and the choices made on several
// meetings at once.

// One collection in the sidebar.
export interface Collection {
  id: string;
  name: string;
  parentId: string | null;
  colorIdx: number | null;
  // Meetings filed directly in it.
  count: number;
  // The assistant its meetings are handed to.
  agentName: string | null;
}

// A tag in use and on how many meetings.
export interface TagCount {
  name: string;
  count: number;
}

// What a delete of several meetings did: the ids gone, and each id kept with
// the sentence that says why.
export interface BulkDeleteResult {
  deleted: string[];
  skipped: [id: string, sentence: string][];
}

export type AgentEngine =
  | { kind: 'claude_cli' }
  | { kind: 'codex_cli' }
  | { kind: 'api'; provider: string; baseUrl: string | null }
  | { kind: 'local'; baseUrl: string };

// An assistant set up on this computer; its name is what a collection's
// hand-offs go to.
export interface AgentProfileView {
  name: string;
  engine: AgentEngine;
  workdir: string;
  model: string | null;
  cliPath: string | null;
  extraArgs: string[];
  effort: string | null;
  hasApiKey: boolean;
}

export interface CollectionCommands {
  list_collections: { args: Record<string, never>; value: Collection[] };
  // A name clears the agent when null or blank.
  set_collection_agent: { args: { collectionId: string; agentName: string | null }; value: null };
  get_agent_profiles: { args: Record<string, never>; value: AgentProfileView[] };
  // Null takes the meeting out of every collection.
  set_meeting_collection: { args: { id: string; collectionId: string | null }; value: null };
  // The number of meetings moved.
  bulk_move_meetings: { args: { ids: string[]; collectionId: string | null }; value: number };
  // The number of meetings that gained (or lost) the tag.
  bulk_tag_meetings: { args: { ids: string[]; tag: string; remove?: boolean }; value: number };
  bulk_delete_meetings: { args: { ids: string[] }; value: BulkDeleteResult };
  // Most used first.
  meeting_tags: { args: Record<string, never>; value: TagCount[] };
  // The list as stored, after cleaning (it may be shorter than the one sent).
  set_meeting_tags: { args: { id: string; tags: string[] }; value: string[] };
}

export interface CollectionEvents {}
