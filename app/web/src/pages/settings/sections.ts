// The settings page's sections by address ("/settings/<key>"), in the
// order and groups its side list shows them.
import type { Component } from 'svelte';
import AccountSection from './account/AccountSection.svelte';
import AgentAppsSection from './agent_apps/AgentAppsSection.svelte';
import AgentsSection from './agents/AgentsSection.svelte';
import AiSourceSection from './ai/AiSourceSection.svelte';
import AudioSection from './audio/AudioSection.svelte';
import DetectionSection from './detection/DetectionSection.svelte';
import DictationSection from './dictation/DictationSection.svelte';
import GeneralSection from './general/GeneralSection.svelte';
import NotesFolderSection from './notes/NotesFolderSection.svelte';
import SyncSection from './sync/SyncSection.svelte';
import TemplatesSection from './templates/TemplatesSection.svelte';
import UpdatesSection from './updates/UpdatesSection.svelte';

interface SettingsSection {
  key: string;
  label: string;
  group: string;
  section: Component;
}

export const sections: SettingsSection[] = [
  { key: 'general', label: 'General', group: 'This computer', section: GeneralSection },
  { key: 'audio', label: 'Audio and permissions', group: 'This computer', section: AudioSection },
  { key: 'dictation', label: 'Dictation', group: 'This computer', section: DictationSection },
  { key: 'detection', label: 'Call detection', group: 'This computer', section: DetectionSection },
  { key: 'updates', label: 'Updates', group: 'This computer', section: UpdatesSection },
  { key: 'account', label: 'Account', group: 'Account and devices', section: AccountSection },
  { key: 'sync', label: 'Sync', group: 'Account and devices', section: SyncSection },
  { key: 'ai', label: 'AI source', group: 'AI and agents', section: AiSourceSection },
  { key: 'templates', label: 'Summary templates', group: 'AI and agents', section: TemplatesSection },
  { key: 'notes', label: 'Notes folder', group: 'AI and agents', section: NotesFolderSection },
  { key: 'agents', label: 'Agents', group: 'AI and agents', section: AgentsSection },
  { key: 'agent-apps', label: 'Agent apps', group: 'AI and agents', section: AgentAppsSection },
];

export const firstSection: SettingsSection = sections[0]!;

export function sectionAt(key: string | undefined): SettingsSection | undefined {
  return key ? sections.find((section) => section.key === key) : firstSection;
}
