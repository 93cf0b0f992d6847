// Setting sync up on this device, one way at a time: a folder a cloud drive
// keeps in step (a new group there, or joining one with its recovery code),
// one's own server (a set-up string or invite, a pairing file with its
// six-word code, or the server's address, device id and token), or the
// account's hosted service. What the person typed stays after a refusal;
// the secrets they typed go once a connect took them. The section makes one
// for as long as it is open, so nothing typed outlives it.
import { errorText, invoke } from '../bridge/invoke';
import type { SyncConnected, SyncStatus } from '../bridge/types/sync';
import { sync as sharedSync, type SyncStore } from './sync.svelte';

type SetUpWay = 'folder' | 'server' | 'cloud';
// How a folder is used: this device starts the group, or joins the one
// another device started there.
type FolderUse = 'create' | 'join';
export type ServerHow = 'string' | 'pairing' | 'manual';

export class SyncSetUp {
  way = $state<SetUpWay | null>(null);

  folderPath = $state('');
  folderUse = $state<FolderUse>('create');
  folderCode = $state('');

  serverHow = $state<ServerHow>('string');
  setupText = $state('');
  pairingPath = $state('');
  pairingCode = $state('');
  relayUrl = $state('');
  deviceId = $state('');
  token = $state('');

  // The command in flight: a connect, or a picker open.
  busy = $state<'connect' | 'pick' | null>(null);
  error = $state<string | null>(null);

  constructor(private readonly sync: SyncStore = sharedSync) {}

  choose(way: SetUpWay | null): void {
    this.way = way;
    this.error = null;
  }

  async pickFolder(): Promise<void> {
    const path = await this.pick(() => invoke('sync_pick_folder'));
    if (path !== null) this.folderPath = path;
  }

  async pickPairingFile(): Promise<void> {
    const path = await this.pick(() => invoke('sync_pick_pairing_file'));
    if (path !== null) this.pairingPath = path;
  }

  connectFolder(): Promise<boolean> {
    const code = this.folderUse === 'join' ? this.folderCode : null;
    return this.connect(async () => {
      this.connected(await invoke('sync_connect_folder', { path: this.folderPath, code }));
      this.folderCode = '';
    });
  }

  connectServer(): Promise<boolean> {
    return this.connect(async () => {
      if (this.serverHow === 'string') {
        this.sync.applyOverview(await invoke('sync_connect_string', { text: this.setupText }));
        this.setupText = '';
      } else if (this.serverHow === 'pairing') {
        await this.started(await invoke('sync_pair', { path: this.pairingPath, code: this.pairingCode }));
        this.pairingCode = '';
      } else {
        const args = { relayUrl: this.relayUrl, deviceId: this.deviceId, token: this.token };
        await this.started(await invoke('sync_set_up', args));
        this.token = '';
      }
    });
  }

  connectCloud(): Promise<boolean> {
    return this.connect(async () => this.connected(await invoke('sync_connect_cloud')));
  }

  private connected(answer: SyncConnected): void {
    this.sync.applyOverview(answer.overview);
    if (answer.recoveryCode) this.sync.newRecoveryCode = answer.recoveryCode;
  }

  // The commands that answer the short status: the overview follows.
  private async started(status: SyncStatus): Promise<void> {
    this.sync.applyStatus(status);
    await this.sync.loadOverview();
  }

  private async connect(work: () => Promise<void>): Promise<boolean> {
    if (this.busy) return false;
    this.busy = 'connect';
    this.error = null;
    try {
      await work();
      this.way = null;
      return true;
    } catch (error) {
      this.error = errorText(error);
      return false;
    } finally {
      this.busy = null;
    }
  }

  // A picker's path, or null when cancelled or refused (the sentence shows).
  private async pick(open: () => Promise<string | null>): Promise<string | null> {
    if (this.busy) return null;
    this.busy = 'pick';
    this.error = null;
    try {
      return await open();
    } catch (error) {
      this.error = errorText(error);
      return null;
    } finally {
      this.busy = null;
    }
  }
}
