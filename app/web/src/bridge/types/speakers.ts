// A meeting's speakers and the naming questions about them.
export interface SpeakerCommands {}
export interface SpeakerEvents {}
