// Where the meetings an import brought in stand on their way to a
// transcript: followed from "pipeline://progress", and read again when a
// meeting changes. Both ways of importing report into one watch, so the page
// shows every meeting it brought in the same way.
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { MeetingStatus, PipelineStage } from '../bridge/types/meetings';

export interface Transcription {
  status: MeetingStatus;
  stage: PipelineStage | null;
  fraction: number | null;
  // Why it failed, as the meeting keeps it.
  failure: string | null;
}

export class TranscriptionWatch {
  // The meetings followed to their transcript, by id.
  transcriptions = $state.raw<Record<string, Transcription>>({});

  private unsubscribe: (() => void)[] = [];

  start(): void {
    if (this.unsubscribe.length) return;
    this.unsubscribe = [
      on('pipeline://progress', ({ id, stage, fraction }) => {
        if (this.transcriptions[id]) this.follow(id, { status: 'processing', stage, fraction, failure: null });
      }),
      on('meeting://updated', ({ id }) => {
        if (this.transcriptions[id]) void this.read(id);
      }),
    ];
  }

  stop(): void {
    for (const off of this.unsubscribe) off();
    this.unsubscribe = [];
  }

  follow(meetingId: string, state: Transcription): void {
    this.transcriptions = { ...this.transcriptions, [meetingId]: state };
  }

  async read(meetingId: string): Promise<void> {
    try {
      const detail = await invoke('get_meeting', { id: meetingId, words: false });
      const status = detail.meeting.status;
      const busy = status === 'processing' || status === 'recording';
      const before = this.transcriptions[meetingId];
      this.follow(meetingId, {
        status,
        stage: busy ? (before?.stage ?? 'queued') : null,
        fraction: busy ? (before?.fraction ?? null) : null,
        failure: status === 'failed' ? detail.error : null,
      });
    } catch (error) {
      console.warn(`the imported meeting could not be read: ${errorText(error)}`);
    }
  }
}
