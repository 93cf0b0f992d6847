// The agent settings' words for engines and for how a test ended.
import type { AgentEngine, AgentProfileView } from '../../../bridge/types/collections';

export type EngineKind = AgentEngine['kind'];

export const ENGINE_KINDS: [kind: EngineKind, words: string][] = [
  ['claude_cli', 'Claude Code'],
  ['codex_cli', 'Codex'],
  ['api', "An AI provider's API"],
  ['local', 'A local model server'],
];

export const PROVIDERS: [provider: string, words: string][] = [
  ['anthropic', 'Anthropic'],
  ['open_ai_compatible', 'OpenAI-compatible'],
];

// A program on this computer runs the agent (and so needs a working folder).
export function isProgram(kind: EngineKind): kind is 'claude_cli' | 'codex_cli' {
  return kind === 'claude_cli' || kind === 'codex_cli';
}

export function engineWords(engine: AgentEngine): string {
  switch (engine.kind) {
    case 'claude_cli':
      return 'Claude Code';
    case 'codex_cli':
      return 'Codex';
    case 'api': {
      const provider = PROVIDERS.find(([id]) => id === engine.provider)?.[1] ?? engine.provider;
      return engine.baseUrl ? `${provider} API at ${engine.baseUrl}` : `${provider} API`;
    }
    case 'local':
      return `Local model server at ${engine.baseUrl}`;
  }
}

const CHECK_ENDINGS: Record<string, string> = {
  ok: 'Answered',
  failed: 'Did not answer',
  timed_out: 'Timed out',
  cancelled: 'Cancelled',
  refused: 'Not run',
};

export function checkWords(status: string): string {
  return CHECK_ENDINGS[status] ?? status;
}

// A new agent's first values.
export function blankProfile(): AgentProfileView {
  return {
    name: '',
    engine: { kind: 'claude_cli' },
    workdir: '',
    model: null,
    cliPath: null,
    extraArgs: [],
    effort: null,
    hasApiKey: false,
  };
}
