// Statuses as the recorder sends them, for the tests of the recording's
// store, bar and capsule.
import type { RecordingStatus } from '../../src/bridge/types/recording';

// What a fake command handler is given.
export type Args = Record<string, unknown>;

export const MEETING = '01JC0000000000000000000001';

// A status as the recorder sends it while recording.
export function recordingStatus(seq: number, more: Partial<RecordingStatus> = {}): RecordingStatus {
  return {
    seq,
    state: 'recording',
    meetingId: MEETING,
    elapsedMs: seq * 100,
    levels: [0.1, 0.2, 0.3, 0.4, 0.5],
    liveSpeaker: null,
    meetingName: 'Recording',
    source: 'other',
    liveTurns: [{ speakerKey: 'you', startMs: 0, endMs: 100 }],
    liveSpeakers: [
      { key: 'you', name: 'You', colorIdx: 0 },
      { key: 'others', name: 'Others', colorIdx: 1 },
    ],
    ...more,
  };
}
