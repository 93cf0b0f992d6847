import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  OFF_GLANCE,
  OVERVIEW_POLL_MS,
  QUICK_POLL_MS,
  STATUS_POLL_MS,
  statusGlance,
  SyncStore,
  type Glance,
} from '../../src/stores/sync.svelte';
import { FakeBridge, settle } from './fake_bridge';
import { folderOverview, OFF_STATUS, OTHER_ID, RECOVERY, status, SYNCED_AT, waitingOverview } from './sync_fixtures';

const UNREACHABLE = 'The sync server could not be reached. Sync tries again on its own.';
const NOT_SET_UP = 'Sync is not set up on this device yet.';

describe('the glance after a status read', () => {
  const waiting: Glance = { state: 'waiting_for_key', problem: null, lastSyncedMs: null, pending: 0 };
  const upToDate: Glance = { state: 'up_to_date', problem: null, lastSyncedMs: SYNCED_AT, pending: 0 };
  it.each([
    ['a loop whose last cycle failed', status({ error: UNREACHABLE }), upToDate, 'problem', UNREACHABLE],
    ['a loop before its first cycle', status({ lastSyncAt: null }), OFF_GLANCE, 'syncing', null],
    ['a loop with changes to send', status({ pending: 3 }), upToDate, 'syncing', null],
    ['a loop with nothing to send', status(), OFF_GLANCE, 'up_to_date', null],
    ['no loop, a recorded problem', { ...OFF_STATUS, error: NOT_SET_UP }, upToDate, 'problem', NOT_SET_UP],
    ['no loop while the account waits for its key', OFF_STATUS, waiting, 'waiting_for_key', null],
    ['no loop after it ran', OFF_STATUS, upToDate, 'off', null],
  ])('%s', (_, read, before, state, problem) => {
    const glance = statusGlance(read, before);
    expect(glance.state).toBe(state);
    expect(glance.problem).toBe(problem);
  });
});

describe('the sync store', () => {
  let bridge: FakeBridge;
  let store: SyncStore;

  beforeEach(() => {
    bridge = new FakeBridge({ sync_overview: folderOverview(), sync_status: status() });
    store = new SyncStore();
  });

  afterEach(() => {
    store.stop();
    bridge.uninstall();
    vi.useRealTimers();
  });

  it('reads the status for the window and the overview only while the section watches or the status moves', async () => {
    vi.useFakeTimers();
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf('sync_overview')).toHaveLength(1);
    expect(store.glance.state).toBe('up_to_date');

    await vi.advanceTimersByTimeAsync(OVERVIEW_POLL_MS * 2);
    expect(bridge.callsOf('sync_status').length).toBeGreaterThanOrEqual((OVERVIEW_POLL_MS * 2) / STATUS_POLL_MS);
    expect(bridge.callsOf('sync_overview')).toHaveLength(1);

    store.watch();
    await vi.advanceTimersByTimeAsync(OVERVIEW_POLL_MS);
    expect(bridge.callsOf('sync_overview')).toHaveLength(3);

    // A finished cycle shows in the status first; the open section follows at once.
    bridge.on('sync_status', status({ lastSyncAt: SYNCED_AT + 60_000 }));
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(bridge.callsOf('sync_overview')).toHaveLength(4);
  });

  it('asks the loop to run now and then follows its status closely; a refusal shows beside Sync now', async () => {
    vi.useFakeTimers();
    bridge.on('sync_now', null);
    store.start();
    await vi.advanceTimersByTimeAsync(0);
    const before = bridge.callsOf('sync_status').length;
    await store.syncNow();
    bridge.on('sync_status', status({ pending: 2 }));
    await vi.advanceTimersByTimeAsync(QUICK_POLL_MS * 3);
    expect(bridge.callsOf('sync_status').length - before).toBeGreaterThanOrEqual(3);
    expect(store.glance.state).toBe('syncing');

    bridge.refuse('sync_now', NOT_SET_UP);
    expect(await store.syncNow()).toBe(false);
    expect(store.errors.now).toBe(NOT_SET_UP);
  });

  it('sends the whole selection with one category changed, and keeps the saved one when refused', async () => {
    await store.loadOverview();
    bridge.on('sync_set_selection', (args) => folderOverview({ selection: args.selection as never }));
    await store.setSelected('recordings', true);
    expect(bridge.callsOf('sync_set_selection')).toEqual([
      { selection: { voiceprints: true, settings: true, history: true, recordings: true } },
    ]);
    expect(store.overview?.selection.recordings).toBe(true);

    bridge.refuse('sync_set_selection', 'The meeting database could not be read or written.');
    await store.setSelected('voiceprints', false);
    expect(store.overview?.selection.voiceprints).toBe(true);
    expect(store.errors.selection).toBe('The meeting database could not be read or written.');
  });

  it('shows the recovery code of the method in force, and forgets it when the section closes', async () => {
    bridge.on('sync_recovery_code', RECOVERY).on('sync_cloud_recovery_code', 'cloud words');
    store.watch();
    await settle();
    await store.showRecoveryCode();
    expect(store.recoveryCode).toBe(RECOVERY);

    // The account's new code, once shown, clears its notice: the overview is read again.
    store.applyOverview(waitingOverview({ state: 'up_to_date', cloud: { signedIn: true, deviceCount: 2, codeToShow: true } }));
    const reads = bridge.callsOf('sync_overview').length;
    await store.showRecoveryCode(true);
    await settle();
    expect(store.newRecoveryCode).toBe('cloud words');
    expect(bridge.callsOf('sync_overview').length).toBe(reads + 1);

    store.unwatch();
    expect([store.recoveryCode, store.newRecoveryCode]).toEqual([null, null]);
  });

  it('keeps nothing when the save dialog of a pairing file is cancelled, and shows the file and its code when saved', async () => {
    bridge.on('sync_add_device', null);
    expect(await store.savePairingFile('Work laptop')).toBe(false);
    expect(store.pairingFile).toBeNull();
    expect(store.errors.pairingFile).toBeUndefined();

    bridge.on('sync_add_device', { path: '/home/ann/Work laptop.corvane-pair', code: 'one-two-three-four-five-six' });
    expect(await store.savePairingFile('Work laptop')).toBe(true);
    expect(store.pairingFile?.code).toBe('one-two-three-four-five-six');
    expect(bridge.callsOf('sync_add_device')).toEqual([{ deviceName: 'Work laptop' }, { deviceName: 'Work laptop' }]);
  });

  it('takes the answers of the device commands and of disconnecting as the new overview', async () => {
    await store.loadOverview();
    bridge.on('sync_remove_device', () => folderOverview({ devices: folderOverview().devices.slice(0, 1) }));
    await store.removeDevice(OTHER_ID);
    expect(bridge.callsOf('sync_remove_device')).toEqual([{ id: OTHER_ID }]);
    expect(store.overview?.devices).toHaveLength(1);

    store.recoveryCode = RECOVERY;
    bridge.on('sync_disconnect', folderOverview({ method: null, state: 'off', devices: [], thisDevice: null }));
    await store.disconnect();
    expect(store.overview?.method).toBeNull();
    expect(store.glance.state).toBe('off');
    expect(store.recoveryCode).toBeNull();
  });
});
