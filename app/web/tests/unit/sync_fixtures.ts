// Sync's records as the real program answers them (taken from cmd-harness
// runs on a folder group of two devices), for the sync tests to vary.
import type { SyncOverview, SyncStatus } from '../../src/bridge/types/sync';

export const THIS_ID = '01MA6W7FC4C3M58587R8XWSVQ6';
export const OTHER_ID = '01MA6W7STTAQ4YP9NKTJWQW0SR';
export const RECOVERY = 'halt thud bolt grasp igloo set crept perky';
export const SYNCED_AT = 1797674759950;

export function offOverview(change: Partial<SyncOverview> = {}): SyncOverview {
  return {
    method: null,
    state: 'off',
    problem: null,
    thisDevice: null,
    devices: [],
    lastSyncedMs: null,
    pendingOut: 0,
    selection: { voiceprints: true, settings: true, history: true, recordings: false },
    recordings: { supported: true, reason: null, mode: 'off', pendingUp: 0, pendingDown: 0, bytesWaiting: 0 },
    cloud: { signedIn: false, deviceCount: 0, codeToShow: false },
    server: null,
    folder: null,
    canInvite: false,
    methods: ['self_hosted', 'folder', 'cloud'],
    folderOff: null,
    ...change,
  };
}

export function folderOverview(change: Partial<SyncOverview> = {}): SyncOverview {
  return offOverview({
    method: 'folder',
    state: 'up_to_date',
    thisDevice: { id: THIS_ID, name: 'Laptop A' },
    devices: [
      { id: THIS_ID, name: 'Laptop A', lastSeenMs: 1797674745233, thisDevice: true },
      { id: OTHER_ID, name: 'Desktop B', lastSeenMs: 1797674755946, thisDevice: false },
    ],
    lastSyncedMs: SYNCED_AT,
    folder: { path: '/home/ann/Dropbox/Orvek Sync', reach: null },
    ...change,
  });
}

export function waitingOverview(change: Partial<SyncOverview> = {}): SyncOverview {
  return offOverview({
    method: 'cloud',
    state: 'waiting_for_key',
    thisDevice: { id: THIS_ID, name: 'This device' },
    devices: [{ id: THIS_ID, name: 'This device', lastSeenMs: null, thisDevice: true }],
    recordings: {
      supported: false,
      reason: 'Recordings sync with your own server or a synced folder.',
      mode: 'off',
      pendingUp: 0,
      pendingDown: 0,
      bytesWaiting: 0,
    },
    cloud: { signedIn: true, deviceCount: 2, codeToShow: false },
    ...change,
  });
}

export function status(change: Partial<SyncStatus> = {}): SyncStatus {
  return {
    configured: true,
    relayUrl: '/home/ann/Dropbox/Orvek Sync',
    deviceId: THIS_ID,
    lastSyncAt: SYNCED_AT,
    pending: 0,
    error: null,
    ...change,
  };
}

export const OFF_STATUS: SyncStatus = {
  configured: false,
  relayUrl: null,
  deviceId: null,
  lastSyncAt: null,
  pending: 0,
  error: null,
};
