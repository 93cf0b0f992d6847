// The updater's status as the back end answers it, nothing ready unless told.
import type { UpdateStatusView } from '../../src/bridge/types/shell';

export function updateView(fields: Partial<UpdateStatusView> = {}): UpdateStatusView {
  return {
    currentVersion: '0.6.2',
    feedDir: null,
    lastCheckAt: null,
    lastCheck: null,
    lastOk: true,
    checking: false,
    readyVersion: null,
    source: 'web',
    attention: null,
    ...fields,
  };
}

export const SLEEP_WARNING =
  'The app cannot tell when the computer goes to sleep, so a recording would keep running through sleep.';
export const BREAKER_TEXT =
  'Something on this PC stopped part of the app. On a work computer that is usually security software. Ask IT, then press Try again.';
// The system-audio notice as the permission watch words it on Linux.
export const SYSTEM_AUDIO_TEXT =
  'Orvek has not heard any sound from your computer in this recording. If other people are talking, Linux may be ' +
  'keeping their side out: choose the output they play to in Settings > Audio and permissions, under System audio.';
