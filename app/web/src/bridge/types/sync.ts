// Sync between this person's devices: its state, the ways to set it up, the devices and the recovery codes.
// Every optional value of these records comes as null, never left out.

// "cloud": the hosted service through the person's account; "self_hosted":
// their own sync server; "folder": a folder a cloud drive keeps in step.
export type SyncMethod = 'cloud' | 'self_hosted' | 'folder';

// The back end never answers "connecting"; it is in the set all the same.
export type SyncState = 'off' | 'connecting' | 'waiting_for_key' | 'syncing' | 'up_to_date' | 'problem';

export type RecordingsMode = 'off' | 'on_demand' | 'auto';

export interface SyncSelection {
  voiceprints: boolean;
  settings: boolean;
  history: boolean;
  recordings: boolean;
}

export interface SyncDevice {
  id: string;
  name: string;
  lastSeenMs: number | null;
  thisDevice: boolean;
}

export interface SyncRecordings {
  supported: boolean;
  // Why recordings cannot sync; null exactly when they can.
  reason: string | null;
  mode: RecordingsMode;
  pendingUp: number;
  pendingDown: number;
  bytesWaiting: number;
}

export interface SyncCloud {
  signedIn: boolean;
  deviceCount: number;
  // A new recovery code of the account waits to be shown once.
  codeToShow: boolean;
}

// Other devices that have not taken this device's changes for a while.
export interface FolderReach {
  devices: string[];
  sinceMs: number;
}

export interface SyncOverview {
  method: SyncMethod | null;
  state: SyncState;
  problem: string | null;
  thisDevice: { id: string; name: string } | null;
  devices: SyncDevice[];
  lastSyncedMs: number | null;
  pendingOut: number;
  selection: SyncSelection;
  recordings: SyncRecordings;
  cloud: SyncCloud;
  server: { url: string } | null;
  folder: { path: string; reach: FolderReach | null } | null;
  canInvite: boolean;
  methods: SyncMethod[];
  // Why folder sync is off (Restricted mode); null otherwise.
  folderOff: string | null;
}

// The short status of the running sync, cheap to ask for.
export interface SyncStatus {
  configured: boolean;
  relayUrl: string | null;
  deviceId: string | null;
  lastSyncAt: number | null;
  pending: number;
  error: string | null;
}

// The overview after a connect, and a recovery code to show once.
export interface SyncConnected {
  overview: SyncOverview;
  recoveryCode: string | null;
}

// A pairing file written for a new device and the code that opens it.
export interface AddedDevice {
  path: string;
  code: string;
}

export interface CreatedInvite {
  // The set-up string the new device pastes.
  text: string;
  expiresMs: number;
}

type NoArgs = Record<string, never>;

export interface SyncCommands {
  sync_overview: { args: NoArgs; value: SyncOverview };
  sync_status: { args: NoArgs; value: SyncStatus };
  // Null when the person cancels the picker.
  sync_pick_folder: { args: NoArgs; value: string | null };
  // Without a code a new group is made in the folder; with one, the group there is joined.
  sync_connect_folder: { args: { path: string; code: string | null }; value: SyncConnected };
  sync_set_up: { args: { relayUrl: string; deviceId: string; token: string }; value: SyncStatus };
  sync_connect_string: { args: { text: string }; value: SyncOverview };
  sync_connect_cloud: { args: NoArgs; value: SyncConnected };
  // Null when the person cancels the save dialog.
  sync_add_device: { args: { deviceName: string }; value: AddedDevice | null };
  sync_create_invite: { args: { deviceName: string }; value: CreatedInvite };
  sync_pick_pairing_file: { args: NoArgs; value: string | null };
  sync_pair: { args: { path: string; code: string }; value: SyncStatus };
  sync_rename_device: { args: { name: string }; value: SyncOverview };
  sync_remove_device: { args: { id: string }; value: SyncOverview };
  sync_recovery_code: { args: NoArgs; value: string };
  sync_cloud_recovery_code: { args: NoArgs; value: string };
  sync_use_recovery_code: { args: { code: string }; value: SyncOverview };
  sync_cloud_use_recovery_code: { args: { code: string }; value: SyncOverview };
  sync_set_selection: { args: { selection: SyncSelection }; value: SyncOverview };
  sync_set_recordings_mode: { args: { mode: RecordingsMode }; value: SyncOverview };
  sync_now: { args: NoArgs; value: null };
  sync_disconnect: { args: NoArgs; value: SyncOverview };
}

// The back end sends no event of sync's own: the store reads the status
// now and then instead.
export interface SyncEvents {}
