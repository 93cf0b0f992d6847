// The audio devices the settings page offers for recording. The device
// settings themselves and the updater's status are typed with the shell
// (types/shell.ts), whose theme every window follows.

// Devices by the names the sound server describes them with; the defaults
// are null when the sound server names none.
export interface AudioDevices {
  inputs: string[];
  outputs: string[];
  defaultInput: string | null;
  defaultOutput: string | null;
}

export interface SettingsCommands {
  audio_devices: { args: Record<string, never>; value: AudioDevices };
}

export interface SettingsEvents {}
