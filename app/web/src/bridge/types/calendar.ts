// The calendar's upcoming meetings.
export interface CalendarCommands {}
export interface CalendarEvents {}
