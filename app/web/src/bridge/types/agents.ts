// The agents that take hand-offs, the agent apps on this computer, and the setting changes assistants ask for.
import type { AgentProfileView } from './collections';

// One model an agent program offers, with the effort words it takes.
export interface ModelOptionView {
  id: string;
  label: string;
  efforts: string[];
  defaultEffort: string | null;
}

// What the profile form offers for a program's model and effort.
export interface AgentModelOptions {
  // The model the program uses when the profile names none (Claude Code only).
  defaultModel: string | null;
  models: ModelOptionView[];
  efforts: string[];
  // "built_in" or "installed_cli" (read from the program's own cache).
  source: string;
}

export type AgentCheckStatus = 'ok' | 'failed' | 'timed_out' | 'cancelled' | 'refused' | (string & {});

// The outcome of asking an agent "Reply with OK".
export interface AgentCheck {
  ok: boolean;
  status: AgentCheckStatus;
  message: string;
}

// The outcome of setting an agent program up to reach Orvek.
export interface InstallView {
  installed: boolean;
  // A terminal command the person still has to run once.
  copyCommand: string | null;
  message: string;
}

export type AgentClientId = 'claude_code' | 'claude_desktop' | 'codex' | 'cursor' | 'vscode' | 'windsurf';

export type ConnectionState =
  | 'connected'
  | 'not_connected'
  | 'outdated'
  | 'needs_restart'
  | 'not_installed'
  | (string & {});

// One agent app and whether it starts Orvek's meeting tools.
export interface ClientStatus {
  client: AgentClientId;
  name: string;
  state: ConnectionState;
  // The configuration file a connect writes.
  configPath: string;
  serverName: string;
  // The agent name the app acts as.
  agentName: string;
  canEdit: boolean;
  canDisconnect: boolean;
  // Why it cannot be connected now.
  reason: string | null;
  // What a person can paste by hand instead.
  snippet: string | null;
  snippetKind: 'json' | 'toml' | 'command';
  note: string | null;
  // Restricted mode: the copy comes first.
  preferCopy: boolean;
}

export type SettingRequestState =
  | 'queued'
  | 'pending'
  | 'approved'
  | 'applied'
  | 'declined'
  | 'expired'
  | 'failed'
  | (string & {});

// A change an assistant asked for, in words and in full.
export interface SettingRequestView {
  id: string;
  // The assistant that asked.
  agent: string;
  key: string;
  label: string;
  // The assistant or collection the setting is about.
  target: string | null;
  meaning: string;
  currentText: string;
  newText: string;
  exactValue: string;
  // The custom template a replacement would overwrite, and that template in full.
  replaces: string | null;
  currentExact: string | null;
  syncsNote: string | null;
  createdAt: number;
  expiresAt: number;
  state: SettingRequestState;
  // Why it failed or was closed, or what to do after it was applied.
  note: string | null;
}

export interface AgentCommands {
  // "claude_cli" or "codex_cli"; any other kind is refused.
  agent_model_options: { args: { kind: string }; value: AgentModelOptions };
  // Every profile after the change. A null key leaves the stored one; a blank one removes it.
  set_agent_profile: { args: { profile: AgentProfileView; apiKey?: string | null }; value: AgentProfileView[] };
  test_agent: { args: { name: string }; value: AgentCheck };
  install_agent_integration: { args: { name: string }; value: InstallView };
  // The six apps, always in the same order.
  list_agent_clients: { args: Record<string, never>; value: ClientStatus[] };
  connect_agent_client: { args: { client: AgentClientId }; value: ClientStatus };
  disconnect_agent_client: { args: { client: AgentClientId }; value: ClientStatus };
  // The requests that wait for the person, oldest first.
  list_setting_requests: { args: Record<string, never>; value: SettingRequestView[] };
  // The request as it ended: applied, declined, failed or closed.
  answer_setting_request: { args: { id: string; approve: boolean }; value: SettingRequestView };
}

export interface AgentEvents {
  // How many requests wait for the person.
  'settings://requests': { pending: number };
  // The keys of requests just applied.
  'settings://applied': { keys: string[] };
}
