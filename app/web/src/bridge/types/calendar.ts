// The calendar's upcoming meetings, as agents supplied them and the back end
// cleaned them for display.

export interface UpcomingView {
  id: string;
  // Null when the supplier gave none or only blanks.
  title: string | null;
  startsAt: number;
  endsAt: number | null;
  // Where it is held ("zoom", "teams"), as the supplier wrote it.
  sourceApp: string | null;
  // Trimmed names, at most 50.
  attendees: string[];
  autoRecord: boolean;
  // The agent that supplied it.
  suppliedBy: string;
}

export interface CalendarCommands {
  // Meetings starting at or after `from` and before `until` (Unix ms, a
  // window of at most 62 days), by start then id.
  list_upcoming_meetings: { args: { from: number; until: number }; value: UpcomingView[] };
}

export interface CalendarEvents {}
