// One meeting's page: the record `get_meeting` answers with everything the
// page shows about it.
import type { MeetingSummary } from './meetings';

export interface MeetingDetail {
  meeting: MeetingSummary;
}

export interface MeetingPageCommands {}

export interface MeetingPageEvents {}
