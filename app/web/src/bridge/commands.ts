// Each command the page calls: its arguments and the value it answers, named
// exactly as the program's command table names them, keys as the back end
// sends them (camel case). One file per concern under types/.
import type { PeopleCommands } from './types/people';
import type { VoiceCommands } from './types/voice';
import type { TaskCommands } from './types/tasks';
import type { FollowUpCommands } from './types/follow_ups';
import type { AccountCommands } from './types/account';
import type { MeetingPageCommands } from './types/meeting';
import type { SpeakerCommands } from './types/speakers';
import type { BriefCommands } from './types/brief';
import type { HandoffCommands } from './types/handoffs';
import type { ExportCommands } from './types/export';
import type { CollectionCommands } from './types/collections';
import type { SearchCommands } from './types/search';
import type { CalendarCommands } from './types/calendar';
import type { DetectCommands } from './types/detect';
import type { MeetingCommands } from './types/meetings';
import type { ModelCommands } from './types/models';
import type { PermissionCommands } from './types/permissions';
import type { RecordingCommands } from './types/recording';
import type { ShellCommands } from './types/shell';
import type { ImportCommands } from './types/import';
import type { BrainCommands } from './types/brain';
import type { AgentCommands } from './types/agents';
import type { SettingsCommands } from './types/settings';
import type { DictationCommands } from './types/dictation';
import type { SyncCommands } from './types/sync';

export interface Commands
  extends ShellCommands,
    AccountCommands,
    RecordingCommands,
    MeetingCommands,
    ModelCommands,
    DetectCommands,
    PermissionCommands,
    MeetingPageCommands,
    SpeakerCommands,
    BriefCommands,
    HandoffCommands,
    ExportCommands,
    CollectionCommands,
    SearchCommands,
    CalendarCommands,
    PeopleCommands,
    VoiceCommands,
    TaskCommands,
    FollowUpCommands,
    ImportCommands,
    BrainCommands,
    AgentCommands,
    SettingsCommands,
    DictationCommands,
    SyncCommands {}

export type CommandName = keyof Commands & string;
export type CommandArgs<K extends CommandName> = Commands[K] extends { args: infer A } ? A : Record<string, never>;
export type CommandValue<K extends CommandName> = Commands[K] extends { value: infer V } ? V : unknown;
