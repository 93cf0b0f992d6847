// The general settings, the audio devices and the updates the settings page shows.
export interface SettingsCommands {}

export interface SettingsEvents {}
