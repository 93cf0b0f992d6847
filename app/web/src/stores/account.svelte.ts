// The account view as the main window needs it first: whether first run is
// still to be done.
class AccountStore {
  // Until the account view says otherwise, first run counts as done, so a
  // failure to read it never locks a person out of their library.
  firstRunPending = $state(false);

  async load(): Promise<void> {}

  finishFirstRun(): void {
    this.firstRunPending = false;
  }
}

export const account = new AccountStore();
