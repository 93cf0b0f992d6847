// Ask, the AI source that writes the briefs, the summary templates and the notes folder.
import type { SummaryTemplate } from './brief';

export type { SummaryTemplate };

// One numbered source the answer cites. `ms` is the cited moment from the
// meeting's start (0 when the source points at no moment); `meetingId` is
// empty for a source that belongs to no meeting.
export interface AskCitation {
  n: number;
  meetingId: string;
  title: string;
  startedAt: number;
  ms: number;
  snippet: string;
}

// The answer's text cites its sources as "[1]", "[1][3]" or "[1, 3]".
export interface AskAnswer {
  answer: string;
  citations: AskCitation[];
}

// "compatible": an OpenAI-compatible server at an address of one's own.
export type AiProvider = 'anthropic' | 'openai' | 'compatible';

export interface AiCollection {
  id: string;
  name: string;
  agentName: string | null;
  // The built-in agent serves it.
  selected: boolean;
}

// The saved source. The key itself never comes back, only whether one is kept.
export interface AiSource {
  configured: boolean;
  provider: AiProvider;
  model: string;
  baseUrl: string | null;
  hasKey: boolean;
  contextTokens: number;
  collections: AiCollection[];
  // Propose the built-in agent for the collections.
  suggestDefault: boolean;
}

// A source as the page sends it to be saved or tried. No key typed keeps
// the saved one where the provider and address are unchanged.
export interface AiSourceInput {
  provider: AiProvider;
  model?: string;
  baseUrl?: string | null;
  apiKey?: string | null;
  contextTokens?: number | null;
  collectionIds?: string[];
}

export interface AiModels {
  models: string[];
  // False for the fixed Anthropic list and whenever the server could not be asked.
  fromProvider: boolean;
}

export interface AiTestResult {
  ok: boolean;
  message: string;
}

// No id makes a new template; an id names one's own template to change.
export interface TemplateInput {
  id?: string | null;
  name: string;
  instructions: string;
}

export type BrainFolderMode = 'none' | 'created' | 'vault';

export interface BrainFolderView {
  mode: BrainFolderMode;
  path: string | null;
  // Where the pages go: the folder itself, or a vault's "Orvek" folder.
  effectivePath: string | null;
  defaultPath: string;
  lastSyncAt: number | null;
  // The last pass's error or notice.
  lastError: string | null;
  pages: number;
}

export interface BrainCommands {
  ask_orvek: { args: { question: string; meetingId?: string }; value: AskAnswer };
  get_ai_source: { args: Record<string, never>; value: AiSource };
  set_ai_source: { args: { source: AiSourceInput }; value: AiSource };
  // Failures are answered inside the result, never as a refusal.
  test_ai_source: { args: { source: AiSourceInput }; value: AiTestResult };
  list_ai_models: { args: { provider: AiProvider; baseUrl?: string | null; apiKey?: string | null }; value: AiModels };
  save_template: { args: { template: TemplateInput }; value: SummaryTemplate[] };
  delete_template: { args: { id: string }; value: SummaryTemplate[] };
  get_default_template: { args: Record<string, never>; value: string };
  set_default_template: { args: { id: string }; value: string };
  get_brain_folder: { args: Record<string, never>; value: BrainFolderView };
  set_brain_folder: { args: { mode: BrainFolderMode; path?: string | null }; value: BrainFolderView };
  // Null when the person cancels the picker.
  pick_brain_folder: { args: Record<string, never>; value: string | null };
  open_brain_folder: { args: Record<string, never>; value: null };
  // Answers once the pass is over.
  rebuild_brain_folder: { args: Record<string, never>; value: BrainFolderView };
}

export interface BrainEvents {}
