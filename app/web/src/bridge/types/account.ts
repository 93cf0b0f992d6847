// The account view and first run: whether onboarding is done, and the name
// the first run suggests for the person.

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

export interface AccountCommands {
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
