// A meeting written to a file, and a recording fetched from another device.
export interface ExportCommands {}
export interface ExportEvents {}
