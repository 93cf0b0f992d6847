// The account view as the main window needs it first: whether first run is
// still to be done, and the finishing of it. The shell reads `ready` and
// `firstRunPending` to choose between first run and the pages.
import type { AccountView } from '../bridge/types/account';
import { on } from '../bridge/events';
import { errorText, invoke } from '../bridge/invoke';

export class AccountStore {
  view = $state<AccountView | null>(null);
  // Until the account view says otherwise, first run counts as done, so a
  // failure to read it never locks a person out of their library.
  firstRunPending = $state(false);
  // The first read has answered (or failed): the shell waits for it, so a
  // new person never glimpses the pages before first run.
  ready = $state(false);
  // Why the account could not be read, for the account settings.
  readError = $state<string | null>(null);
  finishing = $state(false);
  // The refusal of `finish_onboarding`, shown on the step that asked for it.
  finishError = $state<string | null>(null);

  // The name first run shows for the person. No command saves a name on
  // its own: it is saved with their voice, when they teach it to Orvek, so
  // it is kept here for that until the program ends.
  ownerName = $state('');
  // An owner person exists already (their voice is known): `ownerName` is
  // theirs.
  ownerEnrolled = $state(false);
  nameError = $state<string | null>(null);

  private unsubscribe: (() => void) | null = null;

  start(): void {
    if (this.unsubscribe) return;
    this.unsubscribe = on('account://changed', (view) => this.take(view));
  }

  stop(): void {
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  async load(): Promise<void> {
    try {
      this.take(await invoke('get_account'));
      this.readError = null;
    } catch (error) {
      // First run shows nothing of it: without the view the pages open as usual.
      this.readError = errorText(error);
    } finally {
      this.ready = true;
    }
  }

  // The owner's name when there is an owner, else the one the computer's
  // account suggests; a name the person typed meanwhile stays.
  async loadOwnerName(): Promise<void> {
    this.nameError = null;
    try {
      const owner = await invoke('owner_status');
      if (owner.enrolled) {
        this.ownerEnrolled = true;
        this.ownerName = owner.name;
        return;
      }
    } catch (error) {
      this.nameError = errorText(error);
    }
    try {
      const suggested = await invoke('owner_default_name');
      if (this.ownerName === '') this.ownerName = suggested;
    } catch (error) {
      this.nameError ??= errorText(error);
    }
  }

  // Marks onboarding done; true when the program saved it.
  async finishFirstRun(): Promise<boolean> {
    this.finishing = true;
    this.finishError = null;
    try {
      this.take(await invoke('finish_onboarding'));
      return true;
    } catch (error) {
      this.finishError = errorText(error);
      return false;
    } finally {
      this.finishing = false;
    }
  }

  // Leaves first run for this run only, after the program could not mark
  // it done: the next start leads through it again.
  leaveFirstRun(): void {
    this.firstRunPending = false;
  }

  // A view the program answered or announced; the sign-in takes its own here too.
  take(view: AccountView): void {
    this.view = view;
    this.firstRunPending = !view.onboardingDone;
  }
}

export const account = new AccountStore();
