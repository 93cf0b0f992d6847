// Each event the page listens to and its payload, one map per concern under
// types/.
import type { AccountEvents } from './types/account';
import type { DetectEvents } from './types/detect';
import type { MeetingEvents } from './types/meetings';
import type { ModelEvents } from './types/models';
import type { RecordingEvents } from './types/recording';
import type { ShellEvents } from './types/shell';

export interface Events extends ShellEvents, RecordingEvents, MeetingEvents, ModelEvents, DetectEvents, AccountEvents {}

export type EventName = keyof Events & string;
export type EventPayload<E extends EventName> = Events[E];
