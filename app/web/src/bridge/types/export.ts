// A meeting written to a file, and a recording fetched from another device.

// The spellings `export_meeting` accepts, one per format.
export type ExportFormat = 'md' | 'txt' | 'srt' | 'vtt' | 'docx';

export interface ExportCommands {
  // Writes the file into the Downloads folder under a free name; the
  // answer is its full path.
  export_meeting: { args: { id: string; format: ExportFormat }; value: string };
  // Asks the sync service for the meeting's recording now. The answer comes
  // at once; the recording's arrival is announced by "meeting://updated".
  sync_download_recording: { args: { meetingId: string }; value: null };
}

// No event tells a recording's download progress: the meeting's update
// when it has arrived is all the page hears.
export interface ExportEvents {}
