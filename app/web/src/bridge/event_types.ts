// Each event the page listens to and its payload, one map per concern under
// types/.
import type { PeopleEvents } from './types/people';
import type { VoiceEvents } from './types/voice';
import type { TaskEvents } from './types/tasks';
import type { FollowUpEvents } from './types/follow_ups';
import type { AccountEvents } from './types/account';
import type { MeetingPageEvents } from './types/meeting';
import type { SpeakerEvents } from './types/speakers';
import type { BriefEvents } from './types/brief';
import type { HandoffEvents } from './types/handoffs';
import type { ExportEvents } from './types/export';
import type { CollectionEvents } from './types/collections';
import type { SearchEvents } from './types/search';
import type { CalendarEvents } from './types/calendar';
import type { DetectEvents } from './types/detect';
import type { MeetingEvents } from './types/meetings';
import type { ModelEvents } from './types/models';
import type { RecordingEvents } from './types/recording';
import type { ShellEvents } from './types/shell';
import type { ImportEvents } from './types/import';
import type { BrainEvents } from './types/brain';
import type { AgentEvents } from './types/agents';
import type { SettingsEvents } from './types/settings';
import type { DictationEvents } from './types/dictation';
import type { SyncEvents } from './types/sync';

export interface Events
  extends ShellEvents,
    RecordingEvents,
    MeetingEvents,
    ModelEvents,
    DetectEvents,
    AccountEvents,
    MeetingPageEvents,
    SpeakerEvents,
    BriefEvents,
    HandoffEvents,
    ExportEvents,
    CollectionEvents,
    SearchEvents,
    CalendarEvents,
    PeopleEvents,
    VoiceEvents,
    TaskEvents,
    FollowUpEvents,
    ImportEvents,
    BrainEvents,
    AgentEvents,
    SettingsEvents,
    DictationEvents,
    SyncEvents {}

export type EventName = keyof Events & string;
export type EventPayload<E extends EventName> = Events[E];
