import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { SyncStore } from '../../src/stores/sync.svelte';
import { type ServerHow, SyncSetUp } from '../../src/stores/sync_setup.svelte';
import { FakeBridge } from './fake_bridge';
import { folderOverview, offOverview, RECOVERY, status, waitingOverview } from './sync_fixtures';

const FULL_PATH = 'Enter the full path of a folder your cloud drive syncs.';

let bridge: FakeBridge;
let sync: SyncStore;
let setUp: SyncSetUp;

beforeEach(() => {
  bridge = new FakeBridge({ sync_overview: folderOverview() });
  sync = new SyncStore();
  sync.applyOverview(offOverview());
  setUp = new SyncSetUp(sync);
});

afterEach(() => bridge.uninstall());

describe('setting sync up through a folder', () => {
  it('starts a new group in the typed folder and shows its recovery code once', async () => {
    bridge.on('sync_connect_folder', { overview: folderOverview({ state: 'syncing' }), recoveryCode: RECOVERY });
    setUp.choose('folder');
    setUp.folderPath = '/home/ann/Dropbox';
    expect(await setUp.connectFolder()).toBe(true);
    expect(bridge.callsOf('sync_connect_folder')).toEqual([{ path: '/home/ann/Dropbox', code: null }]);
    expect(sync.overview?.method).toBe('folder');
    expect(sync.newRecoveryCode).toBe(RECOVERY);
    expect(setUp.way).toBeNull();
  });

  it('joins the group there with its recovery code, which is not kept after', async () => {
    bridge.on('sync_connect_folder', { overview: folderOverview(), recoveryCode: null });
    setUp.choose('folder');
    setUp.folderPath = '/home/ann/Dropbox';
    setUp.folderUse = 'join';
    setUp.folderCode = RECOVERY.toUpperCase();
    await setUp.connectFolder();
    expect(bridge.callsOf('sync_connect_folder')).toEqual([{ path: '/home/ann/Dropbox', code: RECOVERY.toUpperCase() }]);
    expect(setUp.folderCode).toBe('');
    expect(sync.newRecoveryCode).toBeNull();
  });

  it('shows a refusal and keeps what was typed', async () => {
    bridge.refuse('sync_connect_folder', FULL_PATH);
    setUp.choose('folder');
    setUp.folderPath = 'Dropbox';
    setUp.folderUse = 'join';
    setUp.folderCode = RECOVERY;
    expect(await setUp.connectFolder()).toBe(false);
    expect(setUp.error).toBe(FULL_PATH);
    expect([setUp.way, setUp.folderPath, setUp.folderCode]).toEqual(['folder', 'Dropbox', RECOVERY]);
    expect(sync.overview?.method).toBeNull();
  });

  it('fills the folder from the picker, keeps the typed one when it is cancelled, and says when it did not open', async () => {
    setUp.folderPath = '/typed';
    bridge.on('sync_pick_folder', null);
    await setUp.pickFolder();
    expect(setUp.folderPath).toBe('/typed');
    bridge.on('sync_pick_folder', '/home/ann/Nextcloud');
    await setUp.pickFolder();
    expect(setUp.folderPath).toBe('/home/ann/Nextcloud');
    bridge.refuse('sync_pick_folder', 'The file picker could not be opened.');
    await setUp.pickFolder();
    expect(setUp.folderPath).toBe('/home/ann/Nextcloud');
    expect(setUp.error).toBe('The file picker could not be opened.');
  });
});

describe('setting sync up through one’s own server', () => {
  const server = folderOverview({ method: 'self_hosted', folder: null, server: { url: 'https://sync.example.org' } });

  it.each<[ServerHow, (s: SyncSetUp) => void, string, Record<string, unknown>]>([
    ['string', (s) => (s.setupText = 'orvek-sync:1:abc'), 'sync_connect_string', { text: 'orvek-sync:1:abc' }],
    [
      'pairing',
      (s) => {
        s.pairingPath = '/home/ann/Laptop.corvane-pair';
        s.pairingCode = 'one-two-three-four-five-six';
      },
      'sync_pair',
      { path: '/home/ann/Laptop.corvane-pair', code: 'one-two-three-four-five-six' },
    ],
    [
      'manual',
      (s) => {
        s.relayUrl = 'https://sync.example.org';
        s.deviceId = 'laptop';
        s.token = 'secret-token';
      },
      'sync_set_up',
      { relayUrl: 'https://sync.example.org', deviceId: 'laptop', token: 'secret-token' },
    ],
  ])('connects with %s and forgets the secret typed for it', async (how, type, command, args) => {
    bridge
      .on('sync_connect_string', server)
      .on('sync_pair', status())
      .on('sync_set_up', status())
      .on('sync_overview', server);
    setUp.choose('server');
    setUp.serverHow = how;
    type(setUp);
    expect(await setUp.connectServer()).toBe(true);
    expect(bridge.calls.filter((call) => call.cmd !== 'sync_overview')).toEqual([{ cmd: command, args }]);
    expect(sync.overview?.method).toBe('self_hosted');
    expect([setUp.setupText, setUp.pairingCode, setUp.token]).toEqual(['', '', '']);
  });

  it('shows why a set-up string was refused, the string still there', async () => {
    const sentence = 'This is not a Orvek set-up string. Copy the whole line that starts with orvek-sync:1:.';
    bridge.refuse('sync_connect_string', sentence);
    setUp.choose('server');
    setUp.setupText = 'garbage';
    await setUp.connectServer();
    expect(setUp.error).toBe(sentence);
    expect(setUp.setupText).toBe('garbage');
  });
});

describe('setting sync up through the account', () => {
  it('waits for the key when the account has one, with no code to show', async () => {
    bridge.on('sync_connect_cloud', { overview: waitingOverview(), recoveryCode: null });
    setUp.choose('cloud');
    await setUp.connectCloud();
    expect(sync.overview?.state).toBe('waiting_for_key');
    expect(sync.glance.state).toBe('waiting_for_key');
    expect(sync.newRecoveryCode).toBeNull();
  });

  it('shows the code of a key it made, and a refusal where the person chose the account', async () => {
    bridge.on('sync_connect_cloud', {
      overview: waitingOverview({ state: 'syncing', cloud: { signedIn: true, deviceCount: 1, codeToShow: false } }),
      recoveryCode: RECOVERY,
    });
    await setUp.connectCloud();
    expect(sync.newRecoveryCode).toBe(RECOVERY);

    bridge.refuse('sync_connect_cloud', 'Sign in to your Orvek account first.');
    setUp.choose('cloud');
    expect(await setUp.connectCloud()).toBe(false);
    expect(setUp.error).toBe('Sign in to your Orvek account first.');
    expect(setUp.way).toBe('cloud');
  });
});
