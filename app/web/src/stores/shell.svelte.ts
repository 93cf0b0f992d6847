// What the whole window must know, shown as banners above the page: the
// start-up warnings, errors the back end reports on its own ("app://error"),
// a child-process breaker that tripped and a permission a recording lacks.
// Each is the back end's own sentence.
import { SvelteSet } from 'svelte/reactivity';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';
import type { LibraryUpgrade, PermissionKind, PermissionNeeded } from '../bridge/types/shell';

interface AppErrorNotice {
  id: number;
  message: string;
}

// Errors past this many drop the oldest: a fault that repeats all day must
// not pile up banners.
export const MAX_ERRORS = 4;

export class ShellStore {
  // The start-up warnings not dismissed, in the back end's order.
  warnings = $state<string[]>([]);
  // Oldest first; the same sentence again moves to the end instead of doubling.
  errors = $state<AppErrorNotice[]>([]);
  // The breaker's sentence while a kind of child process is not started.
  breaker = $state<string | null>(null);
  resettingBreaker = $state(false);
  breakerError = $state<string | null>(null);
  // One notice per kind, the latest.
  permissions = $state<PermissionNeeded[]>([]);
  permissionErrors = $state<Partial<Record<PermissionKind, string>>>({});
  // How far the start's upgrade of the library is, while it runs.
  upgrade = $state<LibraryUpgrade | null>(null);
  // The page was loaded while the start upgraded the library: the window
  // loads it again once the start is over, and the pages wait for that.
  startRunning = $state(false);

  private dismissedWarnings = new Set<string>();
  // Every start-up warning read, dismissed or not, and the refusals of the
  // last reads of the warnings and of the breaker, which fail only when the
  // start failed and no command has its service: a read that fails with one
  // of these fails because of how this start went.
  private startupSentences = new SvelteSet<string>();
  private warningsRefusal = $state<string | null>(null);
  private breakerRefusal = $state<string | null>(null);
  private nextErrorId = 1;
  private stops: (() => void)[] = [];

  start(): void {
    if (this.stops.length > 0) return;
    this.stops.push(
      on('app://error', ({ message }) => this.addError(message)),
      on('app://error-withdrawn', ({ message }) => this.withdrawError(message)),
      on('breaker://tripped', ({ message }) => {
        this.breaker = message;
        this.breakerError = null;
      }),
      on('library://upgrading', (upgrade) => this.takeUpgrade(upgrade)),
      on('permission://needed', (notice) => {
        this.permissions = [...this.permissions.filter((shown) => shown.kind !== notice.kind), notice];
      }),
    );
    void this.loadWarnings();
    void this.loadBreaker();
  }

  stop(): void {
    for (const stop of this.stops.splice(0)) stop();
  }

  // Services may add warnings after start, so this is read again now and then.
  async loadWarnings(): Promise<void> {
    try {
      const all = await invoke('startup_warnings');
      for (const warning of all) this.startupSentences.add(warning);
      this.warningsRefusal = null;
      this.warnings = all.filter((warning) => !this.dismissedWarnings.has(warning));
    } catch (error) {
      this.warningsRefusal = errorText(error);
      this.refused(error);
    }
  }

  // Whether a failed read says what a start-up warning says (the library
  // could not be opened): reading again in this start cannot change it.
  saidAtStart(sentence: string): boolean {
    return this.startupSentences.has(sentence) || sentence === this.warningsRefusal || sentence === this.breakerRefusal;
  }

  dismissWarning(warning: string): void {
    this.dismissedWarnings.add(warning);
    this.warnings = this.warnings.filter((shown) => shown !== warning);
  }

  addError(message: string): void {
    const others = this.errors.filter((shown) => shown.message !== message);
    this.errors = [...others, { id: this.nextErrorId++, message }].slice(-MAX_ERRORS);
  }

  // The back end takes back a sentence that no longer holds (a recording
  // stopped on a full disk, once there is room to transcribe it).
  withdrawError(message: string): void {
    this.errors = this.errors.filter((shown) => shown.message !== message);
  }

  dismissError(id: number): void {
    this.errors = this.errors.filter((shown) => shown.id !== id);
  }

  async resetBreaker(): Promise<void> {
    if (this.resettingBreaker) return;
    this.resettingBreaker = true;
    this.breakerError = null;
    try {
      await invoke('reset_breaker');
      this.breaker = null;
    } catch (error) {
      this.breakerError = errorText(error);
    } finally {
      this.resettingBreaker = false;
    }
  }

  dismissPermission(kind: PermissionKind): void {
    this.permissions = this.permissions.filter((shown) => shown.kind !== kind);
    this.clearPermissionError(kind);
  }

  // Each notice speaks of "this recording": once it has ended, none holds.
  recordingEnded(): void {
    this.permissions = [];
    this.permissionErrors = {};
  }

  async openPrivacySettings(kind: PermissionKind): Promise<void> {
    this.clearPermissionError(kind);
    try {
      await invoke('open_privacy_settings', { kind });
    } catch (error) {
      this.permissionErrors = { ...this.permissionErrors, [kind]: errorText(error) };
    }
  }

  // The page loads while the start upgrades the library, so what it reads
  // is refused only because the start still runs: those refusals go, and
  // none shows until the window loads the page again once the start is over.
  private takeUpgrade(upgrade: LibraryUpgrade): void {
    this.upgrade = upgrade.done < upgrade.all ? upgrade : null;
    this.startRunning = true;
    const early = [this.warningsRefusal, this.breakerRefusal];
    this.errors = this.errors.filter((shown) => !early.includes(shown.message));
  }

  private refused(error: unknown): void {
    if (!this.startRunning) this.addError(errorText(error));
  }

  private async loadBreaker(): Promise<void> {
    try {
      const notice = await invoke('breaker_notice');
      this.breakerRefusal = null;
      // A trip heard meanwhile stands; no notice does not undo it.
      if (notice) this.breaker = notice;
    } catch (error) {
      this.breakerRefusal = errorText(error);
      this.refused(error);
    }
  }

  private clearPermissionError(kind: PermissionKind): void {
    const rest = { ...this.permissionErrors };
    delete rest[kind];
    this.permissionErrors = rest;
  }
}

export const shell = new ShellStore();
