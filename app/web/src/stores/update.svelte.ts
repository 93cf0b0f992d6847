// The updater as the window needs it: whether an update is ready (or needs
// the person), Install now and Check now. The updater sends no event when it
// finds one, so its status is read at start and then every few minutes; the
// read is cheap (the back end answers from memory) and updates are rare.
import { errorText, invoke } from '../bridge/invoke';
import type { UpdateStatusView } from '../bridge/types/shell';

const UPDATE_POLL_MS = 5 * 60_000;
// While the updates settings show, a check the schedule runs (or Check now)
// shows as it goes.
const UPDATE_WATCH_MS = 2_000;

export class UpdateStore {
  status = $state<UpdateStatusView | null>(null);
  // The command in flight, if any.
  busy = $state<'checking' | 'installing' | null>(null);
  // The refusal of the last Check now or Install now.
  error = $state<string | null>(null);
  // The version the person put off with Later; a newer one shows again.
  private putOff = $state<string | null>(null);

  // The version the banner is about: a ready update, or one that needs the person.
  readonly version = $derived(this.status?.readyVersion ?? this.status?.attention?.version ?? null);
  readonly shown = $derived(this.version !== null && this.version !== this.putOff);
  // The updater's own sentence when it speaks of this version, else the one
  // it uses for a ready update.
  readonly sentence = $derived.by(() => {
    const version = this.version;
    if (version === null) return '';
    const said = this.status?.lastCheck;
    return said && said.includes(version) ? said : `Version ${version} is ready.`;
  });
  // Install now is offered unless the update cannot go in on this computer at all.
  readonly installable = $derived(
    this.status?.readyVersion != null && this.status.attention?.kind !== 'cannotInstallHere',
  );

  private timer: ReturnType<typeof setInterval> | null = null;
  private watchers = 0;
  private watchTimer: ReturnType<typeof setInterval> | null = null;

  start(pollMs = UPDATE_POLL_MS): void {
    if (this.timer) return;
    void this.load();
    this.timer = setInterval(() => void this.load(), pollMs);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  // Reads the status often while a page shows it in full; the answer stops it.
  watch(pollMs = UPDATE_WATCH_MS): () => void {
    if (this.watchers++ === 0) {
      void this.load();
      this.watchTimer = setInterval(() => void this.load(), pollMs);
    }
    let stopped = false;
    return () => {
      if (stopped) return;
      stopped = true;
      if (--this.watchers === 0 && this.watchTimer) {
        clearInterval(this.watchTimer);
        this.watchTimer = null;
      }
    };
  }

  async load(): Promise<void> {
    try {
      this.status = await invoke('update_status');
    } catch (error) {
      // A status read has no person waiting on it; the next poll tries again.
      console.warn(`update status: ${errorText(error)}`);
    }
  }

  check(): Promise<void> {
    return this.run('checking', () => invoke('check_for_update'));
  }

  install(): Promise<void> {
    return this.run('installing', () => invoke('install_update_now'));
  }

  later(): void {
    this.putOff = this.version;
  }

  private async run(what: 'checking' | 'installing', command: () => Promise<UpdateStatusView>): Promise<void> {
    if (this.busy) return;
    this.busy = what;
    this.error = null;
    try {
      this.status = await command();
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.busy = null;
    }
  }
}

export const update = new UpdateStore();
