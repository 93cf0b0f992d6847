// Signing this computer in to the person's account with a device code, and
// out again. A start shows the code and the program opens the sign-in page
// in the browser; the store then asks every interval whether the person
// confirmed it there, until the sign-in ends one way or another. The account
// view itself stays with the account store, which also hears
// "account://changed".
import { errorText, invoke } from '../bridge/invoke';
import type { SignInPoll, SignInStart } from '../bridge/types/account';
import { account as sharedAccount, type AccountStore } from './account.svelte';

// How a sign-in ended when it did not sign in, in the person's words.
export const SIGN_IN_ENDINGS: Record<'expired' | 'denied', string> = {
  expired: 'The code ran out before the sign-in was confirmed. Start again to get a new one.',
  denied: 'The sign-in was turned down on the page. Start again to try once more.',
};

export class SignInStore {
  // The sign-in waiting for the person, with its code and page.
  pending = $state.raw<SignInStart | null>(null);
  starting = $state(false);
  signingOut = $state(false);
  // Why the last start, poll or sign-out was refused, or how the last
  // sign-in ended without signing in.
  error = $state<string | null>(null);

  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly account: AccountStore = sharedAccount) {}

  async begin(): Promise<void> {
    if (this.starting) return;
    this.stopPolling();
    this.starting = true;
    this.error = null;
    try {
      const started = await invoke('sign_in_start');
      this.pending = started;
      this.pollAfter(started.intervalMs);
    } catch (error) {
      this.pending = null;
      this.error = errorText(error);
    } finally {
      this.starting = false;
    }
  }

  async cancel(): Promise<void> {
    this.stopPolling();
    this.pending = null;
    this.error = null;
    try {
      await invoke('sign_in_cancel');
    } catch (error) {
      this.error = errorText(error);
    }
  }

  async signOut(): Promise<void> {
    if (this.signingOut) return;
    this.signingOut = true;
    this.error = null;
    try {
      this.account.take(await invoke('sign_out'));
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.signingOut = false;
    }
  }

  // Stops asking; a sign-in left pending runs out on its own.
  stop(): void {
    this.stopPolling();
  }

  private pollAfter(ms: number): void {
    this.timer = setTimeout(() => void this.poll(), ms);
  }

  private async poll(): Promise<void> {
    this.timer = null;
    const asked = this.pending;
    if (!asked) return;
    let answer: SignInPoll;
    try {
      answer = await invoke('sign_in_poll');
    } catch (error) {
      this.pending = null;
      this.error = errorText(error);
      return;
    }
    // Cancelled or started again while the poll was on its way.
    if (this.pending !== asked) return;
    if (answer.status === 'pending') {
      this.pollAfter(asked.intervalMs);
      return;
    }
    this.pending = null;
    if (answer.status === 'done' && answer.account) this.account.take(answer.account);
    else if (answer.status === 'failed') this.error = answer.message;
    else if (answer.status === 'expired' || answer.status === 'denied') this.error = SIGN_IN_ENDINGS[answer.status];
  }

  private stopPolling(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }
}

export const signIn = new SignInStore();
