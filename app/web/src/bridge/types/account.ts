// The account view and first run: whether onboarding is done, the name
// the first run suggests for the person, and signing in with a device code.

// The account as the program shows it to the page; also the payload of
// "account://changed".
export interface AccountView {
  signedIn: boolean;
  email: string | null;
  onboardingDone: boolean;
}

export interface Profile {
  name: string;
}

// Whether an owner person (the one whose voice Orvek knows) exists.
export interface OwnerStatus {
  enrolled: boolean;
  // "" when there is no owner.
  name: string;
}

// A device sign-in begun: the code the person confirms on the page, which
// the program opened in their browser.
export interface SignInStart {
  userCode: string;
  url: string;
  // Unix ms at which the code stops working.
  expiresAt: number;
  intervalMs: number;
}

export type SignInStatus = 'pending' | 'done' | 'expired' | 'denied' | 'failed' | 'idle';

export interface SignInPoll {
  status: SignInStatus;
  // Only a "failed" poll carries a sentence.
  message: string | null;
  // Only a "done" poll carries the new view.
  account: AccountView | null;
}

export interface AccountCommands {
  sign_in_start: { args: Record<string, never>; value: SignInStart };
  sign_in_poll: { args: Record<string, never>; value: SignInPoll };
  sign_in_cancel: { args: Record<string, never>; value: null };
  sign_out: { args: Record<string, never>; value: AccountView };
  get_account: { args: Record<string, never>; value: AccountView };
  finish_onboarding: { args: Record<string, never>; value: AccountView };
  get_profile: { args: Record<string, never>; value: Profile };
  // The computer account's full name, first letter upper-cased; "" when none.
  owner_default_name: { args: Record<string, never>; value: string };
  owner_status: { args: Record<string, never>; value: OwnerStatus };
}

export interface AccountEvents {
  'account://changed': AccountView;
}
