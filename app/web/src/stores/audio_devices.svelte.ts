// The sound server's input and output devices, for choosing what Orvek
// records from, and the desktop's sound settings, where the output whose
// sound is recorded is chosen too. Read when the audio settings show and
// again on request (a headset plugged in meanwhile); nothing announces a
// change.
import { errorText, invoke } from '../bridge/invoke';
import type { AudioDevices } from '../bridge/types/settings';

export class AudioDevicesStore {
  devices = $state.raw<AudioDevices | null>(null);
  loading = $state(false);
  error = $state<string | null>(null);
  // Why the sound settings did not open.
  soundSettingsError = $state<string | null>(null);

  async load(): Promise<void> {
    this.loading = true;
    this.error = null;
    try {
      this.devices = await invoke('audio_devices');
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.loading = false;
    }
  }

  async openSoundSettings(): Promise<void> {
    this.soundSettingsError = null;
    try {
      await invoke('open_privacy_settings', { kind: 'system_audio' });
    } catch (error) {
      this.soundSettingsError = errorText(error);
    }
  }
}

export const audioDevices = new AudioDevicesStore();
