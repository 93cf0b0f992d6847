// The pipeline's stage words and the meetings' states as a person reads them.
import type { MeetingStatus, PipelineStage } from '../../bridge/types/meetings';

const STAGES: Record<string, string> = {
  queued: 'Waiting to start',
  audio: 'Preparing the audio',
  bleed: 'Removing the echo',
  waiting_gpu: 'Waiting for the graphics card',
  models: 'Loading the speech models',
  transcribe: 'Transcribing',
  speakers: 'Finding who spoke',
  store: 'Saving the transcript',
};

// A stage this page does not know yet shows as the pipeline names it.
export function stageWords(stage: PipelineStage): string {
  return STAGES[stage] ?? stage;
}

const STATUSES: Record<MeetingStatus, string> = {
  recording: 'Recording',
  processing: 'Processing',
  ready: 'Ready',
  failed: 'Failed',
};

export function statusWords(status: MeetingStatus): string {
  return STATUSES[status] ?? status;
}

export const UNTITLED = 'Untitled meeting';
