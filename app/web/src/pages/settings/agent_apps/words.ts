// An agent app's connection state in words.
import type { ConnectionState } from '../../../bridge/types/agents';

const STATES: Record<string, string> = {
  connected: 'Connected',
  not_connected: 'Not connected',
  outdated: 'Needs an update',
  needs_restart: 'Connected, reopen it to load',
  not_installed: 'Not found on this computer',
};

export function stateWords(state: ConnectionState): string {
  return STATES[state] ?? state;
}
