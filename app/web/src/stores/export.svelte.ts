// The meeting the page shows as a file (written into the Downloads folder,
// whose path the page then shows), and its recording fetched from another
// device when only the sync service holds it. No event tells how far a
// download is: the meeting's update once the recording is here ends it, and
// the page's player takes over.
import { errorText, invoke } from '../bridge/invoke';
import type { ExportFormat } from '../bridge/types/export';

interface ExportChoice {
  format: ExportFormat;
  label: string;
  // Subtitles are the transcript's cues: without a transcript there is
  // nothing to write.
  needsTranscript: boolean;
}

const EXPORT_FORMATS: ExportChoice[] = [
  { format: 'md', label: 'Markdown', needsTranscript: false },
  { format: 'txt', label: 'Plain text', needsTranscript: false },
  { format: 'srt', label: 'Subtitles (SRT)', needsTranscript: true },
  { format: 'vtt', label: 'Subtitles (WebVTT)', needsTranscript: true },
  { format: 'docx', label: 'Word document', needsTranscript: false },
];

// The formats that have something to write for a meeting with or without a
// transcript.
export function exportFormats(hasTranscript: boolean): ExportChoice[] {
  return EXPORT_FORMATS.filter((choice) => hasTranscript || !choice.needsTranscript);
}

// A result belongs to its meeting: another meeting starts with none.
abstract class MeetingResult {
  meetingId = $state<string | null>(null);
  error = $state<string | null>(null);

  open(meetingId: string): void {
    if (this.meetingId === meetingId) return;
    this.close();
    this.meetingId = meetingId;
  }

  close(): void {
    this.meetingId = null;
    this.error = null;
    this.forget();
  }

  // Drops what the store holds about the meeting beside its error.
  protected abstract forget(): void;
}

class MeetingExportStore extends MeetingResult {
  // The format being written.
  busy = $state<ExportFormat | null>(null);
  // Where the last file went.
  savedPath = $state<string | null>(null);

  protected forget(): void {
    this.savedPath = null;
  }

  async exportAs(format: ExportFormat): Promise<void> {
    const id = this.meetingId;
    if (!id || this.busy) return;
    this.busy = format;
    this.savedPath = null;
    this.error = null;
    try {
      const path = await invoke('export_meeting', { id, format });
      if (this.meetingId === id) this.savedPath = path;
    } catch (error) {
      if (this.meetingId === id) this.error = errorText(error);
    } finally {
      this.busy = null;
    }
  }
}

class RecordingFetchStore extends MeetingResult {
  // The request is in flight.
  asking = $state(false);
  // The sync service took the request; the recording is on its way.
  requested = $state(false);

  // Nothing tells whether an earlier request is still under way, so a page
  // that comes back offers Download again.
  protected forget(): void {
    this.asking = false;
    this.requested = false;
  }

  async download(): Promise<void> {
    const meetingId = this.meetingId;
    if (!meetingId || this.asking) return;
    this.asking = true;
    this.error = null;
    try {
      await invoke('sync_download_recording', { meetingId });
      if (this.meetingId === meetingId) this.requested = true;
    } catch (error) {
      if (this.meetingId === meetingId) this.error = errorText(error);
    } finally {
      this.asking = false;
    }
  }
}

export const meetingExport = new MeetingExportStore();
export const recordingFetch = new RecordingFetchStore();
