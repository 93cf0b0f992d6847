// The agent apps on this computer and whether each starts Orvek's meeting
// tools: read when the section opens (the back end reads their
// configuration files afresh each time), connected or disconnected one at a
// time, each answer replacing that app's row.
import { errorText, invoke } from '../bridge/invoke';
import type { AgentClientId, ClientStatus } from '../bridge/types/agents';
import { sentence, type PageText } from '../lib/outside_text';

export class AgentAppsStore {
  // The six apps, in the back end's order.
  clients = $state.raw<ClientStatus[]>([]);
  loaded = $state(false);
  loadError = $state<string | null>(null);
  // The app being connected or disconnected.
  busy = $state<AgentClientId | null>(null);
  // A refused connect or disconnect, by app.
  errors = $state<Record<string, string>>({});
  // What the last change did, by app.
  done = $state<Record<string, PageText>>({});

  async load(): Promise<void> {
    try {
      this.clients = await invoke('list_agent_clients');
      this.loaded = true;
      this.loadError = null;
    } catch (error) {
      this.loadError = errorText(error);
    }
  }

  connect(client: AgentClientId): Promise<void> {
    return this.change(client, true);
  }

  disconnect(client: AgentClientId): Promise<void> {
    return this.change(client, false);
  }

  private async change(client: AgentClientId, connecting: boolean): Promise<void> {
    if (this.busy) return;
    this.busy = client;
    this.errors = { ...this.errors, [client]: '' };
    this.done = { ...this.done, [client]: '' };
    try {
      const status = connecting
        ? await invoke('connect_agent_client', { client })
        : await invoke('disconnect_agent_client', { client });
      this.clients = this.clients.map((row) => (row.client === client ? status : row));
      this.done = {
        ...this.done,
        [client]: connecting
          ? sentence`Connected. Orvek's entry is in ${status.configPath}.`
          : sentence`Disconnected. Orvek's entry is gone from ${status.configPath}.`,
      };
    } catch (error) {
      this.errors = { ...this.errors, [client]: errorText(error) };
    } finally {
      this.busy = null;
    }
  }
}

export const agentApps = new AgentAppsStore();
