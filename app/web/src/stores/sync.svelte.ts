// Sync as the window sees it: the overview the settings section draws, the
// short status the sidebar's glance follows, and what the person does to a
// running sync (sync now, the devices, the recovery code, what is synced,
// disconnecting). The back end sends no sync event, so the store reads the
// cheap status every few seconds for the window's life and the overview
// (which may ask the server) only while the section is open, or when the
// status says something moved.
//
// Secrets the back end hands over (a recovery code, a pairing code, an
// invite) are kept here only while the section is open and never logged.
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import { type SaveAnswer, SettingSaves } from '../lib/setting_saves.svelte';
import type {
  AddedDevice,
  CreatedInvite,
  RecordingsMode,
  SyncOverview,
  SyncSelection,
  SyncStatus,
} from '../bridge/types/sync';

export const STATUS_POLL_MS = 5_000;
// After Sync now, the status is read every second for a while, so the
// person sees the cycle end without waiting for the next poll.
export const QUICK_POLL_MS = 1_000;
const QUICK_FOR_MS = 15_000;
export const OVERVIEW_POLL_MS = 15_000;

// What the glance shows; "connecting" never comes from the back end and
// reads as syncing.
export type GlanceState = 'off' | 'waiting_for_key' | 'syncing' | 'up_to_date' | 'problem';

export interface Glance {
  state: GlanceState;
  problem: string | null;
  lastSyncedMs: number | null;
  pending: number;
}

export const OFF_GLANCE: Glance = { state: 'off', problem: null, lastSyncedMs: null, pending: 0 };

export function overviewGlance(overview: SyncOverview): Glance {
  return {
    state: overview.state === 'connecting' ? 'syncing' : overview.state,
    problem: overview.problem,
    lastSyncedMs: overview.lastSyncedMs,
    pending: overview.pendingOut,
  };
}

// The glance after a status read. The status knows only a running loop: a
// key wait or a saved set-up that does not run shows in the overview alone,
// so what the overview said stays until the overview says otherwise.
export function statusGlance(status: SyncStatus, before: Glance): Glance {
  const facts = { lastSyncedMs: status.lastSyncAt, pending: status.pending };
  if (status.configured) {
    if (status.error) return { state: 'problem', problem: status.error, ...facts };
    const moving = status.lastSyncAt === null || status.pending > 0;
    return { state: moving ? 'syncing' : 'up_to_date', problem: null, ...facts };
  }
  if (status.error) return { state: 'problem', problem: status.error, ...facts };
  if (before.state === 'waiting_for_key' || before.state === 'problem') return before;
  return OFF_GLANCE;
}

type SyncAction =
  | 'now'
  | 'rename'
  | 'remove'
  | 'selection'
  | 'recordings'
  | 'showCode'
  | 'useCode'
  | 'pairingFile'
  | 'invite'
  | 'disconnect';

// What this device syncs and how it keeps recordings: saved as the other
// settings are (see SettingSaves), so the last press wins.
type SyncSetting = 'selection' | 'recordings';
interface SyncSettingChange {
  selection?: SyncSelection;
  mode?: RecordingsMode;
}

const sameStatus = (a: SyncStatus | null, b: SyncStatus) =>
  a !== null &&
  a.configured === b.configured &&
  a.lastSyncAt === b.lastSyncAt &&
  a.pending === b.pending &&
  a.error === b.error &&
  a.deviceId === b.deviceId;

export class SyncStore {
  overview = $state<SyncOverview | null>(null);
  status = $state<SyncStatus | null>(null);
  glance = $state<Glance>(OFF_GLANCE);
  // The overview could not be read (only a failed call; the command itself
  // never refuses).
  loadError = $state<string | null>(null);
  // The action in flight, one at a time, and each action's last refusal,
  // shown beside its control.
  busy = $state<SyncAction | null>(null);
  errors = $state<Partial<Record<SyncAction, string>>>({});
  // The settings as last chosen while their changes are on their way or
  // wait to go; the controls show these until the overview is the answer.
  chosen = $state<SyncSettingChange>({});

  // Shown once, while the section is open: the code a connect just made,
  // and the one the person asked to see.
  newRecoveryCode = $state<string | null>(null);
  recoveryCode = $state<string | null>(null);
  pairingFile = $state<AddedDevice | null>(null);
  invite = $state<CreatedInvite | null>(null);

  private timer: ReturnType<typeof setInterval> | null = null;
  private unsubscribe: (() => void) | null = null;
  private watchers = 0;
  private nextStatusAt = 0;
  private nextOverviewAt = 0;
  private quickUntil = 0;
  private overviewReads = 0;
  private settingSaves = new SettingSaves<SyncSetting, SyncSettingChange, SyncOverview>(
    ({ selection, mode }) =>
      selection ? invoke('sync_set_selection', { selection }) : invoke('sync_set_recordings_mode', { mode: mode! }),
    (answer) => this.tookSetting(answer),
    errorText,
  );
  // The newest overview a setting's change answered with, shown once no
  // other change waits.
  private answeredOverview: SyncOverview | null = null;

  // For the window's life: the glance's status reads.
  start(tickMs = QUICK_POLL_MS): void {
    if (this.timer) return;
    this.unsubscribe = on('account://changed', () => void this.loadOverview());
    void this.loadOverview();
    void this.loadStatus();
    this.nextStatusAt = Date.now() + STATUS_POLL_MS;
    this.timer = setInterval(() => this.tick(), tickMs);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  // While the section is open: the overview is kept fresh too.
  watch(): void {
    this.watchers++;
    this.nextOverviewAt = Date.now() + OVERVIEW_POLL_MS;
    void this.loadOverview();
  }

  unwatch(): void {
    this.watchers = Math.max(0, this.watchers - 1);
    if (this.watchers === 0) this.forgetSecrets();
  }

  forgetSecrets(): void {
    this.newRecoveryCode = null;
    this.recoveryCode = null;
    this.pairingFile = null;
    this.invite = null;
  }

  async loadOverview(): Promise<void> {
    // A later read wins over one that answers after it.
    const read = ++this.overviewReads;
    try {
      const overview = await invoke('sync_overview');
      if (read !== this.overviewReads) return;
      this.applyOverview(overview);
      this.loadError = null;
    } catch (error) {
      if (read === this.overviewReads) this.loadError = errorText(error);
    }
  }

  async loadStatus(): Promise<void> {
    try {
      this.applyStatus(await invoke('sync_status'));
    } catch (error) {
      // No person waits on a status read; the next one tries again.
      console.warn(`sync status: ${errorText(error)}`);
    }
  }

  applyOverview(overview: SyncOverview): void {
    // An answer that came after a later read started is not older than it.
    this.overviewReads++;
    this.overview = overview;
    this.glance = overviewGlance(overview);
  }

  applyStatus(status: SyncStatus): void {
    const moved = !sameStatus(this.status, status);
    const first = this.status === null;
    this.status = status;
    this.glance = statusGlance(status, this.glance);
    if (moved && !first && this.watchers > 0) void this.loadOverview();
  }

  syncNow(): Promise<boolean> {
    return this.run('now', async () => {
      await invoke('sync_now');
      this.quickUntil = Date.now() + QUICK_FOR_MS;
      this.nextStatusAt = Date.now() + QUICK_POLL_MS;
    });
  }

  renameThisDevice(name: string): Promise<boolean> {
    return this.run('rename', async () => this.applyOverview(await invoke('sync_rename_device', { name })));
  }

  removeDevice(id: string): Promise<boolean> {
    return this.run('remove', async () => this.applyOverview(await invoke('sync_remove_device', { id })));
  }

  // The whole selection goes, with one category changed from what was
  // chosen last.
  setSelected(category: keyof SyncSelection, selected: boolean): Promise<boolean> {
    const current = this.chosen.selection ?? this.overview?.selection;
    if (!current) return Promise.resolve(false);
    const selection = { ...current, [category]: selected };
    return this.changeSetting('selection', { selection });
  }

  setRecordingsMode(mode: RecordingsMode): Promise<boolean> {
    return this.changeSetting('recordings', { mode });
  }

  // The settings whose change is on its way or waits to go.
  get saving(): Partial<Record<SyncSetting, boolean>> {
    return this.settingSaves.saving;
  }

  private changeSetting(setting: SyncSetting, change: SyncSettingChange): Promise<boolean> {
    this.chosen = { ...this.chosen, ...change };
    delete this.errors[setting];
    return this.settingSaves.change([setting], change);
  }

  // Once nothing else waits, the overview is the newest answer and the
  // controls show what is saved (after a refusal, the saved value again).
  private tookSetting({ result, settled, last }: SaveAnswer<SyncSetting, SyncSettingChange, SyncOverview>): void {
    if (result.ok) this.answeredOverview = result.value;
    else for (const setting of settled) this.errors[setting] = result.refusal;
    if (!last) return;
    if (this.answeredOverview) this.applyOverview(this.answeredOverview);
    this.answeredOverview = null;
    this.chosen = {};
  }

  // The account keeps its code apart from a folder's; both commands answer
  // the code of the method in force. `fresh`: the account's new code, shown
  // where a code just made shows.
  showRecoveryCode(fresh = false): Promise<boolean> {
    const cloud = this.overview?.method === 'cloud';
    return this.run('showCode', async () => {
      const code = await invoke(cloud ? 'sync_cloud_recovery_code' : 'sync_recovery_code');
      if (fresh) this.newRecoveryCode = code;
      else this.recoveryCode = code;
      // Showing the account's new code once clears the notice about it.
      if (cloud && this.overview?.cloud.codeToShow) void this.loadOverview();
    });
  }

  // Ends a wait for the account's key with its recovery code.
  useRecoveryCode(code: string): Promise<boolean> {
    return this.run('useCode', async () =>
      this.applyOverview(await invoke('sync_cloud_use_recovery_code', { code })),
    );
  }

  // Saves a pairing file for a new device; false also when the person
  // cancelled the save dialog.
  savePairingFile(deviceName: string): Promise<boolean> {
    return this.run('pairingFile', async () => {
      const added = await invoke('sync_add_device', { deviceName });
      if (!added) return false;
      this.invite = null;
      this.pairingFile = added;
    });
  }

  createInvite(deviceName: string): Promise<boolean> {
    return this.run('invite', async () => {
      const invite = await invoke('sync_create_invite', { deviceName });
      this.pairingFile = null;
      this.invite = invite;
    });
  }

  disconnect(): Promise<boolean> {
    return this.run('disconnect', async () => {
      const overview = await invoke('sync_disconnect');
      this.forgetSecrets();
      this.applyOverview(overview);
      this.status = null;
    });
  }

  clearError(action: SyncAction): void {
    delete this.errors[action];
  }

  private tick(): void {
    const now = Date.now();
    if (now >= this.nextStatusAt) {
      this.nextStatusAt = now + (now < this.quickUntil ? QUICK_POLL_MS : STATUS_POLL_MS);
      void this.loadStatus();
    }
    if (this.watchers > 0 && now >= this.nextOverviewAt) {
      this.nextOverviewAt = now + OVERVIEW_POLL_MS;
      void this.loadOverview();
    }
  }

  // True when the work was done; work that answers false was let go (a
  // cancelled dialog).
  private async run(action: SyncAction, work: () => Promise<boolean | void>): Promise<boolean> {
    if (this.busy) return false;
    this.busy = action;
    delete this.errors[action];
    try {
      return (await work()) !== false;
    } catch (error) {
      this.errors[action] = errorText(error);
      return false;
    } finally {
      this.busy = null;
    }
  }
}

export const sync = new SyncStore();
