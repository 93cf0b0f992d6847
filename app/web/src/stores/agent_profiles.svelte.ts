// The agents that take hand-offs, as the settings keep them: listed, saved
// one at a time (with an API agent's key, which never enters the settings
// file), the models a program offers, a test of each agent and the set-up
// of an agent program to reach Orvek's meeting tools. An assistant's
// change to an agent, once applied ("settings://applied"), is read again.
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { AgentCheck, AgentModelOptions, InstallView } from '../bridge/types/agents';
import type { AgentProfileView } from '../bridge/types/collections';

// The key as the back end takes it: null leaves the stored one, a blank
// text removes it.
export type KeyChange = { kind: 'keep' } | { kind: 'set'; key: string } | { kind: 'remove' };

class AgentProfilesStore {
  profiles = $state.raw<AgentProfileView[]>([]);
  loaded = $state(false);
  loadError = $state<string | null>(null);
  saving = $state(false);
  // The sentence of the last refused save; the form places it by its field.
  saveError = $state<string | null>(null);
  // Tests and set-ups, by profile name as listed.
  testing = $state<Record<string, boolean>>({});
  checks = $state<Record<string, AgentCheck>>({});
  installing = $state<string | null>(null);
  installs = $state<Record<string, InstallView>>({});
  // Refused tests and set-ups, by profile name.
  errors = $state<Record<string, string>>({});
  // What each program offers, by engine kind, once read.
  options = $state<Record<string, AgentModelOptions>>({});
  optionsError = $state<string | null>(null);

  private stop_: (() => void) | null = null;

  start(): void {
    if (this.stop_) return;
    this.stop_ = on('settings://applied', ({ keys }) => {
      if (keys.some((key) => key.startsWith('assistant.'))) void this.load();
    });
    void this.load();
  }

  stop(): void {
    this.stop_?.();
    this.stop_ = null;
  }

  async load(): Promise<void> {
    try {
      this.profiles = await invoke('get_agent_profiles');
      this.loaded = true;
      this.loadError = null;
    } catch (error) {
      this.loadError = errorText(error);
    }
  }

  // True when saved; otherwise `saveError` says why and nothing changed.
  async save(profile: AgentProfileView, key: KeyChange): Promise<boolean> {
    if (this.saving) return false;
    this.saving = true;
    this.saveError = null;
    const apiKey = key.kind === 'keep' ? null : key.kind === 'set' ? key.key : '';
    try {
      this.profiles = await invoke('set_agent_profile', { profile, apiKey });
      // A test or set-up of the agent as it was says nothing of it now.
      this.forget(profile.name.trim());
      return true;
    } catch (error) {
      this.saveError = errorText(error);
      return false;
    } finally {
      this.saving = false;
    }
  }

  clearSaveError(): void {
    this.saveError = null;
  }

  async test(name: string): Promise<void> {
    if (this.testing[name]) return;
    this.testing = { ...this.testing, [name]: true };
    this.forget(name);
    try {
      const check = await invoke('test_agent', { name });
      this.checks = { ...this.checks, [name]: check };
    } catch (error) {
      this.errors = { ...this.errors, [name]: errorText(error) };
    } finally {
      this.testing = { ...this.testing, [name]: false };
    }
  }

  async install(name: string): Promise<void> {
    if (this.installing) return;
    this.installing = name;
    this.forget(name);
    try {
      const view = await invoke('install_agent_integration', { name });
      this.installs = { ...this.installs, [name]: view };
    } catch (error) {
      this.errors = { ...this.errors, [name]: errorText(error) };
    } finally {
      this.installing = null;
    }
  }

  // Reads once what a program offers; an API or local agent has no list.
  async loadOptions(kind: string): Promise<void> {
    if (this.options[kind] || (kind !== 'claude_cli' && kind !== 'codex_cli')) return;
    try {
      const offered = await invoke('agent_model_options', { kind });
      this.options = { ...this.options, [kind]: offered };
      this.optionsError = null;
    } catch (error) {
      this.optionsError = errorText(error);
    }
  }

  private forget(name: string): void {
    const drop = <T>(record: Record<string, T>): Record<string, T> => {
      const { [name]: _gone, ...rest } = record;
      return rest;
    };
    this.checks = drop(this.checks);
    this.installs = drop(this.installs);
    this.errors = drop(this.errors);
  }
}

export const agentProfiles = new AgentProfilesStore();
